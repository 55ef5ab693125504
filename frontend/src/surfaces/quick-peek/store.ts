// The quick preview's state: the capture loaded for its id, or the sentence that says
// why not, and "quick_preview_ready" sent once, when the picture has drawn (at once for
// text, a colour or an error).
import type { PreviewContent } from "../../records/capture";
import { stateStore, withActions } from "../stores";
import type { QuickPeekBridge } from "./bridge";

export interface QuickPeekState {
  content: PreviewContent | null;
  error: string | null;
}

export function createQuickPeekStore(bridge: QuickPeekBridge, id: string | null | undefined) {
  const store = stateStore<QuickPeekState>({ content: null, error: id ? null : "This preview is no longer available." });
  let readySent = false;

  function ready() {
    if (readySent) return;
    readySent = true;
    void bridge.ready().catch(() => {});
  }

  // The window shows at once for what needs no picture to decode.
  const drawnAlready = (s: QuickPeekState) => s.error !== null || s.content?.kind === "text" || s.content?.kind === "color";

  return withActions(store, {
    start(): () => void {
      let alive = true;
      if (id)
        bridge.get(id).then(
          (content) => alive && store.set({ content }),
          () => alive && store.set({ error: "This preview could not be loaded." }),
        );
      const off = store.subscribe(() => drawnAlready(store.state) && ready());
      if (drawnAlready(store.state)) ready();
      return () => {
        alive = false;
        off();
      };
    },
    // The picture has decoded.
    drawn: ready,
    // The picture could not be decoded: the sentence shows, and the window with it.
    failed() {
      store.set({ error: "This preview could not be displayed." });
      ready();
    },
  });
}

export type QuickPeekStore = ReturnType<typeof createQuickPeekStore>;
