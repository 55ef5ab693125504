// Beautify in the editor: the panel's preview of a background, padding and corners on
// the picture, its settings applied to the document in one undoable step, and the
// background removed again.
import type { Geometry } from "../geometry/geometry";
import type { Annotation, EditorDocument } from "../model";
import type { Tool } from "../tools";
import type { EditorState, StoreDeps } from "../state";
import { frame, leavesAsIs, storedSettings, storeSettings, unframe, type BeautifySettings } from "./frame";

interface BeautifyParts {
  get(): EditorState;
  set(next: EditorState): void;
  commit(next: EditorDocument, key?: string | null, extra?: Partial<EditorState>): void;
  geometry: Geometry;
  deps: StoreDeps;
}

export function createBeautifyActions({ get: state, set, commit, geometry: g, deps }: BeautifyParts) {
  const move = (a: Annotation, dx: number, dy: number) => g.translate(a, dx, dy);
  const PREVIEW_SIDE = 2560;

  function beautifyPreview(settings: BeautifySettings): EditorDocument {
    const base = unframe(state().document, move);
    const { width, height } = base.shot!.pixelSize;
    return frame(base, settings, (shot, st) => {
      const longer = Math.max(width, height) * (1 + (2 * st.padding) / 100) + 60;
      return deps.framePicture!(shot, st, Math.min(1, PREVIEW_SIDE / longer));
    }, move);
  }

  function openBeautify() {
    const s = state();
    if (!s.document.shot || s.mode || !deps.framePicture) return;
    const settings = (s.document.shot.framing?.settings as BeautifySettings | undefined) ?? storedSettings(deps.storage ?? null);
    set({
      ...s,
      mode: "beautify",
      interaction: null,
      textEdit: null,
      selectedId: null,
      zoom: "fit",
      beautify: { settings, preview: beautifyPreview(settings) },
      status: { text: "Pick a background, padding and corners. Enter applies, Esc cancels.", error: false },
    });
  }

  function changeBeautify(settings: BeautifySettings) {
    if (state().mode !== "beautify") return;
    set({ ...state(), beautify: { settings, preview: beautifyPreview(settings) } });
  }

  const closeBeautify = (extra: Partial<EditorState> = {}) => set({ ...state(), mode: null, beautify: null, ...extra });

  const sameSettings = (a: unknown, b: unknown) => JSON.stringify(a) === JSON.stringify(b);

  // Applies settings to the document in one step; returns the message shown.
  function applyBeautify(settings: BeautifySettings): string | null {
    const s = state();
    const shot = s.document.shot;
    if (!shot || s.interaction || !deps.framePicture) return null;
    const framing = shot.framing;
    if (framing && sameSettings(framing.settings, settings)) {
      closeBeautify();
      return null;
    }
    storeSettings(deps.storage ?? null, settings);
    const base = unframe(s.document, move);
    const { width, height } = base.shot!.pixelSize;
    const after = { selectedId: null, selection: null, tool: "select" as Tool, mode: null, beautify: null };
    if (leavesAsIs(width, height, settings)) {
      if (!framing) {
        const text = "Nothing to apply: these settings leave the picture as it is.";
        closeBeautify({ status: { text, error: false } });
        return text;
      }
      const text = "Background removed. Undo brings it back.";
      commit(base, null, { ...after, status: { text, error: false } });
      return text;
    }
    const framed = frame(base, settings, (b, st) => deps.framePicture!(b, st, 1), move);
    const text = framing ? "Background changed. Undo brings the previous one back." : "Background added. You can change it later, even after closing the editor.";
    commit(framed, null, { ...after, status: { text, error: false } });
    return text;
  }

  function removeBeautify() {
    if (!state().document.shot?.framing) return;
    commit(unframe(state().document, move), null, {
      mode: null,
      beautify: null,
      selectedId: null,
      selection: null,
      status: { text: "Background removed. Undo brings it back.", error: false },
    });
  }

  return { openBeautify, changeBeautify, closeBeautify, applyBeautify, removeBeautify };
}
