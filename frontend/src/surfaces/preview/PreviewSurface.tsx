// A capture shown as a floating preview card, or pinned in a window of its own. The back
// end names the card by its window and id; this page loads it, draws it, offers its
// actions and reports when it has drawn (preview_ready), which is when the window shows.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorMessage } from "../../ipc/bridge";
import { createPreviewBridge, type PreviewAction, type PreviewBridge } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";
import type { SurfaceProps } from "../types";
import { readStorage, writeStorage } from "../../shell/storage";
import { SHARING_CONSENT_KEY, ShareConsentDialog } from "../../ui/share-link";
import {
  actionStatus,
  cardButtons,
  closesWindow,
  LIBRARY_HINT_KEY,
  LIBRARY_HINT_LIMIT,
  pinnedOpacity,
  STATUS_MS,
  swipeDirection,
  swipeDismisses,
  wheelPixels,
} from "./rules";

interface Props extends SurfaceProps {
  bridge?: PreviewBridge;
  initial?: PreviewContent;  // content a prepared window was handed with its assignment
}

const reducedMotion = () => globalThis.matchMedia?.("(prefers-reduced-motion: reduce)").matches ?? false;

export function PreviewSurface({ id, pinned = false, bridge: given, initial }: Props) {
  const bridge = useMemo(() => given ?? createPreviewBridge(), [given]);
  const [content, setContent] = useState<PreviewContent | null>(initial && initial.id === id ? initial : null);
  const [error, setError] = useState<string | null>(id ? null : "This screenshot is no longer available.");
  const [status, setStatus] = useState<string | null>(null);
  const [hint, setHint] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [hovered, setHovered] = useState<boolean | null>(null);
  const [webHover, setWebHover] = useState(false);
  const [dragging, setDragging] = useState(false);
  const [leaving, setLeaving] = useState(false);
  const [entered, setEntered] = useState(false);
  const [folder, setFolder] = useState<string | null>(null);
  const [offset, setOffset] = useState(0);
  const [opacity, setOpacity] = useState(1);
  const [askingShare, setAskingShare] = useState(false);
  const [sharing, setSharing] = useState(false);
  const shareRequest = useRef(0);
  const readySent = useRef(false);
  const press = useRef<{ x: number; y: number; mode: "undecided" | "drag" | "follow" } | null>(null);

  // Load: listen for updates first, then ask; an update that came first wins.
  useEffect(() => {
    if (!id) return;
    let updated = false;
    let alive = true;
    const offs: Array<() => void> = [];
    void bridge.subscribeCapture((next) => {
      if (next.id !== id) return;
      updated = true;
      setContent(next);
    }).then((off) => offs.push(off));
    if (!initial || initial.id !== id) {
      bridge
        .get(id)
        .then((loaded) => {
          if (alive && !updated) setContent(loaded);
        })
        .catch((e) => alive && setError(errorMessage(e)));
    }
    bridge
      .notice(id)
      .then((notice) => alive && notice && setStatus(notice))
      .catch(() => {});
    return () => {
      alive = false;
      offs.forEach((off) => off());
    };
  }, [bridge, id]);

  useEffect(() => {
    const offs: Array<Promise<() => void>> = [
      bridge.subscribeHover(setHovered).catch(() => () => {}),
      bridge.subscribe(setDragging),
      bridge.subscribeLeave(() => setLeaving(true)),
    ];
    bridge.saveFolder().then(setFolder).catch(() => {});
    return () => offs.forEach((off) => void off.then((f) => f()));
  }, [bridge]);

  // The first paint: once the picture has decoded (at once for text and colour, and
  // when an error shows).
  const painted = useCallback(() => {
    if (readySent.current) return;
    readySent.current = true;
    void bridge.ready().catch(() => {});
    setEntered(true);
    void bridge.entering().catch((e) => console.warn("Could not make room for the preview", e));
  }, [bridge]);
  useEffect(() => {
    if (error || (content && (content.kind === "text" || content.kind === "color"))) painted();
  }, [content, error, painted]);

  // The library hint: three showings per installation, counted in local storage.
  useEffect(() => {
    if (!entered || pinned || !content || content.kind === "bookmark") return;
    const shown = readStorage(LIBRARY_HINT_KEY);
    if (shown === null && globalThis.localStorage === undefined) return;
    const count = Number(shown ?? "0");
    if (!Number.isFinite(count) || count >= LIBRARY_HINT_LIMIT) return;
    writeStorage(LIBRARY_HINT_KEY, String(count + 1));
    setHint("Kept in your library");
    const timer = setTimeout(() => setHint(null), 2500);
    return () => clearTimeout(timer);
  }, [entered]);

  useEffect(() => {
    if (!status) return;
    const timer = setTimeout(() => setStatus(null), STATUS_MS);
    return () => clearTimeout(timer);
  }, [status]);

  const run = useCallback(
    async (action: PreviewAction) => {
      if (!id || busy) return;
      setBusy(true);
      setError(null);
      if (action === "dismiss" && !pinned) setLeaving(true);
      try {
        const saved = await bridge.action(id, action);
        const said = actionStatus(content, action, saved, folder);
        if (said) setStatus(said);
        if (closesWindow(content, action)) return;  // the window goes away: stay locked
      } catch (e) {
        setLeaving(false);
        setError(errorMessage(e));
      }
      setBusy(false);
    },
    [bridge, id, busy, pinned, content, folder],
  );

  // "Copy share link": the consent question once, then the link; only the newest
  // request's outcome is shown.
  const makeLink = useCallback(async () => {
    if (!id) return;
    const request = ++shareRequest.current;
    setSharing(true);
    setError(null);
    try {
      const copied = await bridge.share(id);
      if (request === shareRequest.current)
        setStatus(copied ? "Link copied" : "Link created. Copy it from Library → Shared.");
    } catch (e) {
      if (request === shareRequest.current) setError(errorMessage(e));
    } finally {
      if (request === shareRequest.current) setSharing(false);
    }
  }, [bridge, id]);
  const shareCard = () => {
    if (readStorage(SHARING_CONSENT_KEY) === "1") void makeLink();
    else setAskingShare(true);
  };

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if (askingShare) return;  // the question handles its own Escape
      if (event.key === "Escape") void run("dismiss");
      else if (pinned && event.key === " " && !event.repeat && !event.metaKey && !event.ctrlKey && !event.altKey)
        if (content && (content.kind === "image" || content.kind === "text") && (hovered ?? webHover)) void run("edit");
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [run, pinned, content, hovered, webHover, askingShare]);

  // Swipe right to dismiss; a move left, up or down starts a drag-out of the image.
  const onPointerDown = (event: PointerEvent) => {
    if (pinned) {
      const target = event.currentTarget as HTMLElement;
      const box = target.getBoundingClientRect();
      const edge = 12;
      const inside =
        event.clientX > box.left + edge && event.clientX < box.right - edge &&
        event.clientY > box.top + edge && event.clientY < box.bottom - edge;
      if (event.button === 0 && inside && !(event.target as HTMLElement).closest("button"))
        void bridge.startDragging().catch(() => {});
      return;
    }
    if (event.button !== 0 || !content || busy || sharing || askingShare || (event.target as HTMLElement).closest("button")) return;
    press.current = { x: event.clientX, y: event.clientY, mode: "undecided" };
    (event.currentTarget as HTMLElement).setPointerCapture?.(event.pointerId);
  };
  const onPointerMove = (event: PointerEvent) => {
    const p = press.current;
    if (!p) return;
    const dx = event.clientX - p.x;
    const dy = event.clientY - p.y;
    if (p.mode === "undecided") {
      p.mode = swipeDirection(dx, dy);
      if (p.mode === "drag") {
        press.current = null;
        (event.currentTarget as HTMLElement).releasePointerCapture?.(event.pointerId);
        if (content?.kind === "image") void run("drag");
        return;
      }
    }
    if (p.mode === "follow") setOffset(Math.max(0, dx));
  };
  const onPointerUp = () => {
    const p = press.current;
    press.current = null;
    if (!p || p.mode !== "follow") return;
    if (swipeDismisses(offset)) {
      setOffset(Math.max(offset, 240));
      void run("dismiss");
    } else {
      setOffset(0);
    }
  };

  // Pinned: horizontal wheel resizes (one call in flight), vertical changes opacity.
  const resizing = useRef({ pending: 0, inFlight: false });
  const onWheel = (event: WheelEvent) => {
    if (!pinned || !id || event.ctrlKey) return;
    event.preventDefault();
    const dx = wheelPixels(event.deltaX, event.deltaMode, window.innerWidth);
    const dy = wheelPixels(event.deltaY, event.deltaMode, window.innerWidth);
    if (Math.abs(dx) > Math.abs(dy)) {
      const r = resizing.current;
      r.pending += dx;
      if (r.inFlight) return;
      const send = () => {
        const delta = r.pending;
        r.pending = 0;
        r.inFlight = true;
        bridge
          .resizePin(id, delta)
          .catch((e) => setError(errorMessage(e)))
          .finally(() => {
            r.inFlight = false;
            if (r.pending !== 0) requestAnimationFrame(send);
          });
      };
      requestAnimationFrame(send);
    } else if (dy !== 0) {
      setOpacity((o) => pinnedOpacity(o, dy));
    }
  };

  const showBar = pinned || (hovered ?? webHover) || !!error;
  const buttons = cardButtons(content, pinned, folder, true);
  const locked = busy || sharing || askingShare;
  const motion = !reducedMotion();
  const cardStyle = pinned
    ? { opacity }
    : {
        transform: `translateX(${entered ? offset : 260}px)`,
        transition: !motion || press.current ? "none" : "transform 480ms cubic-bezier(0.16, 1, 0.3, 1), opacity 180ms ease-out",
        opacity: leaving ? 0 : 1,
      };
  useEffect(() => {
    if (leaving && !pinned) setOffset(240);
  }, [leaving]);

  return (
    <main
      class={`tm-ui tm-preview ${pinned ? "tm-preview-pinned" : ""}`}
      data-testid="preview-card"
      data-leaving={leaving ? "true" : undefined}
      onMouseEnter={() => setWebHover(true)}
      onMouseLeave={() => setWebHover(false)}
    >
      <section
        class="tm-preview-card"
        style={cardStyle}
        aria-label={content?.kind === "text" ? "Text preview" : content?.kind === "color" ? "Color preview" : content?.kind === "bookmark" ? "Bookmark preview" : pinned ? "Pinned screenshot" : "Screenshot preview"}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onWheel={onWheel}
        onDblClick={(e) => {
          if (!(e.target as HTMLElement).closest("button") && content && (content.kind === "image" || content.kind === "text") && !dragging)
            void run("edit");
        }}
      >
        {error ? <p role="alert" class="tm-preview-error">{error}</p> : null}
        <CardBody content={content} onPainted={painted} onFailed={(m) => { setError(m); painted(); }} />
        {!error && !askingShare && sharing ? <p role="status" class="tm-preview-status">Creating link…</p> : null}
        {!error && !askingShare && !sharing && (status || hint) ? <p class="tm-preview-status">{status ?? hint}</p> : null}
        {showBar && !dragging ? (
          <nav class="tm-preview-actions" aria-label="Screenshot actions">
            {buttons.map((b) => (
              <button
                type="button"
                title={b.label}
                disabled={locked || (!content && b.action !== "dismiss")}
                onClick={() => (b.action === "share" ? shareCard() : void run(b.action))}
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
              onCancel={() => setAskingShare(false)}
              onConfirm={(dontAsk) => {
                if (dontAsk) writeStorage(SHARING_CONSENT_KEY, "1");
                setAskingShare(false);
                void makeLink();
              }}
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
