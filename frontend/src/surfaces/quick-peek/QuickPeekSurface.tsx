// The full-size quick preview of a capture.
import { useMemo } from "preact/hooks";
import type { SurfaceProps } from "../types";
import { useStarted, useStoreChanges } from "../stores";
import { createQuickPeekBridge } from "./bridge";
import { createQuickPeekStore } from "./store";

export function QuickPeekSurface({ id }: SurfaceProps) {
  const store = useMemo(() => createQuickPeekStore(createQuickPeekBridge(), id), [id]);
  useStarted(store);
  useStoreChanges(store);
  const { content, error } = store.state;
  return (
    <main class="tm-ui tm-quick-peek" aria-label="Full capture preview">
      {error ? <p role="alert">{error}</p> : null}
      {!error && !content ? <p role="status">Loading preview…</p> : null}
      {content?.kind === "text" ? <article data-selectable-text>{content.text}</article> : null}
      {content?.kind === "color" ? <div style={{ background: content.hex }}>{content.hex}</div> : null}
      {content && (content.kind === "image" || content.kind === "bookmark") ? (
        <img
          src={content.data_url}
          alt={content.kind === "bookmark" ? content.title || "Bookmarked page" : "Full captured screenshot"}
          onLoad={store.drawn}
          onError={store.failed}
        />
      ) : null}
    </main>
  );
}
