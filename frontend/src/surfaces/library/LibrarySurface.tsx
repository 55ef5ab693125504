// The library window: one bridge and one store for the page's life, fed by the back
// end's events (connect.ts).
import { useEffect, useMemo, useState } from "preact/hooks";
import { createClipboardBridge } from "../../ipc/clipboard";
import { createLibraryBridge } from "../../ipc/library";
import { CONVENTIONS, currentPlatform } from "../../platform/conventions";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { shareLinks } from "../../ipc/share";
import { useShareLink } from "../../ui/share-link";
import { LibraryPage } from "./LibraryPage";
import type { Asked } from "./parts";
import { connectLibrary, developerStatus } from "./connect";
import { createLibraryStore } from "./store";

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
        developerStatus,
      }),
    [bridge],
  );
  const links = useShareLink(shareLinks, notices);
  useEffect(() => {
    document.title = "Library";
    return connectLibrary(store);
  }, [store]);
  return (
    <>
      <LibraryPage
        store={store}
        conventions={conventions}
        notify={notices.show}
        asked={asked}
        shareLink={(id) => links.share(() => store.createShareLink(id))}
        importNotices={{ show: notices.show, remove: notices.remove }}
      />
      {links.dialog}
      <NoticeViewport notices={notices} />
    </>
  );
}
