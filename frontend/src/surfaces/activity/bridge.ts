// What the activity panel asks of the back end: the activity snapshot and its
// "activity-changed" event, clearing the history, the debug report, and cancelling a
// live request of an editor window.
import { invoke, isNative, listen } from "../../ipc/bridge";

export interface ActivityBridge {
  // False outside the desktop app, where nothing is asked.
  native: boolean;
  get(): Promise<unknown>;
  clear(): Promise<unknown>;
  copyReport(): Promise<unknown>;
  cancel(owner: string, id: string): Promise<unknown>;
  // Registers for the event of any window; resolves to its remover.
  on(event: "activity-changed", handler: (payload: unknown) => void): Promise<() => void>;
}

export function createActivityBridge(): ActivityBridge {
  return {
    native: isNative(),
    get: () => invoke("get_activity"),
    clear: () => invoke("clear_activity"),
    copyReport: () => invoke("copy_debug_report"),
    cancel: (owner, id) => invoke("activity_cancel_request", { owner, id }),
    on: (event, handler) => listen(event, ({ payload }) => handler(payload)),
  };
}
