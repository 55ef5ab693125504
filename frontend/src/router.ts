// The surface router: which screen a window shows, from its page's query. Every
// surface is its own module, loaded only by the window that shows it.
import type { ComponentType } from "preact";
import type { SurfaceProps } from "./surfaces/types";

export const SURFACES = [
  "editor",
  "settings",
  "preview",
  "quick-peek",
  "pinned",
  "activity",
  "library",
  "text-editor",
  "color-picker",
  "voice-overlay",
  "recording-controls",
  "scroll-capture",
  "video-capture",
  "onboarding",
  "clipboard-history",
] as const;
export type Surface = (typeof SURFACES)[number];

export const SYSTEM_APPEARANCE_SURFACES: readonly Surface[] = ["library", "settings", "video-capture", "onboarding", "editor"];
export const GLASS_SURFACES: readonly Surface[] = ["recording-controls", "scroll-capture", "voice-overlay"];
// These show at once and never wait for symbol images.
export const NO_SYMBOL_WAIT: readonly Surface[] = ["preview", "clipboard-history"];

export interface Route {
  surface: Surface;
  module: string; // the module's name, for diagnostics and tests
  props: SurfaceProps;
  load: () => Promise<ComponentType<SurfaceProps>>;
}

export function parseSurface(value: string | null): Surface {
  return (SURFACES as readonly string[]).includes(value ?? "") ? (value as Surface) : "editor";
}

type Loader = () => Promise<ComponentType<SurfaceProps>>;
const pick =
  <K extends string>(load: () => Promise<Record<K, ComponentType<SurfaceProps>>>, name: K): Loader =>
  () =>
    load().then((m) => m[name]);

const LOADERS: Record<string, Loader> = {
  CaptureSurface: pick(() => import("./surfaces/editor/CaptureSurface"), "CaptureSurface"),
  SettingsSurface: pick(() => import("./surfaces/settings/SettingsSurface"), "SettingsSurface"),
  PreparedPreviewSurface: pick(() => import("./surfaces/preview/PreparedPreviewSurface"), "PreparedPreviewSurface"),
  PreviewSurface: pick(() => import("./surfaces/preview/PreviewSurface"), "PreviewSurface"),
  QuickPeekSurface: pick(() => import("./surfaces/quick-peek/QuickPeekSurface"), "QuickPeekSurface"),
  ActivitySurface: pick(() => import("./surfaces/activity/ActivitySurface"), "ActivitySurface"),
  LibrarySurface: pick(() => import("./surfaces/library/LibrarySurface"), "LibrarySurface"),
  TextEditorSurface: pick(() => import("./surfaces/text-editor/TextEditorSurface"), "TextEditorSurface"),
  ColorPickerSurface: pick(() => import("./surfaces/color-picker/ColorPickerSurface"), "ColorPickerSurface"),
  VoiceOverlaySurface: pick(() => import("./surfaces/voice-overlay/VoiceOverlaySurface"), "VoiceOverlaySurface"),
  RecordingControlsSurface: pick(() => import("./surfaces/recording-controls/RecordingControlsSurface"), "RecordingControlsSurface"),
  ScrollCaptureSurface: pick(() => import("./surfaces/scroll-capture/ScrollCaptureSurface"), "ScrollCaptureSurface"),
  VideoCaptureSurface: pick(() => import("./surfaces/video-capture/VideoCaptureSurface"), "VideoCaptureSurface"),
  OnboardingSurface: pick(() => import("./surfaces/onboarding/OnboardingSurface"), "OnboardingSurface"),
  ClipboardHistorySurface: pick(() => import("./surfaces/clipboard-history/ClipboardHistorySurface"), "ClipboardHistorySurface"),
};

const MODULES: Record<Surface, string> = {
  editor: "CaptureSurface",
  settings: "SettingsSurface",
  preview: "PreviewSurface",
  "quick-peek": "QuickPeekSurface",
  pinned: "PreviewSurface",
  activity: "ActivitySurface",
  library: "LibrarySurface",
  "text-editor": "TextEditorSurface",
  "color-picker": "ColorPickerSurface",
  "voice-overlay": "VoiceOverlaySurface",
  "recording-controls": "RecordingControlsSurface",
  "scroll-capture": "ScrollCaptureSurface",
  "video-capture": "VideoCaptureSurface",
  onboarding: "OnboardingSurface",
  "clipboard-history": "ClipboardHistorySurface",
};

// The route of a query string ("?surface=pinned&id=abc").
export function route(search: string, loaders: Record<string, Loader> = LOADERS): Route {
  const query = new URLSearchParams(search);
  const surface = parseSurface(query.get("surface"));
  const id = query.get("id");
  let module = MODULES[surface];
  let props: SurfaceProps = {};
  if (surface === "preview" && query.has("prepared")) module = "PreparedPreviewSurface";
  else if (surface === "preview" || surface === "quick-peek") props = { id };
  else if (surface === "pinned") props = { id, pinned: true };
  return { surface, module, props, load: loaders[module] };
}
