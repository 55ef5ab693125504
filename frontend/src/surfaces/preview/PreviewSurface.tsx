// A capture shown as a floating preview card, or pinned in a window of its own. The back
// end names the card by its window and id; the store (store.ts) loads it, runs its
// actions and reports when it has drawn (preview_ready), which is when the window shows.
// This page draws the card and forwards input.
import { useEffect, useMemo } from "preact/hooks";
import { createPreviewBridge, type PreviewBridge } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";
import type { SurfaceProps } from "../types";
import { ShareConsentDialog } from "../../ui/share-link";
import { useStarted, useStoreChanges } from "../stores";
import { cardButtons, wheelPixels } from "./rules";
import { createPreviewStore } from "./store";

interface Props extends SurfaceProps {
  bridge?: PreviewBridge;
  initial?: PreviewContent; // content a prepared window was handed with its assignment
}

const reducedMotion = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

export function PreviewSurface({ id, pinned = false, bridge: given, initial }: Props) {
  const store = useMemo(
    () => createPreviewStore(given ?? createPreviewBridge(), { id, pinned, initial }),
    [given, id, pinned],
  );
  useStarted(store);
  useStoreChanges(store);
  const { content, error, status, hint, busy, dragging, leaving, entered, folder, offset, opacity, askingShare, sharing } = store.state;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const s = store.state;
      if (s.askingShare) return; // the question handles its own Escape
      if (event.key === "Escape") void store.run("dismiss");
      else if (pinned && event.key === " " && !event.repeat && !event.metaKey && !event.ctrlKey && !event.altKey)
        if (s.content && (s.content.kind === "image" || s.content.kind === "text") && store.hovered()) void store.run("edit");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store, pinned]);

  const onPointerDown = (event: PointerEvent) => {
    const onButton = !!(event.target as HTMLElement).closest("button");
    if (pinned) {
      const box = (event.currentTarget as HTMLElement).getBoundingClientRect();
      const edge = 12;
      const inside =
        event.clientX > box.left + edge && event.clientX < box.right - edge &&
        event.clientY > box.top + edge && event.clientY < box.bottom - edge;
      if (event.button === 0 && inside && !onButton) store.drag();
      return;
    }
    if (event.button !== 0 || onButton || !store.press(event.clientX, event.clientY)) return;
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    if (store.movePress(event.clientX, event.clientY) === "drag")
      (event.currentTarget as HTMLElement).releasePointerCapture?.(event.pointerId);
  };
  const onWheel = (event: WheelEvent) => {
    if (!pinned || !id || event.ctrlKey) return;
    event.preventDefault();
    store.wheel(
      wheelPixels(event.deltaX, event.deltaMode, window.innerWidth),
      wheelPixels(event.deltaY, event.deltaMode, window.innerWidth),
    );
  };

  const showBar = pinned || store.hovered() || !!error;
  const buttons = cardButtons(content, pinned, folder, true);
  const locked = busy || sharing || askingShare;
  const motion = !reducedMotion();
  const cardStyle = pinned
    ? { opacity }
    : {
        transform: `translateX(${entered ? offset : 260}px)`,
        transition: !motion || store.pressing() ? "none" : "transform 480ms cubic-bezier(0.16, 1, 0.3, 1), opacity 180ms ease-out",
        opacity: leaving ? 0 : 1,
      };
  return (
    <main
      class={`tm-ui tm-preview ${pinned ? "tm-preview-pinned" : ""}`}
      data-testid="preview-card"
      data-leaving={leaving ? "true" : undefined}
      onMouseEnter={() => store.setWebHover(true)}
      onMouseLeave={() => store.setWebHover(false)}
    >
      <section
        class="tm-preview-card"
        style={cardStyle}
        aria-label={content?.kind === "text" ? "Text preview" : content?.kind === "color" ? "Color preview" : content?.kind === "bookmark" ? "Bookmark preview" : pinned ? "Pinned screenshot" : "Screenshot preview"}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={store.releasePress}
        onWheel={onWheel}
        onDblClick={(e) => {
          if (!(e.target as HTMLElement).closest("button") && content && (content.kind === "image" || content.kind === "text") && !dragging)
            void store.run("edit");
        }}
      >
        {error ? <p role="alert" class="tm-preview-error">{error}</p> : null}
        <CardBody content={content} onPainted={store.painted} onFailed={store.failed} />
        {!error && !askingShare && sharing ? <p role="status" class="tm-preview-status">Creating link…</p> : null}
        {!error && !askingShare && !sharing && (status || hint) ? <p class="tm-preview-status">{status ?? hint}</p> : null}
        {showBar && !dragging ? (
          <nav class="tm-preview-actions" aria-label="Screenshot actions">
            {buttons.map((b) => (
              <button
                type="button"
                title={b.label}
                disabled={locked || (!content && b.action !== "dismiss")}
                onClick={() => (b.action === "share" ? store.share() : void store.run(b.action))}
              >
                {b.label}
              </button>
            ))}
          </nav>
        ) : null}
        {askingShare && content ? (
          <div onPointerDown={(e) => e.stopPropagation()} onDblClick={(e) => e.stopPropagation()}>
            <ShareConsentDialog
              kind={content.kind === "text" ? "text" : "image"}
              onCancel={() => store.answerShare(false)}
              onConfirm={(dontAsk) => store.answerShare(true, dontAsk)}
            />
          </div>
        ) : null}
      </section>
    </main>
  );
}

function CardBody({
  content,
  onPainted,
  onFailed,
}: {
  content: PreviewContent | null;
  onPainted: () => void;
  onFailed: (message: string) => void;
}) {
  if (!content)
    return (
      <div role="status" class="tm-preview-loading">
        Loading screenshot…
      </div>
    );
  if (content.kind === "text") return <p class="tm-preview-text">{content.text}</p>;
  if (content.kind === "color")
    return (
      <div class="tm-preview-color" style={{ background: content.hex }}>
        <span>{content.hex}</span>
        <span>{`RGB ${content.rgb.r}, ${content.rgb.g}, ${content.rgb.b}`}</span>
      </div>
    );
  return (
    <img
      class="tm-preview-image"
      src={content.data_url}
      alt={content.kind === "bookmark" ? content.title || "Bookmarked page" : "Captured screenshot"}
      draggable={false}
      onLoad={onPainted}
      onError={() => onFailed("The screenshot preview could not be displayed.")}
    />
  );
}
