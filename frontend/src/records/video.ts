// The video window's records, checked before use: recording options, the saved
// recording, the status, the sources and the selected area (camelCase keys).
import {
  bool,
  int,
  list,
  nullable,
  num,
  oneOf,
  optional,
  record,
  refine,
  text,
  withDefault,
  type Infer,
} from "./schema";

const maybe = <T,>(schema: { read(value: unknown, path: string): T }) => withDefault(nullable(schema), null);

export const RectSchema = record({
  x: num(),
  y: num(),
  width: num({ positive: true }),
  height: num({ positive: true }),
});
export type Rect = Infer<typeof RectSchema>;

export const OptionsSchema = record({
  target: oneOf(["screen", "window", "area"] as const),
  displayId: maybe(int({ min: 0 })),
  windowId: maybe(int({ min: 0 })),
  region: maybe(RectSchema),
  microphone: bool(),
  microphoneId: maybe(text()),
  webcam: withDefault(bool(), false),
  cameraId: maybe(text()),
  cameraPosition: withDefault(oneOf(["bottom-right", "bottom-left", "top-left", "top-right"] as const), "bottom-right"),
  cameraSize: withDefault(oneOf(["small", "medium", "large"] as const), "medium"),
  systemAudio: bool(),
  showCursor: bool(),
  resolution: oneOf(["1080p", "original"] as const),
  countdown: refine(int(), (v) => v === 0 || v === 3 || v === 5, "countdown: expected 0, 3 or 5"),
});
export type Options = Infer<typeof OptionsSchema>;

export const DEFAULT_OPTIONS: Options = {
  target: "screen",
  displayId: null,
  windowId: null,
  region: null,
  microphone: false,
  microphoneId: null,
  webcam: false,
  cameraId: null,
  cameraPosition: "bottom-right",
  cameraSize: "medium",
  systemAudio: false,
  showCursor: true,
  resolution: "1080p",
  countdown: 3,
};

export const SavedVideoSchema = record({
  id: text({ min: 1 }),
  path: text({ min: 1 }),
  url: text({ min: 1 }),
  posterUrl: maybe(text()),
  width: num({ positive: true }),
  height: num({ positive: true }),
  durationSeconds: num({ min: 0 }),
});
export type SavedVideo = Infer<typeof SavedVideoSchema>;

const PREVIEW = /^data:image\/(jpeg|png);base64,[A-Za-z0-9+/=]*$/;

export const StatusSchema = record({
  phase: oneOf(["idle", "countdown", "recording", "paused", "finalizing", "complete", "error"] as const),
  elapsedSeconds: num({ min: 0 }),
  countdownRemaining: num({ min: 0 }),
  microphoneLevel: num({ min: 0, max: 1 }),
  muted: bool(),
  microphoneTesting: withDefault(bool(), false),
  cameraTesting: withDefault(bool(), false),
  cameraPreview: maybe(refine(text(), (v) => PREVIEW.test(v), "cameraPreview: expected an image data URL")),
  discarding: withDefault(bool(), false),
  reason: maybe(text()),
  error: maybe(text()),
  result: maybe(SavedVideoSchema),
  options: OptionsSchema,
});
export type Status = Infer<typeof StatusSchema>;

const frame = { x: num(), y: num(), width: num({ min: 0 }), height: num({ min: 0 }) };
export const SourcesSchema = record({
  windowAudioScope: optional(oneOf(["app", "computer"] as const)),
  displays: list(record({ id: int({ min: 0 }), name: text(), ...frame })),
  windows: list(record({ id: int({ min: 0 }), title: text(), app: text(), ...frame })),
  microphones: list(record({ id: text(), name: text() })),
  cameras: withDefault(list(record({ id: text(), name: text() })), () => []),
});
export type Sources = Infer<typeof SourcesSchema>;

export const AreaSchema = nullable(record({ region: RectSchema, displayId: int({ min: 0 }) }));

export const ControlsStatusSchema = record({
  phase: text(),
  elapsedSeconds: num({ min: 0 }),
  countdownRemaining: num({ min: 0 }),
  countdown: num({ min: 0 }),
  muted: bool(),
  microphone: bool(),
  microphoneLevel: num({ min: 0, max: 1 }),
  discarding: bool(),
});
export type ControlsStatus = Infer<typeof ControlsStatusSchema>;
