// What the video window asks of the back end: the status and the sources, the options,
// the controls of a recording, the input tests, the camera permission, and the finished
// recording's export, drag, reveal and discard.
import { invoke, invokeChecked, isNative } from "../../ipc/bridge";
import type { Infer } from "../../records/schema";
import { AreaSchema, SourcesSchema, StatusSchema, type Options, type SavedVideo, type Sources, type Status } from "../../records/video";

// The area chosen on the screen, or null when the choice was cancelled.
export type ChosenArea = Infer<typeof AreaSchema>;

export interface VideoBridge {
  native: boolean;
  status(): Promise<Status>;
  sources(): Promise<Sources>;
  configure(options: Options): Promise<Status>;
  control(action: string, muted?: boolean): Promise<unknown>;
  selectArea(): Promise<ChosenArea>;
  test(kind: "microphone" | "camera", enabled: boolean): Promise<Status>;
  start(options: Options): Promise<unknown>;
  cameraPermission(): Promise<string>;
  discard(id: string): Promise<Status>;
  exportVideo(id: string, startSeconds: number, endSeconds: number, muted: boolean): Promise<SavedVideo | null>;
  drag(id: string): Promise<unknown>;
  reveal(id: string): Promise<unknown>;
  openLibrary(): Promise<unknown>;
}

export function createVideoBridge(): VideoBridge {
  return {
    native: isNative(),
    status: () => invokeChecked("video_status", {}, StatusSchema),
    sources: () => invokeChecked("video_sources", {}, SourcesSchema),
    configure: (options) => invokeChecked("video_configure", { options }, StatusSchema),
    control: (action, muted) => invoke("video_control", muted === undefined ? { action } : { action, muted }),
    selectArea: () => invokeChecked("video_select_area", {}, AreaSchema),
    test: (kind, enabled) => invokeChecked(kind === "microphone" ? "video_test_microphone" : "video_test_camera", { enabled }, StatusSchema),
    start: (options) => invoke("video_start", { options }),
    cameraPermission: () => invoke<string>("get_camera_permission"),
    discard: (id) => invokeChecked("video_discard", { id }, StatusSchema),
    exportVideo: (id, startSeconds, endSeconds, muted) => invoke<SavedVideo | null>("video_export", { id, startSeconds, endSeconds, muted }),
    drag: (id) => invoke("video_drag", { id }),
    reveal: (id) => invoke("video_reveal", { id }),
    openLibrary: () => invoke("open_library"),
  };
}
