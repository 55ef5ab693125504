// The recording controls' state: the status polled every 250 ms after each answer (and
// at once after an action), one action at a time, a failed action's sentence for 4 s,
// and Delete's confirmation, which lapses after 3 s.
import { errorMessage } from "../../ipc/bridge";
import type { ControlsStatus } from "../../records/video";
import { stateStore, withActions } from "../stores";
import type { RecordingControlsBridge } from "./bridge";

export const POLL_MS = 250;
export const FAILURE_MS = 4000;
export const CONFIRM_MS = 3000;
const SUMMARY: Record<string, string> = {
  pause: "Couldn't pause",
  resume: "Couldn't resume",
  stop: "Couldn't stop",
  discard: "Couldn't delete",
  cancel: "Couldn't cancel",
  mute: "Couldn't change mic",
};

export interface RecordingControlsState {
  status: ControlsStatus | null;
  failure: { summary: string; detail: string } | null;
  confirming: boolean;
}

export function createRecordingControlsStore(bridge: RecordingControlsBridge) {
  const store = stateStore<RecordingControlsState>({ status: null, failure: null, confirming: false });
  let sending = false;
  let poll: () => void = () => {};
  let failureTimer: ReturnType<typeof setTimeout> | undefined;
  let confirmTimer: ReturnType<typeof setTimeout> | undefined;

  function fail(action: string, error: unknown) {
    clearTimeout(failureTimer);
    store.set({ failure: { summary: SUMMARY[action] ?? "Couldn't stop", detail: errorMessage(error, "Please try again.") } });
    failureTimer = setTimeout(() => store.set({ failure: null }), FAILURE_MS);
  }

  function confirming(on: boolean) {
    clearTimeout(confirmTimer);
    store.set({ confirming: on });
    if (on) confirmTimer = setTimeout(() => store.set({ confirming: false }), CONFIRM_MS);
  }

  const self = withActions(store, {
    start(): () => void {
      if (!bridge.native) return () => {};
      let stopped = false;
      let timer: ReturnType<typeof setTimeout> | undefined;
      const next = async () => {
        clearTimeout(timer);
        try {
          const status = await bridge.status();
          if (!stopped) store.set({ status });
        } catch (e) {
          console.error("Recording status failed:", e);
        }
        if (!stopped) timer = setTimeout(next, POLL_MS);
      };
      poll = () => void next();
      void next();
      return () => {
        stopped = true;
        poll = () => {};
        clearTimeout(timer);
        clearTimeout(failureTimer);
        clearTimeout(confirmTimer);
      };
    },
    async send(action: string, muted?: boolean) {
      if (sending) return;
      sending = true;
      try {
        await bridge.action(action, muted);
      } catch (e) {
        fail(action, e);
      } finally {
        sending = false;
        poll();
      }
    },
    // Delete asks once more; the second click deletes.
    askDelete: () => confirming(true),
    confirmDelete() {
      confirming(false);
      void self.send("discard");
    },
    drag() {
      void bridge.startDragging().catch(() => {});
    },
  });
  return self;
}

export type RecordingControlsStore = ReturnType<typeof createRecordingControlsStore>;
