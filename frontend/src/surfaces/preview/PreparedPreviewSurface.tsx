// A hidden preview window loaded ahead: it announces itself, then shows the first card
// the back end assigns to it.
import { useEffect, useMemo, useState } from "preact/hooks";
import { createPreviewBridge } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";
import { PreviewSurface } from "./PreviewSurface";

export function PreparedPreviewSurface() {
  const bridge = useMemo(() => createPreviewBridge(), []);
  const [assigned, setAssigned] = useState<{ id: string; content?: PreviewContent } | null>(null);
  useEffect(() => {
    let off: (() => void) | undefined;
    let taken = false;
    bridge
      .subscribeAssignment((id, content) => {
        if (taken) return;  // only the first assignment counts
        taken = true;
        setAssigned({ id, content });
      })
      .then((remove) => {
        off = remove;
        return bridge.prepared();
      })
      .catch((e) => console.warn("Thumbnail preparation unavailable", e));
    return () => off?.();
  }, [bridge]);
  if (!assigned) return <main class="tm-preview" aria-hidden="true" />;
  return <PreviewSurface id={assigned.id} bridge={bridge} initial={assigned.content} />;
}
