// The voice overlay's state: the take's frame, polled every 33 ms after each answer (a
// frame that fails its check counts as none), "voice_overlay_ready" once per new take,
// and "voice_overlay_shown" once per take after its first frame was drawn at the
// window's shape.
import { stateStore, withActions } from "../stores";
import type { VoiceOverlayBridge } from "./bridge";
import { checkFrame, takeKey, type Frame } from "./frame";

export const POLL_MS = 33;

export function createVoiceOverlayStore(bridge: VoiceOverlayBridge) {
  const store = stateStore<{ frame: Frame | null }>({ frame: null });
  let announced: string | null = null; // the take announced ready (or being announced)
  let ready: string | null = null; // the take the back end took as ready
  let shown: string | null = null; // the take announced as on the screen

  function announce(frame: Frame) {
    const key = takeKey(frame);
    if (key === announced) return;
    announced = key;
    bridge.ready(frame.take_id ?? "").then(
      () => {
        if (announced === key) ready = key;
      },
      () => {
        if (announced === key) announced = null;
      },
    );
  }

  return withActions(store, {
    start(): () => void {
      let alive = true;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const poll = async () => {
        let next: Frame | null;
        try {
          next = checkFrame(await bridge.frame());
        } catch {
          next = null;
        }
        if (!alive) return;
        store.set({ frame: next });
        if (next) announce(next);
        timer = setTimeout(poll, POLL_MS);
      };
      void poll();
      return () => {
        alive = false;
        clearTimeout(timer);
      };
    },
    // The page drew this frame at the window's shape: the first such frame of a ready
    // take is announced once it is on the screen (two animation frames on, or 50 ms on
    // where no frames come).
    drawn(frame: Frame) {
      const key = takeKey(frame);
      if (ready !== key || shown === key) return;
      shown = key;
      let sent = false;
      const send = () => {
        if (sent) return;
        sent = true;
        bridge.shown(frame.take_id ?? "").catch(() => undefined);
      };
      requestAnimationFrame(() => requestAnimationFrame(send));
      setTimeout(send, 50);
    },
  });
}

export type VoiceOverlayStore = ReturnType<typeof createVoiceOverlayStore>;
