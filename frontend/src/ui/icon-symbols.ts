// Each icon's system symbol (its name, a filled form where one exists, and its share of
// the icon box) for the shells that draw system symbols.
export interface SymbolEntry {
  symbol: string;
  filled?: string;
  size: number; // the symbol's share of the icon box
}

export type IconName =
  | "AppWindow"
  | "Archive"
  | "ArrowDownToLine"
  | "ArrowLeft"
  | "ArrowRight"
  | "ArrowUpDown"
  | "ArrowUpRight"
  | "AudioLines"
  | "Bookmark"
  | "Bug"
  | "Camera"
  | "Check"
  | "ChevronDown"
  | "ChevronLeft"
  | "ChevronRight"
  | "Circle"
  | "CircleAlert"
  | "CircleArrowDown"
  | "CircleCheck"
  | "CircleMinus"
  | "CircleX"
  | "ClipboardList"
  | "Clock"
  | "Command"
  | "Copy"
  | "Cpu"
  | "Crop"
  | "Download"
  | "Ellipsis"
  | "ExternalLink"
  | "Eye"
  | "File"
  | "FolderDown"
  | "FolderOpen"
  | "Grip"
  | "Hand"
  | "Hash"
  | "Highlighter"
  | "History"
  | "Image"
  | "ImageIcon"
  | "Info"
  | "Keyboard"
  | "KeyRound"
  | "Layers2"
  | "Images"
  | "LayoutGrid"
  | "Library"
  | "LifeBuoy"
  | "Link"
  | "Lock"
  | "LockKeyhole"
  | "Mic"
  | "MicOff"
  | "Minus"
  | "Monitor"
  | "Mouse"
  | "MousePointer2"
  | "Palette"
  | "PanelLeft"
  | "PanelRight"
  | "Pause"
  | "Pencil"
  | "Pin"
  | "Pipette"
  | "Play"
  | "Plus"
  | "Redo2"
  | "RefreshCw"
  | "RotateCcw"
  | "Save"
  | "ScanLine"
  | "ScanSearch"
  | "Search"
  | "SearchX"
  | "Settings"
  | "Settings2"
  | "Share"
  | "Share2"
  | "ShieldCheck"
  | "Slash"
  | "SlidersHorizontal"
  | "Sparkles"
  | "Square"
  | "Tag"
  | "Trash2"
  | "Triangle"
  | "Type"
  | "Undo2"
  | "Upload"
  | "Video"
  | "Volume2"
  | "VolumeX"
  | "X";

export const SYMBOL_MAP: Record<IconName, SymbolEntry> = {
  AppWindow: { symbol: "macwindow", size: 0.92 },
  Archive: { symbol: "archivebox", size: 0.92 },
  ArrowDownToLine: { symbol: "arrow.down.to.line", size: 0.92 },
  ArrowLeft: { symbol: "arrow.left", size: 0.92 },
  ArrowRight: { symbol: "arrow.right", size: 0.92 },
  ArrowUpDown: { symbol: "arrow.up.arrow.down", size: 0.92 },
  ArrowUpRight: { symbol: "arrow.up.right", size: 0.5 },
  AudioLines: { symbol: "waveform", size: 0.92 },
  Bookmark: { symbol: "bookmark", filled: "bookmark.fill", size: 0.92 },
  Bug: { symbol: "ladybug", size: 0.92 },
  Camera: { symbol: "camera", filled: "camera.fill", size: 0.92 },
  Check: { symbol: "checkmark", size: 0.75 },
  ChevronDown: { symbol: "chevron.down", size: 0.92 },
  ChevronLeft: { symbol: "chevron.left", size: 0.92 },
  ChevronRight: { symbol: "chevron.right", size: 0.92 },
  Circle: { symbol: "circle", filled: "circle.fill", size: 0.92 },
  CircleAlert: { symbol: "exclamationmark.circle", filled: "exclamationmark.circle.fill", size: 0.92 },
  CircleArrowDown: { symbol: "arrow.down.circle", filled: "arrow.down.circle.fill", size: 0.92 },
  CircleCheck: { symbol: "checkmark.circle", filled: "checkmark.circle.fill", size: 0.92 },
  CircleMinus: { symbol: "minus.circle", filled: "minus.circle.fill", size: 0.92 },
  CircleX: { symbol: "xmark.circle", filled: "xmark.circle.fill", size: 0.92 },
  ClipboardList: { symbol: "list.clipboard", size: 0.92 },
  Clock: { symbol: "clock", size: 0.92 },
  Command: { symbol: "command", size: 0.92 },
  Copy: { symbol: "doc.on.doc", size: 0.92 },
  Cpu: { symbol: "cpu", size: 0.92 },
  Crop: { symbol: "crop", size: 0.92 },
  Download: { symbol: "square.and.arrow.down", size: 0.92 },
  Ellipsis: { symbol: "ellipsis", size: 0.92 },
  ExternalLink: { symbol: "arrow.up.forward.square", size: 0.92 },
  Eye: { symbol: "eye", size: 0.92 },
  File: { symbol: "doc", size: 0.92 },
  FolderDown: { symbol: "folder", size: 0.92 },
  FolderOpen: { symbol: "folder", size: 0.92 },
  Grip: { symbol: "line.3.horizontal", size: 0.92 },
  Hand: { symbol: "hand.raised", size: 0.92 },
  Hash: { symbol: "number", size: 0.92 },
  Highlighter: { symbol: "highlighter", size: 0.92 },
  History: { symbol: "clock.arrow.circlepath", size: 0.92 },
  Image: { symbol: "photo", size: 0.92 },
  ImageIcon: { symbol: "photo", size: 0.92 },
  Info: { symbol: "info.circle", filled: "info.circle.fill", size: 0.92 },
  Keyboard: { symbol: "keyboard", size: 0.92 },
  KeyRound: { symbol: "key", size: 0.92 },
  Layers2: { symbol: "square.2.layers.3d.top.filled", size: 0.92 },
  Images: { symbol: "photo.on.rectangle", size: 0.92 },
  LayoutGrid: { symbol: "square.grid.2x2", size: 0.92 },
  Library: { symbol: "books.vertical", size: 0.92 },
  LifeBuoy: { symbol: "lifepreserver", size: 0.92 },
  Link: { symbol: "link", size: 0.92 },
  Lock: { symbol: "lock", filled: "lock.fill", size: 0.92 },
  LockKeyhole: { symbol: "lock", filled: "lock.fill", size: 0.92 },
  Mic: { symbol: "mic", filled: "mic.fill", size: 0.92 },
  MicOff: { symbol: "mic.slash", filled: "mic.slash.fill", size: 0.92 },
  Minus: { symbol: "minus", size: 0.92 },
  Monitor: { symbol: "display", size: 0.92 },
  Mouse: { symbol: "computermouse", size: 0.92 },
  MousePointer2: { symbol: "cursorarrow", size: 0.92 },
  Palette: { symbol: "paintpalette", size: 0.92 },
  PanelLeft: { symbol: "sidebar.left", size: 0.92 },
  PanelRight: { symbol: "sidebar.right", size: 0.92 },
  Pause: { symbol: "pause", filled: "pause.fill", size: 0.92 },
  Pencil: { symbol: "pencil", size: 0.92 },
  Pin: { symbol: "pin", filled: "pin.fill", size: 0.92 },
  Pipette: { symbol: "eyedropper", size: 0.92 },
  Play: { symbol: "play", filled: "play.fill", size: 0.92 },
  Plus: { symbol: "plus", size: 0.92 },
  Redo2: { symbol: "arrow.uturn.forward", size: 0.92 },
  RefreshCw: { symbol: "arrow.clockwise", size: 0.92 },
  RotateCcw: { symbol: "arrow.counterclockwise", size: 0.92 },
  Save: { symbol: "square.and.arrow.down", size: 0.83 },
  ScanLine: { symbol: "viewfinder", size: 0.92 },
  ScanSearch: { symbol: "text.viewfinder", size: 0.92 },
  Search: { symbol: "magnifyingglass", size: 0.92 },
  SearchX: { symbol: "magnifyingglass", size: 0.92 },
  Settings: { symbol: "gearshape", filled: "gearshape.fill", size: 0.92 },
  Settings2: { symbol: "slider.horizontal.3", size: 0.75 },
  Share: { symbol: "square.and.arrow.up", size: 0.92 },
  Share2: { symbol: "square.and.arrow.up", size: 0.92 },
  ShieldCheck: { symbol: "checkmark.shield", size: 0.92 },
  Slash: { symbol: "line.diagonal", size: 0.92 },
  SlidersHorizontal: { symbol: "slider.horizontal.3", size: 0.83 },
  Sparkles: { symbol: "sparkles", size: 0.92 },
  Square: { symbol: "square", filled: "stop.fill", size: 0.83 },
  Tag: { symbol: "tag", size: 0.92 },
  Trash2: { symbol: "trash", size: 0.92 },
  Triangle: { symbol: "triangle", filled: "triangle.fill", size: 0.92 },
  Type: { symbol: "textformat", size: 0.92 },
  Undo2: { symbol: "arrow.uturn.backward", size: 0.92 },
  Upload: { symbol: "square.and.arrow.up", size: 0.83 },
  Video: { symbol: "video", filled: "video.fill", size: 0.92 },
  Volume2: { symbol: "speaker.wave.2", filled: "speaker.wave.2.fill", size: 0.92 },
  VolumeX: { symbol: "speaker.slash", filled: "speaker.slash.fill", size: 0.9 },
  X: { symbol: "xmark", size: 0.58 },
};

// Every symbol and filled symbol of the map, sorted, without duplicates.
export const SYMBOL_NAMES: string[] = [
  ...new Set(Object.values(SYMBOL_MAP).flatMap((e) => (e.filled ? [e.symbol, e.filled] : [e.symbol]))),
].sort();
