// The editor page's state: the document with its history, the tool, the selection and
// target, the interaction under way, the mode (crop, beautify, export) and what the
// capture's life adds (its id, the document as opened, the save folder).
import type { Geometry } from "./geometry/geometry";
import { emptyHistory, type PageHistory } from "./history";
import { EMPTY_DOCUMENT, type Annotation, type EditorDocument, type Point, type Rect } from "./model";
import type { Tool } from "./tools";
import type { HandleName } from "./canvas/handles";
import type { LifecycleDeps } from "./lifecycle";
import type { BeautifySettings } from "./beautify/frame";

export type Interaction =
  | { kind: "create"; tool: Tool; start: Point; points: Point[]; preview: Annotation | null; scale: number }
  | { kind: "move"; start: Point; before: Annotation; preview: Annotation; handle: HandleName | null; scale: number };

// A text being typed: the annotation as it would be committed now (the text as typed, at
// its place), the click it started from, and the text annotation it replaces, if any.
export interface TextEdit {
  at: Point;
  editingId: string | null;
  scale: number;
  annotation: Annotation;
}

export interface Target {
  rect: Rect;
  points: Point[];
}

export interface Status {
  text: string;
  error: boolean;
}

export interface EditorState {
  document: EditorDocument;
  history: PageHistory;
  tool: Tool;
  selectedId: string | null;
  selection: Target | null; // the target
  interaction: Interaction | null;
  textEdit: TextEdit | null;
  zoom: "fit" | number;
  status: Status | null;
  loading: "capture" | "image" | null;
  mode: "crop" | "beautify" | "export" | null;
  crop: Rect | null; // the crop box while the crop bar is open
  captureId: string | null;
  opened: EditorDocument | null; // as opened: for Discard Changes and the preview marker
  original: EditorDocument | null; // made by Revert to Original
  saveFolder: string | null;
  hasOriginal: boolean;
  beautify: { settings: BeautifySettings; preview: EditorDocument } | null; // while the panel is open
}

export const initialState = (): EditorState => ({
  document: EMPTY_DOCUMENT,
  history: emptyHistory(),
  tool: "select",
  selectedId: null,
  selection: null,
  interaction: null,
  textEdit: null,
  zoom: "fit",
  status: null,
  loading: null,
  mode: null,
  crop: null,
  captureId: null,
  opened: null,
  original: null,
  saveFolder: null,
  hasOriginal: false,
  beautify: null,
});

export interface StoreDeps extends LifecycleDeps {
  geometry: Geometry;
  now?: () => number;
  cut?: (image: CanvasImageSource, r: Rect) => CanvasImageSource;
  storage?: Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;
}
