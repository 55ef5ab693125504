// The clipboard palette's page: one bridge and one store for the life of the
// prebuilt palette window, fed by the shown, hidden and changed events. The native
// palette asks window.__quorbitPaletteDrawn() when the current list is drawn (again
// and again while the page has not set itself up): it unveils its window once that
// promise settles, so the first frame a user sees is the current list, at launch too.
import { useEffect, useMemo } from "preact/hooks";
import { createClipboardBridge } from "../../ipc/clipboard";
import { ClipboardPalette } from "./ClipboardPalette";
import { createDrawnWatch } from "./drawn";
import { connectClipboardPage, createClipboardHistoryStore } from "./store";

export function ClipboardHistorySurface() {
  const bridge = useMemo(() => createClipboardBridge(), []);
  const store = useMemo(() => createClipboardHistoryStore(bridge), [bridge]);
  useEffect(() => {
    store.start();
    const disconnect = connectClipboardPage(store, bridge);
    const watch = createDrawnWatch(document.body);
    const host = window as { __quorbitPaletteDrawn?: () => Promise<void> };
    host.__quorbitPaletteDrawn = async () => {
      await store.settled();
      await watch.drawn();
    };
    return () => {
      delete host.__quorbitPaletteDrawn;
      watch.stop();
      disconnect();
      store.stop();
    };
  }, [bridge, store]);
  return <ClipboardPalette store={store} />;
}
