// The captured-text editor's state: the text as the user sees it, mirrored to the back
// end (and so to the card) as it changes through the update queue (updates.ts), and the
// actions Copy, Save, Close and Discard, one at a time. Copy, save and close first wait
// until the text on screen has reached the back end.
import { errorMessage } from "../../ipc/bridge";
import { TextCaptureSchema } from "../../records/capture";
import { stateStore, withActions } from "../stores";
import type { TextEditorBridge } from "./bridge";
import { createUpdateQueue, type UpdateQueue } from "./updates";

export interface TextEditorState {
  captureId: string | null;
  value: string;
  loaded: boolean;
  error: string | null;
  status: string | null;
}

export type TextAction = "copy" | "save" | "close" | "discard";

const saveFailed = (failure: unknown) => `Could not save text changes. ${errorMessage(failure, "Please try again.")}`;

export function createTextEditorStore(bridge: TextEditorBridge) {
  const store = stateStore<TextEditorState>({ captureId: null, value: "", loaded: false, error: null, status: null });
  let queue: UpdateQueue | null = null;
  let running = false;
  // A share link being made or its question open: no other action starts meanwhile.
  let sharing = false;

  async function load(alive: () => boolean) {
    try {
      const snapshot = TextCaptureSchema.read(await bridge.get(), "get_text_capture");
      if (!alive()) return;
      queue = createUpdateQueue((t, r) => bridge.update(t, r), snapshot.revision, (failure) => {
        if (failure) store.set({ error: saveFailed(failure) });
      });
      store.set({ captureId: snapshot.id, value: snapshot.text, loaded: true });
    } catch (e) {
      if (alive()) store.set({ error: errorMessage(e) });
    }
  }

  // The text on screen has reached the back end (sent again after a failure).
  async function flushed(): Promise<boolean> {
    const q = queue;
    if (!q) return false;
    if (q.failure()) q.push(store.state.value);
    await q.idle();
    const failure = q.failure();
    if (failure) {
      store.set({ error: saveFailed(failure) });
      return false;
    }
    return true;
  }

  const self = withActions(store, {
    links: bridge.links,
    start(): () => void {
      let alive = true;
      void load(() => alive);
      const off = bridge.on("text-editor-close-requested", () => applyEvent(self, "text-editor-close-requested"));
      return () => {
        alive = false;
        off();
      };
    },
    input(value: string) {
      store.set({ value, status: null });
      queue?.push(value);
    },
    setSharing(busy: boolean) {
      sharing = busy;
    },
    async run(action: TextAction) {
      if (running || sharing) return;
      if ((action === "copy" || action === "save") && !store.state.loaded) return;
      running = true;
      try {
        if (action !== "discard" && !(await flushed())) return;
        store.set({ error: null });
        if (action === "copy") {
          await bridge.copy();
          store.set({ status: "Copied" });
        } else if (action === "save") {
          const path = await bridge.save();
          store.set({ status: `Saved to ${String(path)}` });
        } else if (action === "close") {
          await bridge.close();
        } else {
          await bridge.discard();
        }
      } catch (e) {
        store.set({ error: errorMessage(e) });
      } finally {
        running = false;
      }
    },
    // What "Copy Share Link" makes: a link of the text as it is now.
    shareable(): (() => Promise<unknown>) | null {
      const { captureId, value } = store.state;
      if (!captureId || !value.trim()) return null;
      return () => bridge.share(value, captureId);
    },
  });
  return self;
}

export type TextEditorStore = ReturnType<typeof createTextEditorStore>;

// The back end's events for this window.
export function applyEvent(store: TextEditorStore, name: string): void {
  if (name === "text-editor-close-requested") void store.run("close");
}
