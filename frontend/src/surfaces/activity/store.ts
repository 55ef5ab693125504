// The activity panel's state: the snapshot of requests and usage, loaded once with
// "activity-changed" listened to first (an event that arrives first wins over the
// answer), Clear history, the debug report (its "Copied" for 1.6 s), cancelling a live
// request, and the shown kind of request.
import { errorMessage } from "../../ipc/bridge";
import { ActivitySnapshotSchema, type ActivitySnapshot } from "../../records/setup";
import { attempt, parse } from "../../records/schema";
import { stateStore, withActions } from "../stores";
import type { ActivityBridge } from "./bridge";

export type KindFilter = "all" | "voice" | "ai" | "local";
export const COPIED_MS = 1600;

export interface ActivityState {
  snapshot: ActivitySnapshot | null;
  error: string | null;
  clearing: boolean;
  copied: boolean;
  filter: KindFilter;
}

export function createActivityStore(bridge: ActivityBridge) {
  const store = stateStore<ActivityState>({ snapshot: null, error: null, clearing: false, copied: false, filter: "all" });
  let eventArrived = false;
  let copiedTimer: ReturnType<typeof setTimeout> | undefined;

  // Runs a command with the error line cleared first and the failure's sentence after.
  async function attemptTo(work: () => Promise<void>) {
    store.set({ error: null });
    try {
      await work();
    } catch (e) {
      store.set({ error: errorMessage(e) });
    }
  }

  const self = withActions(store, {
    native: bridge.native,
    start(): () => void {
      if (!bridge.native) return () => {};
      let stopped = false;
      let off: (() => void) | null = null;
      bridge.on("activity-changed", (payload) => applyEvent(self, "activity-changed", payload)).then(
        (remove) => (stopped ? remove() : (off = remove)),
        (error) => store.set({ error: errorMessage(error) }),
      );
      bridge.get().then(
        (answer) => {
          if (eventArrived || stopped) return;
          try {
            store.set({ snapshot: parse(ActivitySnapshotSchema, answer, "get_activity") });
          } catch (error) {
            store.set({ error: errorMessage(error) });
          }
        },
        (error) => store.set({ error: errorMessage(error) }),
      );
      return () => {
        stopped = true;
        off?.();
        clearTimeout(copiedTimer);
      };
    },
    // A snapshot the back end sent; one that does not fit is refused and the old one stays.
    received(payload: unknown) {
      const checked = attempt(ActivitySnapshotSchema, payload);
      if (!checked) {
        try {
          parse(ActivitySnapshotSchema, payload, "activity");
        } catch (error) {
          console.error("Invalid activity event", errorMessage(error));
        }
        return;
      }
      eventArrived = true;
      store.set({ snapshot: checked.value });
    },
    setFilter: (filter: KindFilter) => store.set({ filter }),
    async clear() {
      store.set({ clearing: true });
      await attemptTo(async () => store.set({ snapshot: parse(ActivitySnapshotSchema, await bridge.clear(), "clear_activity") }));
      store.set({ clearing: false });
    },
    copyReport: () =>
      attemptTo(async () => {
        await bridge.copyReport();
        clearTimeout(copiedTimer);
        store.set({ copied: true });
        copiedTimer = setTimeout(() => store.set({ copied: false }), COPIED_MS);
      }),
    cancel: (owner: string, id: string) => attemptTo(async () => void (await bridge.cancel(owner, id))),
  });
  return self;
}

export type ActivityStore = ReturnType<typeof createActivityStore>;

export function applyEvent(store: ActivityStore, name: string, payload: unknown): void {
  if (name === "activity-changed") store.received(payload);
}
