// A hidden preview window loaded ahead: it announces itself, then shows the first card
// the back end assigns to it (store.ts).
import { useMemo } from "preact/hooks";
import { createPreviewBridge } from "../../ipc/preview";
import { useStarted, useStoreChanges } from "../stores";
import { PreviewSurface } from "./PreviewSurface";
import { createPreparedPreviewStore } from "./store";

export function PreparedPreviewSurface() {
  const bridge = useMemo(() => createPreviewBridge(), []);
  const store = useMemo(() => createPreparedPreviewStore(bridge), [bridge]);
  useStarted(store);
  useStoreChanges(store);
  const assigned = store.state.assigned;
  if (!assigned) return <main class="tm-preview" aria-hidden="true" />;
  return <PreviewSurface id={assigned.id} bridge={bridge} initial={assigned.content} />;
}
