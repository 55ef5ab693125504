// The clipboard palette's page: one bridge and one store for the life of the
// prebuilt palette window, fed by the shown, hidden and changed events. The native
// palette asks window.__quorbitPaletteDrawn() when the list of a showing is on screen:
// it shows its window once that promise settles, so the first frame a user sees is the
// current list.
import { useEffect, useMemo } from "preact/hooks";
import { createClipboardBridge } from "../../ipc/clipboard";
import { ClipboardPalette } from "./ClipboardPalette";
import { connectClipboardPage, createClipboardHistoryStore } from "./store";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function ClipboardHistorySurface() {
  const bridge = useMemo(() => createClipboardBridge(), []);
  const store = useMemo(() => createClipboardHistoryStore(bridge), [bridge]);
  useEffect(() => {
    store.start();
    const disconnect = connectClipboardPage(store, bridge);
    const host = window as { __quorbitPaletteDrawn?: () => Promise<void> };
    host.__quorbitPaletteDrawn = async () => {
      await store.settled();
      // The state is in; the next frame draws it and the one after shows it drawn.
      await nextFrame();
      await nextFrame();
    };
    return () => {
      delete host.__quorbitPaletteDrawn;
      disconnect();
      store.stop();
    };
  }, [bridge, store]);
  return <ClipboardPalette store={store} />;
}
