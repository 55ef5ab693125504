// Icons drawn as system symbols where the shell renders them (macOS), with the icon
// set's vector drawing as the fallback everywhere else. One component per icon name.
import type { JSX } from "preact";
import { useEffect, useState } from "preact/hooks";
import {
  AppWindow as AppWindowVector,
  Archive as ArchiveVector,
  ArrowDownToLine as ArrowDownToLineVector,
  ArrowLeft as ArrowLeftVector,
  ArrowRight as ArrowRightVector,
  ArrowUpDown as ArrowUpDownVector,
  ArrowUpRight as ArrowUpRightVector,
  AudioLines as AudioLinesVector,
  Bookmark as BookmarkVector,
  Bug as BugVector,
  Camera as CameraVector,
  Check as CheckVector,
  ChevronDown as ChevronDownVector,
  ChevronLeft as ChevronLeftVector,
  ChevronRight as ChevronRightVector,
  Circle as CircleVector,
  CircleAlert as CircleAlertVector,
  CircleArrowDown as CircleArrowDownVector,
  CircleCheck as CircleCheckVector,
  CircleMinus as CircleMinusVector,
  CircleX as CircleXVector,
  ClipboardList as ClipboardListVector,
  Clock as ClockVector,
  Command as CommandVector,
  Copy as CopyVector,
  Cpu as CpuVector,
  Crop as CropVector,
  Download as DownloadVector,
  Ellipsis as EllipsisVector,
  ExternalLink as ExternalLinkVector,
  Eye as EyeVector,
  File as FileVector,
  FolderDown as FolderDownVector,
  FolderOpen as FolderOpenVector,
  Grip as GripVector,
  Hand as HandVector,
  Hash as HashVector,
  Highlighter as HighlighterVector,
  History as HistoryVector,
  Image as ImageVector,
  ImageIcon as ImageIconVector,
  Info as InfoVector,
  Keyboard as KeyboardVector,
  KeyRound as KeyRoundVector,
  Layers2 as Layers2Vector,
  Images as ImagesVector,
  LayoutGrid as LayoutGridVector,
  Library as LibraryVector,
  LifeBuoy as LifeBuoyVector,
  Link as LinkVector,
  Lock as LockVector,
  LockKeyhole as LockKeyholeVector,
  Mic as MicVector,
  MicOff as MicOffVector,
  Minus as MinusVector,
  Monitor as MonitorVector,
  Mouse as MouseVector,
  MousePointer2 as MousePointer2Vector,
  Palette as PaletteVector,
  PanelLeft as PanelLeftVector,
  PanelRight as PanelRightVector,
  Pause as PauseVector,
  Pencil as PencilVector,
  Pin as PinVector,
  Pipette as PipetteVector,
  Play as PlayVector,
  Plus as PlusVector,
  Redo2 as Redo2Vector,
  RefreshCw as RefreshCwVector,
  RotateCcw as RotateCcwVector,
  Save as SaveVector,
  ScanLine as ScanLineVector,
  ScanSearch as ScanSearchVector,
  Search as SearchVector,
  SearchX as SearchXVector,
  Settings as SettingsVector,
  Settings2 as Settings2Vector,
  Share as ShareVector,
  Share2 as Share2Vector,
  ShieldCheck as ShieldCheckVector,
  Slash as SlashVector,
  SlidersHorizontal as SlidersHorizontalVector,
  Sparkles as SparklesVector,
  Square as SquareVector,
  Tag as TagVector,
  Trash2 as Trash2Vector,
  Triangle as TriangleVector,
  Type as TypeVector,
  Undo2 as Undo2Vector,
  Upload as UploadVector,
  Video as VideoVector,
  Volume2 as Volume2Vector,
  VolumeX as VolumeXVector,
  X as XVector,
} from "lucide-preact";
import { onSymbolsChanged, symbolImage, symbolsVersion, type Weight } from "../shell/symbols";
import { cn } from "./cn";
import { SYMBOL_MAP, type IconName } from "./icon-symbols";

export { SYMBOL_MAP, SYMBOL_NAMES, type IconName, type SymbolEntry } from "./icon-symbols";

// The weight that matches a stroke width.
export function weightOf(strokeWidth: unknown): Weight {
  const w = typeof strokeWidth === "number" ? strokeWidth : Number(strokeWidth ?? 2);
  if (!Number.isFinite(w)) return "medium";
  if (w < 1.8) return "regular";
  if (w <= 2.2) return "medium";
  if (w < 2.8) return "semibold";
  return "bold";
}

export type IconProps = {
  color?: string;
  size?: number | string;
  strokeWidth?: number | string;
  class?: string;
  style?: JSX.CSSProperties;
  children?: JSX.Element | JSX.Element[] | string;
  [attribute: string]: unknown;
};

type Fallback = (props: IconProps) => JSX.Element;

function kebab(name: string) {
  return name
    .replace(/([a-z0-9])([A-Z])/g, "$1-$2")
    .replace(/([A-Za-z])([0-9])/g, "$1-$2")
    .toLowerCase();
}

export function symbolIcon(Fallback: Fallback, name: IconName) {
  const entry = SYMBOL_MAP[name];
  function SymbolIcon(props: IconProps) {
    const [, setVersion] = useState(symbolsVersion());
    useEffect(() => onSymbolsChanged(() => setVersion(symbolsVersion())), []);
    const classes = String(props.class ?? "");
    const symbol = classes.split(/\s+/).includes("fill-current") && entry.filled ? entry.filled : entry.symbol;
    const image = symbolImage(symbol, weightOf(props.strokeWidth ?? 2));
    if (!image) return <Fallback {...props} />;
    const { color, size = 24, strokeWidth: _stroke, class: _class, style, children, ...rest } = props;
    void _stroke;
    void _class;
    const labelled =
      children != null || Object.keys(rest).some((k) => k.startsWith("aria-") || k === "role" || k === "title");
    const scale = `${((entry.size / 0.94) * 100).toFixed(1)}%`;
    const mask = {
      backgroundColor: color ?? "currentColor",
      maskImage: `url(${image})`,
      maskPosition: "center",
      maskRepeat: "no-repeat",
      maskSize: scale,
      WebkitMaskImage: `url(${image})`,
      WebkitMaskPosition: "center",
      WebkitMaskRepeat: "no-repeat",
      WebkitMaskSize: scale,
    };
    return (
      <svg
        {...(rest as JSX.SVGAttributes<SVGSVGElement>)}
        width={size}
        height={size}
        data-symbol={symbol}
        class={cn("lucide", `lucide-${kebab(name)}`, classes)}
        aria-hidden={labelled ? undefined : "true"}
        style={{ ...mask, ...(style ?? {}) } as JSX.CSSProperties}
      >
        {children}
      </svg>
    );
  }
  SymbolIcon.displayName = name;
  return SymbolIcon;
}

export const Icons = {
  AppWindow: symbolIcon(AppWindowVector as unknown as Fallback, "AppWindow"),
  Archive: symbolIcon(ArchiveVector as unknown as Fallback, "Archive"),
  ArrowDownToLine: symbolIcon(ArrowDownToLineVector as unknown as Fallback, "ArrowDownToLine"),
  ArrowLeft: symbolIcon(ArrowLeftVector as unknown as Fallback, "ArrowLeft"),
  ArrowRight: symbolIcon(ArrowRightVector as unknown as Fallback, "ArrowRight"),
  ArrowUpDown: symbolIcon(ArrowUpDownVector as unknown as Fallback, "ArrowUpDown"),
  ArrowUpRight: symbolIcon(ArrowUpRightVector as unknown as Fallback, "ArrowUpRight"),
  AudioLines: symbolIcon(AudioLinesVector as unknown as Fallback, "AudioLines"),
  Bookmark: symbolIcon(BookmarkVector as unknown as Fallback, "Bookmark"),
  Bug: symbolIcon(BugVector as unknown as Fallback, "Bug"),
  Camera: symbolIcon(CameraVector as unknown as Fallback, "Camera"),
  Check: symbolIcon(CheckVector as unknown as Fallback, "Check"),
  ChevronDown: symbolIcon(ChevronDownVector as unknown as Fallback, "ChevronDown"),
  ChevronLeft: symbolIcon(ChevronLeftVector as unknown as Fallback, "ChevronLeft"),
  ChevronRight: symbolIcon(ChevronRightVector as unknown as Fallback, "ChevronRight"),
  Circle: symbolIcon(CircleVector as unknown as Fallback, "Circle"),
  CircleAlert: symbolIcon(CircleAlertVector as unknown as Fallback, "CircleAlert"),
  CircleArrowDown: symbolIcon(CircleArrowDownVector as unknown as Fallback, "CircleArrowDown"),
  CircleCheck: symbolIcon(CircleCheckVector as unknown as Fallback, "CircleCheck"),
  CircleMinus: symbolIcon(CircleMinusVector as unknown as Fallback, "CircleMinus"),
  CircleX: symbolIcon(CircleXVector as unknown as Fallback, "CircleX"),
  ClipboardList: symbolIcon(ClipboardListVector as unknown as Fallback, "ClipboardList"),
  Clock: symbolIcon(ClockVector as unknown as Fallback, "Clock"),
  Command: symbolIcon(CommandVector as unknown as Fallback, "Command"),
  Copy: symbolIcon(CopyVector as unknown as Fallback, "Copy"),
  Cpu: symbolIcon(CpuVector as unknown as Fallback, "Cpu"),
  Crop: symbolIcon(CropVector as unknown as Fallback, "Crop"),
  Download: symbolIcon(DownloadVector as unknown as Fallback, "Download"),
  Ellipsis: symbolIcon(EllipsisVector as unknown as Fallback, "Ellipsis"),
  ExternalLink: symbolIcon(ExternalLinkVector as unknown as Fallback, "ExternalLink"),
  Eye: symbolIcon(EyeVector as unknown as Fallback, "Eye"),
  File: symbolIcon(FileVector as unknown as Fallback, "File"),
  FolderDown: symbolIcon(FolderDownVector as unknown as Fallback, "FolderDown"),
  FolderOpen: symbolIcon(FolderOpenVector as unknown as Fallback, "FolderOpen"),
  Grip: symbolIcon(GripVector as unknown as Fallback, "Grip"),
  Hand: symbolIcon(HandVector as unknown as Fallback, "Hand"),
  Hash: symbolIcon(HashVector as unknown as Fallback, "Hash"),
  Highlighter: symbolIcon(HighlighterVector as unknown as Fallback, "Highlighter"),
  History: symbolIcon(HistoryVector as unknown as Fallback, "History"),
  Image: symbolIcon(ImageVector as unknown as Fallback, "Image"),
  ImageIcon: symbolIcon(ImageIconVector as unknown as Fallback, "ImageIcon"),
  Info: symbolIcon(InfoVector as unknown as Fallback, "Info"),
  Keyboard: symbolIcon(KeyboardVector as unknown as Fallback, "Keyboard"),
  KeyRound: symbolIcon(KeyRoundVector as unknown as Fallback, "KeyRound"),
  Layers2: symbolIcon(Layers2Vector as unknown as Fallback, "Layers2"),
  Images: symbolIcon(ImagesVector as unknown as Fallback, "Images"),
  LayoutGrid: symbolIcon(LayoutGridVector as unknown as Fallback, "LayoutGrid"),
  Library: symbolIcon(LibraryVector as unknown as Fallback, "Library"),
  LifeBuoy: symbolIcon(LifeBuoyVector as unknown as Fallback, "LifeBuoy"),
  Link: symbolIcon(LinkVector as unknown as Fallback, "Link"),
  Lock: symbolIcon(LockVector as unknown as Fallback, "Lock"),
  LockKeyhole: symbolIcon(LockKeyholeVector as unknown as Fallback, "LockKeyhole"),
  Mic: symbolIcon(MicVector as unknown as Fallback, "Mic"),
  MicOff: symbolIcon(MicOffVector as unknown as Fallback, "MicOff"),
  Minus: symbolIcon(MinusVector as unknown as Fallback, "Minus"),
  Monitor: symbolIcon(MonitorVector as unknown as Fallback, "Monitor"),
  Mouse: symbolIcon(MouseVector as unknown as Fallback, "Mouse"),
  MousePointer2: symbolIcon(MousePointer2Vector as unknown as Fallback, "MousePointer2"),
  Palette: symbolIcon(PaletteVector as unknown as Fallback, "Palette"),
  PanelLeft: symbolIcon(PanelLeftVector as unknown as Fallback, "PanelLeft"),
  PanelRight: symbolIcon(PanelRightVector as unknown as Fallback, "PanelRight"),
  Pause: symbolIcon(PauseVector as unknown as Fallback, "Pause"),
  Pencil: symbolIcon(PencilVector as unknown as Fallback, "Pencil"),
  Pin: symbolIcon(PinVector as unknown as Fallback, "Pin"),
  Pipette: symbolIcon(PipetteVector as unknown as Fallback, "Pipette"),
  Play: symbolIcon(PlayVector as unknown as Fallback, "Play"),
  Plus: symbolIcon(PlusVector as unknown as Fallback, "Plus"),
  Redo2: symbolIcon(Redo2Vector as unknown as Fallback, "Redo2"),
  RefreshCw: symbolIcon(RefreshCwVector as unknown as Fallback, "RefreshCw"),
  RotateCcw: symbolIcon(RotateCcwVector as unknown as Fallback, "RotateCcw"),
  Save: symbolIcon(SaveVector as unknown as Fallback, "Save"),
  ScanLine: symbolIcon(ScanLineVector as unknown as Fallback, "ScanLine"),
  ScanSearch: symbolIcon(ScanSearchVector as unknown as Fallback, "ScanSearch"),
  Search: symbolIcon(SearchVector as unknown as Fallback, "Search"),
  SearchX: symbolIcon(SearchXVector as unknown as Fallback, "SearchX"),
  Settings: symbolIcon(SettingsVector as unknown as Fallback, "Settings"),
  Settings2: symbolIcon(Settings2Vector as unknown as Fallback, "Settings2"),
  Share: symbolIcon(ShareVector as unknown as Fallback, "Share"),
  Share2: symbolIcon(Share2Vector as unknown as Fallback, "Share2"),
  ShieldCheck: symbolIcon(ShieldCheckVector as unknown as Fallback, "ShieldCheck"),
  Slash: symbolIcon(SlashVector as unknown as Fallback, "Slash"),
  SlidersHorizontal: symbolIcon(SlidersHorizontalVector as unknown as Fallback, "SlidersHorizontal"),
  Sparkles: symbolIcon(SparklesVector as unknown as Fallback, "Sparkles"),
  Square: symbolIcon(SquareVector as unknown as Fallback, "Square"),
  Tag: symbolIcon(TagVector as unknown as Fallback, "Tag"),
  Trash2: symbolIcon(Trash2Vector as unknown as Fallback, "Trash2"),
  Triangle: symbolIcon(TriangleVector as unknown as Fallback, "Triangle"),
  Type: symbolIcon(TypeVector as unknown as Fallback, "Type"),
  Undo2: symbolIcon(Undo2Vector as unknown as Fallback, "Undo2"),
  Upload: symbolIcon(UploadVector as unknown as Fallback, "Upload"),
  Video: symbolIcon(VideoVector as unknown as Fallback, "Video"),
  Volume2: symbolIcon(Volume2Vector as unknown as Fallback, "Volume2"),
  VolumeX: symbolIcon(VolumeXVector as unknown as Fallback, "VolumeX"),
  X: symbolIcon(XVector as unknown as Fallback, "X"),
};
