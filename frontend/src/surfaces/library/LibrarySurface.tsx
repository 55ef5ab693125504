// The library window: one bridge and one store for the page's life, fed by the back
// end's events; the request parked for this window is taken once listening has started
// and again on every "library-search".
import { useEffect, useMemo, useState } from "preact/hooks";
import { invoke, listen, listenUntilDisposed } from "../../ipc/bridge";
import { createClipboardBridge } from "../../ipc/clipboard";
import { createLibraryBridge } from "../../ipc/library";
import { CONVENTIONS, currentPlatform } from "../../platform/conventions";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { shareLinks } from "../../ipc/share";
import { useShareLink } from "../../ui/share-link";
import { LibraryPage, type Asked } from "./LibraryPage";
import { createLibraryStore } from "./store";

const EVENTS = ["library-changed", "shares-changed", "clipboard-history-changed", "clipboard-edit-saved", "library-import-progress"];

export function LibrarySurface() {
  const notices = useNotices();
  const conventions = CONVENTIONS[currentPlatform()];
  const [asked, setAsked] = useState<Asked | null>(null);
  const bridge = useMemo(() => createLibraryBridge(), []);
  const clipboard = useMemo(() => createClipboardBridge(), []);
  const store = useMemo(
    () =>
      createLibraryStore({
        bridge,
        clipboard,
        notify: notices.show,
        trash: conventions.trash,
        ask: {
          confirm: (message, action) =>
            new Promise<boolean>((resolve) =>
              setAsked({
                message,
                action,
                answer: (yes) => {
                  setAsked(null);
                  resolve(yes);
                },
              }),
            ),
        },
        developerStatus: () => void invoke("developer_status").catch(() => {}),
      }),
    [bridge],
  );
  const links = useShareLink(shareLinks, notices);
  useEffect(() => {
    document.title = "Library";
    void store.start();
    const stops = EVENTS.map((event) => listenUntilDisposed(event, () => store.applyEvent(event)));
    // Clipboard in the sidebar follows its setting.
    const readSetting = (settings: unknown) => {
      const shown = (settings as { clipboard_history_show_in_library?: unknown } | null)?.clipboard_history_show_in_library;
      if (typeof shown === "boolean") store.setClipboardShown(shown);
    };
    invoke("get_settings").then(readSetting, () => {});
    stops.push(listenUntilDisposed("settings-changed", readSetting));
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
  }, [store]);
  return (
    <>
      <LibraryPage
        store={store}
        bridge={bridge}
        conventions={conventions}
        notify={notices.show}
        asked={asked}
        shareLink={(id) => links.share(() => bridge.shareLink(id))}
        importNotices={{ show: notices.show, remove: notices.remove }}
      />
      {links.dialog}
      <NoticeViewport notices={notices} />
    </>
  );
}
