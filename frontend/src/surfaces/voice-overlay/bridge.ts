// What the voice overlay asks of the back end: the take's current frame, and the words
// that a new take's page is ready and that its first frame is on the screen.
import { invoke } from "../../ipc/bridge";

export interface VoiceOverlayBridge {
  frame(): Promise<unknown>;
  ready(takeId: string): Promise<unknown>;
  shown(takeId: string): Promise<unknown>;
}

export function createVoiceOverlayBridge(): VoiceOverlayBridge {
  return {
    frame: () => invoke("get_voice_gesture"),
    ready: (takeId) => invoke("voice_overlay_ready", { takeId }),
    shown: (takeId) => invoke("voice_overlay_shown", { takeId }),
  };
}
