// What the floating recording controls ask of the back end: the recording's status, an
// action on it (pause, resume, stop, discard, cancel, mute), and moving their window.
import { currentWindow, invoke, invokeChecked, isNative } from "../../ipc/bridge";
import { ControlsStatusSchema, type ControlsStatus } from "../../records/video";

export interface RecordingControlsBridge {
  // False outside the desktop app, where nothing is polled.
  native: boolean;
  status(): Promise<ControlsStatus>;
  action(action: string, muted?: boolean): Promise<unknown>;
  startDragging(): Promise<unknown>;
}

export function createRecordingControlsBridge(): RecordingControlsBridge {
  return {
    native: isNative(),
    status: () => invokeChecked("recording_controls_status", {}, ControlsStatusSchema),
    action: (action, muted) => invoke("recording_controls_action", muted === undefined ? { action } : { action, muted }),
    startDragging: () => currentWindow.startDragging(),
  };
}
