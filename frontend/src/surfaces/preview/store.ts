// A preview card's state: its content (an update that arrives before the load wins),
// the back end's pointer, hover and drag events, the first paint ("preview_ready"), the
// card's actions one at a time with the sentence each leaves for 2 s, the share link
// behind its one-time question, the swipe that dismisses, the pinned card's resizing and
// opacity, and the library hint shown on the first three cards.
import { errorMessage } from "../../ipc/bridge";
import type { PreviewAction, PreviewBridge } from "../../ipc/preview";
import type { PreviewContent } from "../../records/capture";
import { readStorage, writeStorage } from "../../shell/storage";
import { SHARING_CONSENT_KEY } from "../../ui/share-link";
import { stateStore, withActions } from "../stores";
import {
  actionStatus,
  closesWindow,
  LIBRARY_HINT_KEY,
  LIBRARY_HINT_LIMIT,
  pinnedOpacity,
  STATUS_MS,
  swipeDirection,
  swipeDismisses,
} from "./rules";

export interface PreviewState {
  content: PreviewContent | null;
  error: string | null;
  status: string | null; // an action's sentence, for 2 s
  hint: string | null; // "Kept in your library", for 2.5 s
  busy: boolean; // an action runs
  hovered: boolean | null; // the back end's hover, null until it says
  webHover: boolean; // the page's own hover, where the back end says nothing
  dragging: boolean;
  leaving: boolean;
  entered: boolean; // slid in after its first paint
  folder: string | null; // the save folder's name
  offset: number; // the swipe's distance to the right, CSS pixels
  opacity: number; // the pinned card's
  askingShare: boolean;
  sharing: boolean;
}

export interface PreviewOptions {
  id: string | null | undefined;
  pinned: boolean;
  initial?: PreviewContent; // content a prepared window was handed with its assignment
}

const HINT_MS = 2500;
const LEAVE_PX = 240;

export function createPreviewStore(bridge: PreviewBridge, { id, pinned, initial }: PreviewOptions) {
  const store = stateStore<PreviewState>({
    content: initial && initial.id === id ? initial : null,
    error: id ? null : "This screenshot is no longer available.",
    status: null,
    hint: null,
    busy: false,
    hovered: null,
    webHover: false,
    dragging: false,
    leaving: false,
    entered: false,
    folder: null,
    offset: 0,
    opacity: 1,
    askingShare: false,
    sharing: false,
  });
  const timers = { status: undefined as ReturnType<typeof setTimeout> | undefined, hint: undefined as ReturnType<typeof setTimeout> | undefined };
  let readySent = false;
  let shareRequest = 0;
  let press: { x: number; y: number; mode: "undecided" | "drag" | "follow" } | null = null;
  const resizing = { pending: 0, inFlight: false };

  function say(status: string | null) {
    clearTimeout(timers.status);
    store.set({ status });
    if (status) timers.status = setTimeout(() => store.set({ status: null }), STATUS_MS);
  }

  function leave(leaving: boolean) {
    store.set(leaving && !pinned ? { leaving, offset: LEAVE_PX } : { leaving });
  }

  // The library hint: three showings per installation, counted in local storage.
  function hint() {
    const { content } = store.state;
    if (pinned || !content || content.kind === "bookmark") return;
    const shown = readStorage(LIBRARY_HINT_KEY);
    if (shown === null && globalThis.localStorage === undefined) return;
    const count = Number(shown ?? "0");
    if (!Number.isFinite(count) || count >= LIBRARY_HINT_LIMIT) return;
    writeStorage(LIBRARY_HINT_KEY, String(count + 1));
    store.set({ hint: "Kept in your library" });
    timers.hint = setTimeout(() => store.set({ hint: null }), HINT_MS);
  }

  // The first paint: once the picture has decoded (at once for text and colour, and
  // when an error shows).
  function painted() {
    if (readySent) return;
    readySent = true;
    void bridge.ready().catch(() => {});
    store.set({ entered: true });
    void bridge.entering().catch((e) => console.warn("Could not make room for the preview", e));
    hint();
  }
  const paintsAtOnce = () => {
    const { error, content } = store.state;
    return !!error || content?.kind === "text" || content?.kind === "color";
  };
  const show = (patch: Partial<PreviewState>) => {
    store.set(patch);
    if (paintsAtOnce()) painted();
  };

  async function makeLink() {
    if (!id) return;
    const request = ++shareRequest;
    store.set({ sharing: true, error: null });
    try {
      const copied = await bridge.share(id);
      if (request === shareRequest) say(copied ? "Link copied" : "Link created. Copy it from Library → Shared.");
    } catch (e) {
      if (request === shareRequest) store.set({ error: errorMessage(e) });
    } finally {
      if (request === shareRequest) store.set({ sharing: false });
    }
  }

  function sendResize() {
    const delta = resizing.pending;
    resizing.pending = 0;
    resizing.inFlight = true;
    bridge
      .resizePin(id!, delta)
      .catch((e) => store.set({ error: errorMessage(e) }))
      .finally(() => {
        resizing.inFlight = false;
        if (resizing.pending !== 0) requestAnimationFrame(sendResize);
      });
  }

  const self = withActions(store, {
    pinned,
    start(): () => void {
      let alive = true;
      const offs: Promise<() => void>[] = [];
      if (id) {
        let updated = false;
        offs.push(
          bridge.subscribeCapture((next) => {
            if (next.id !== id) return;
            updated = true;
            applyEvent(self, "preview-updated", next);
          }),
        );
        if (!initial || initial.id !== id)
          bridge.get(id).then(
            (loaded) => alive && !updated && show({ content: loaded }),
            (e) => alive && show({ error: errorMessage(e) }),
          );
        bridge.notice(id).then(
          (notice) => alive && notice && say(notice),
          () => {},
        );
      }
      offs.push(
        bridge.subscribeHover((hovered) => applyEvent(self, "preview-hovered", hovered)).catch(() => () => {}),
        bridge.subscribe((dragging) => applyEvent(self, "preview-dragging", dragging)),
        bridge.subscribeLeave(() => applyEvent(self, "preview-leave", null)),
      );
      bridge.saveFolder().then(
        (folder) => alive && store.set({ folder }),
        () => {},
      );
      if (paintsAtOnce()) painted();
      return () => {
        alive = false;
        clearTimeout(timers.status);
        clearTimeout(timers.hint);
        offs.forEach((off) => void off.then((f) => f()));
      };
    },
    painted,
    failed(message: string) {
      store.set({ error: message });
      painted();
    },
    received(patch: Partial<Pick<PreviewState, "content" | "hovered" | "dragging">>) {
      show(patch);
    },
    leave: () => leave(true),
    setWebHover: (webHover: boolean) => store.set({ webHover }),
    // Whether the pointer is on the card: the back end's word where it has one.
    hovered: () => store.state.hovered ?? store.state.webHover,
    async run(action: PreviewAction) {
      const { busy, content, folder } = store.state;
      if (!id || busy) return;
      store.set({ busy: true, error: null });
      if (action === "dismiss" && !pinned) leave(true);
      try {
        const saved = await bridge.action(id, action);
        const said = actionStatus(content, action, saved, folder);
        if (said) say(said);
        if (closesWindow(content, action)) return; // the window goes away: stay locked
      } catch (e) {
        leave(false);
        store.set({ error: errorMessage(e) });
      }
      store.set({ busy: false });
    },
    // "Copy share link": the consent question once, then the link; only the newest
    // request's outcome is shown.
    share() {
      if (readStorage(SHARING_CONSENT_KEY) === "1") void makeLink();
      else store.set({ askingShare: true });
    },
    answerShare(create: boolean, dontAsk = false) {
      if (create && dontAsk) writeStorage(SHARING_CONSENT_KEY, "1");
      store.set({ askingShare: false });
      if (create) void makeLink();
    },
    drag() {
      void bridge.startDragging().catch(() => {});
    },
    // Swipe right to dismiss; a move left, up or down starts a drag-out of the image.
    // Answers whether the press was taken (the page then captures the pointer).
    press(x: number, y: number): boolean {
      const { content, busy, sharing, askingShare } = store.state;
      if (!content || busy || sharing || askingShare) return false;
      press = { x, y, mode: "undecided" };
      return true;
    },
    // Answers "drag" when the press became a drag-out (the page then lets the pointer go).
    movePress(x: number, y: number): "drag" | null {
      const p = press;
      if (!p) return null;
      const dx = x - p.x;
      if (p.mode === "undecided") {
        p.mode = swipeDirection(dx, y - p.y);
        if (p.mode === "drag") {
          press = null;
          if (store.state.content?.kind === "image") void self.run("drag");
          return "drag";
        }
      }
      if (p.mode === "follow") store.set({ offset: Math.max(0, dx) });
      return null;
    },
    pressing: () => press !== null,
    releasePress() {
      const p = press;
      press = null;
      if (!p || p.mode !== "follow") return;
      const { offset } = store.state;
      if (swipeDismisses(offset)) {
        store.set({ offset: Math.max(offset, LEAVE_PX) });
        void self.run("dismiss");
      } else {
        store.set({ offset: 0 });
      }
    },
    // Pinned: horizontal wheel resizes (one call in flight), vertical changes opacity.
    wheel(dx: number, dy: number) {
      if (!pinned || !id) return;
      if (Math.abs(dx) > Math.abs(dy)) {
        resizing.pending += dx;
        if (!resizing.inFlight) requestAnimationFrame(sendResize);
      } else if (dy !== 0) {
        store.set({ opacity: pinnedOpacity(store.state.opacity, dy) });
      }
    },
  });
  return self;
}

export type PreviewStore = ReturnType<typeof createPreviewStore>;

// The back end's events for this card's window.
export function applyEvent(store: PreviewStore, name: string, payload: unknown): void {
  if (name === "preview-updated") store.received({ content: payload as PreviewContent });
  else if (name === "preview-hovered") store.received({ hovered: payload as boolean });
  else if (name === "preview-dragging") store.received({ dragging: payload as boolean });
  else if (name === "preview-leave") store.leave();
}

// A hidden preview window loaded ahead: it announces itself, then takes the first card
// the back end assigns to it.
export function createPreparedPreviewStore(bridge: PreviewBridge) {
  const store = stateStore<{ assigned: { id: string; content?: PreviewContent } | null }>({ assigned: null });
  return withActions(store, {
    start(): () => void {
      let off: (() => void) | undefined;
      bridge
        .subscribeAssignment((id, content) => {
          if (store.state.assigned) return; // only the first assignment counts
          store.set({ assigned: { id, content } });
        })
        .then((remove) => {
          off = remove;
          return bridge.prepared();
        })
        .catch((e) => console.warn("Thumbnail preparation unavailable", e));
      return () => off?.();
    },
  });
}
