// The records of the capture windows, checked on arrival: the editor's capture, a
// preview card's content and its small answers (pointer, save folder, share), the image
// export options, the colour picker's display, the captured text, the voice overlay's
// gesture frame and the share commands' answer.
import {
  bool,
  int,
  list,
  literal,
  nullable,
  num,
  oneOf,
  optional,
  record,
  refine,
  text,
  union,
  withDefault,
  type Infer,
} from "./schema";

export const PNG_DATA_URL_PREFIX = "data:image/png;base64,";

const captureMembers = {
  id: text({ min: 1 }),
  data_url: refine(text(), (v) => v.startsWith(PNG_DATA_URL_PREFIX), "data_url: expected a PNG data URL"),
  width: int({ positive: true }),
  height: int({ positive: true }),
  is_full_page: optional(bool()),
};

export const EditorCaptureSchema = record(captureMembers);

function isWebAddress(value: string): boolean {
  try {
    const { protocol } = new URL(value);
    return protocol === "http:" || protocol === "https:";
  } catch {
    return false;
  }
}

export const HEX_COLOR = /^#[0-9a-fA-F]{6}$/;
const byte = () => int({ min: 0, max: 255 });

// The first of the four forms that fits; a record without `kind` is an image.
export const PreviewContentSchema = union(
  record({ ...captureMembers, kind: withDefault(literal("image"), "image") }),
  record({
    ...captureMembers,
    kind: literal("bookmark"),
    url: refine(text(), isWebAddress, "url: expected an http or https address"),
    title: text(),
    save_error: optional(nullable(text())),
  }),
  record({ kind: literal("text"), id: text({ min: 1 }), text: text() }),
  record({
    kind: literal("color"),
    id: text({ min: 1 }),
    hex: refine(text(), (v) => HEX_COLOR.test(v), "hex: expected # and six hexadecimal digits"),
    rgb: record({ r: byte(), g: byte(), b: byte() }),
  }),
);

export const PointerPositionSchema = nullable(record({ x: num({ min: 0, max: 1 }), y: num({ min: 0, max: 1 }) }));

export const ImageExportOptionsSchema = record({
  format: withDefault(oneOf(["png", "jpg"] as const), "png"),
  quality: withDefault(int({ min: 1, max: 100 }), 85),
});

// A pinned card's resize, checked before it is sent.
export const PinResizeSchema = record({ id: text({ min: 1 }), delta: num() });

export const PreviewPointerSchema = record({ supported: bool(), position: PointerPositionSchema });
export const SaveFolderSchema = record({ name: text() });
export const ShareCopiedSchema = record({ copied: bool() });

// What the share commands answer: the share's id, whether its link is on the
// pasteboard, and when it expires (seconds since the epoch).
export const ShareResultSchema = record({ id: text(), copied: bool(), expires_at: num() });

// The colour picker's frozen display: its generation, size and where the pointer was.
export const ColorPickerInfoSchema = nullable(
  record({
    generation: num({ min: 0 }),
    width: num({ min: 1 }),
    height: num({ min: 1 }),
    pointer: nullable(record({ x: num(), y: num() })),
  }),
);

// The captured text as the text editor opens it, with its revision.
export const TextCaptureSchema = record({ id: text(), text: text(), revision: num({ min: 0 }) });

const finite = () => refine(num(), Number.isFinite, "a finite number");
const point = record({ x: finite(), y: finite() });
const positive = () => refine(num(), (n) => Number.isFinite(n) && n > 0, "a positive number");

// One frame of a voice take as the overlay draws it.
export const VoiceGestureFrameSchema = record({
  take_id: optional(text()),
  width: positive(),
  height: positive(),
  trail: list(point),
  pointer: optional(point),
  selection: nullable(record({ x: finite(), y: finite(), width: positive(), height: positive() })),
  selection_attempted: optional(bool()),
  shape: oneOf(["circle", "rectangle"] as const),
  levels: optional(list(refine(num(), (n) => n >= 0 && n <= 1, "a level from 0 to 1"))),
  elapsed: optional(refine(num(), (n) => n >= 0, "at least 0")),
  status: optional(oneOf(["thinking", "notice"] as const)),
  message: optional(text()),
  mode: optional(oneOf(["dictate", "command"] as const)),
});

export type EditorCapture = Infer<typeof EditorCaptureSchema>;
export type PreviewContent = Infer<typeof PreviewContentSchema>;
export type PointerPosition = Infer<typeof PointerPositionSchema>;
export type ImageFormat = Infer<typeof ImageExportOptionsSchema>["format"];
export type TextCapture = Infer<typeof TextCaptureSchema>;
