// The clipboard palette's page: one bridge and one controller for the life of the
// prebuilt palette window, fed by the shown, hidden and changed events. The native
// palette asks window.__quorbitPaletteDrawn() when the list of a showing is on screen:
// it shows its window once that promise settles, so the first frame a user sees is the
// current list.
import { useEffect, useMemo } from "preact/hooks";
import { createClipboardBridge } from "../../ipc/clipboard";
import { ClipboardPalette } from "./ClipboardPalette";
import { connectClipboardPage, createClipboardPage } from "./controller";

const nextFrame = () => new Promise<void>((resolve) => requestAnimationFrame(() => resolve()));

export function ClipboardHistorySurface() {
  const bridge = useMemo(() => createClipboardBridge(), []);
  const page = useMemo(() => createClipboardPage(bridge), [bridge]);
  useEffect(() => {
    page.start();
    const disconnect = connectClipboardPage(page, bridge);
    const host = window as { __quorbitPaletteDrawn?: () => Promise<void> };
    host.__quorbitPaletteDrawn = async () => {
      await page.settled();
      // The state is in; the next frame draws it and the one after shows it drawn.
      await nextFrame();
      await nextFrame();
    };
    return () => {
      delete host.__quorbitPaletteDrawn;
      disconnect();
      page.stop();
    };
  }, [bridge, page]);
  return <ClipboardPalette page={page} bridge={bridge} />;
}
