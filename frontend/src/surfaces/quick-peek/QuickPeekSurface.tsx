// The full-size quick preview of a capture.
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke, invokeChecked } from "../../ipc/bridge";
import { PreviewContentSchema, type PreviewContent } from "../../records/capture";
import type { SurfaceProps } from "../types";

export function QuickPeekSurface({ id }: SurfaceProps) {
  const [content, setContent] = useState<PreviewContent | null>(null);
  const [error, setError] = useState<string | null>(id ? null : "This preview is no longer available.");
  const readySent = useRef(false);
  const ready = () => {
    if (readySent.current) return;
    readySent.current = true;
    void invoke("quick_preview_ready").catch(() => {});
  };
  useEffect(() => {
    if (!id) return;
    readySent.current = false;
    invokeChecked("get_quick_preview", { id }, PreviewContentSchema)
      .then(setContent)
      .catch(() => setError("This preview could not be loaded."));
  }, [id]);
  useEffect(() => {
    if (error || content?.kind === "text" || content?.kind === "color") ready();
  }, [content, error]);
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
          onLoad={ready}
          onError={() => {
            setError("This preview could not be displayed.");
            ready();
          }}
        />
      ) : null}
    </main>
  );
}
