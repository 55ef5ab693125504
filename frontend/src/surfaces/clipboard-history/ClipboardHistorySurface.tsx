// The clipboard palette's page: one bridge and one controller for the life of the
// prebuilt palette window, fed by the shown, hidden and changed events.
import { useEffect, useMemo } from "preact/hooks";
import { createClipboardBridge } from "../../ipc/clipboard";
import { ClipboardPalette } from "./ClipboardPalette";
import { createClipboardPage } from "./controller";

export function ClipboardHistorySurface() {
  const bridge = useMemo(() => createClipboardBridge(), []);
  const page = useMemo(() => createClipboardPage(bridge), [bridge]);
  useEffect(() => {
    page.start();
    const stops = [
      bridge.onShown(() => page.applyEvent("shown")),
      bridge.onHidden(() => page.applyEvent("hidden")),
      bridge.onChanged(() => page.applyEvent("changed")),
    ];
    return () => {
      stops.forEach((stop) => stop());
      page.stop();
    };
  }, [bridge, page]);
  return <ClipboardPalette page={page} bridge={bridge} />;
}
