// The library window's link to the back end's events: the store starts, every event
// reaches its applyEvent, the sidebar's Clipboard row follows its setting, and the request
// parked for this window is taken once listening has started and again on every
// "library-search". Answers the function that stops it all.
import { invoke, listen, listenUntilDisposed } from "../../ipc/bridge";
import type { LibraryStore } from "./store";

const EVENTS = ["library-changed", "shares-changed", "clipboard-history-changed", "clipboard-edit-saved", "library-import-progress"];

// The developer status line is told the library changed.
export const developerStatus = () => void invoke("developer_status").catch(() => {});

export function connectLibrary(store: LibraryStore): () => void {
  void store.start();
  const stops = EVENTS.map((event) => listenUntilDisposed(event, () => store.applyEvent(event)));
  // Clipboard in the sidebar follows its setting.
  const readSetting = (settings: unknown) => {
    const shown = (settings as { clipboard_history_show_in_library?: unknown } | null)?.clipboard_history_show_in_library;
    if (typeof shown === "boolean") store.setClipboardShown(shown);
  };
  invoke("get_settings").then(readSetting, () => {});
  stops.push(listenUntilDisposed("settings-changed", readSetting));
  stops.push(store.followDrags());
  let stopped = false;
  let stopSearch: (() => void) | null = null;
  // The first take follows the registration, so a request parked meanwhile is not missed.
  listen("library-search", () => store.applyEvent("library-search")).then(
    (off) => {
      if (stopped) return off();
      stopSearch = off;
      void store.takeRequest();
    },
    (error) => console.error("Could not subscribe to library-search", error),
  );
  return () => {
    stopped = true;
    stops.forEach((stop) => stop());
    stopSearch?.();
  };
}
