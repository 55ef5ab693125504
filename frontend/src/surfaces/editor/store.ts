// The editor page's store: one per page, made by createEditorStore(bridge). Every change
// is a new state computed from the current one (so a late asynchronous result lands on
// the state of its moment); back-end events go through applyEvent.
import {
  beginGesture,
  breakCoalescing,
  canRedo,
  canUndo,
  documentsEqual,
  emptyHistory,
  endGesture,
  perform,
  redo as redoStep,
  undo as undoStep,
  type PageHistory,
} from "./history";
import type { Annotation, EditorDocument, Point, Rect } from "./model";
import {
  createFromDrag,
  createNumber,
  createOnTarget,
  placeText,
  textAt,
  cropDocument,
  nudgeStep,
  type Tool,
} from "./tools";
import { handleAt, reshape } from "./canvas/handles";
import { readStyles, rememberStyle, withStyle } from "./styles";
import { createAppearance } from "./canvas/appear";
import type { EditorBridge } from "./bridge";
import { createBeautifyActions } from "./beautify/actions";
import { initialState, type EditorState, type StoreDeps } from "./state";

export { initialState } from "./state";
export type { EditorState, Interaction, Status, StoreDeps, Target } from "./state";
import { createLifecycle, type Lifecycle } from "./lifecycle";

const STAY_ACTIVE: readonly Tool[] = ["draw", "number"];

export function createEditorStore(bridge: EditorBridge, deps: StoreDeps) {
  let state = initialState();
  const listeners = new Set<(s: EditorState) => void>();
  const now = deps.now ?? (() => Date.now());
  const g = deps.geometry;

  const set = (next: EditorState) => {
    if (next === state) return;
    state = next;
    listeners.forEach((l) => l(state));
  };
  const update = (change: (s: EditorState) => EditorState) => set(change(state));

  const storage = deps.storage ?? null;
  // Annotations a voice request added fade in, unless the system asks for less motion.
  const appearance = createAppearance(
    () => typeof matchMedia === "function" && matchMedia("(prefers-reduced-motion: reduce)").matches,
  );
  const styled = (a: Annotation) => withStyle(a, readStyles(storage));

  const selected = (s: EditorState = state) => s.document.annotations.find((a) => a.id === s.selectedId) ?? null;
  const imageSize = () => state.document.shot?.pixelSize ?? { width: 0, height: 0 };

  // A document change as one history step (joined to the open step with the same key).
  function commit(next: EditorDocument, key: string | null = null, extra: Partial<EditorState> = {}) {
    const before = state.document;
    const history = perform(state.history, before, next, key, now());
    set({ ...state, ...extra, document: next, history });
    if (!documentsEqual(before, next)) lifecycle.documentChanged();
  }

  // Replaces the document without a history step (a new capture or file): history empty.
  function replaceDocument(doc: EditorDocument, extra: Partial<EditorState> = {}) {
    set({
      ...state,
      ...extra,
      document: doc,
      history: emptyHistory(),
      tool: "select",
      selectedId: null,
      selection: null,
      interaction: null,
      textEdit: null,
      mode: null,
      crop: null,
    });
  }

  const withAnnotations = (list: readonly Annotation[]): EditorDocument => ({ ...state.document, annotations: list });
  const replaceOne = (a: Annotation) => withAnnotations(state.document.annotations.map((x) => (x.id === a.id ? a : x)));

  // ---- pointer -------------------------------------------------------------------------

  function pointerDown(p: Point, scale: number, clickCount = 1) {
    const s = state;
    if (!s.document.shot || s.mode) return;
    // A press anywhere outside the text field commits what it holds.
    if (s.textEdit) return commitText();
    const history = breakCoalescing(s.history);
    if (s.tool === "select") {
      const current = selected(s);
      const handle = current ? handleAt(current, p, 11 / scale, scale, g) : null;
      if (current && handle) {
        set({ ...s, history, interaction: { kind: "move", start: p, before: current, preview: current, handle, scale } });
        return;
      }
      const hits = g.annotationsAt(s.document.annotations, p.x, p.y, 10 / scale, scale).map((i) => s.document.annotations[i]);
      if (clickCount >= 2) {
        const text = hits.find((a) => a.kind === "text");
        if (text) {
          set({ ...s, history, selectedId: text.id, textEdit: { at: { x: text.x!, y: text.y! }, editingId: text.id, scale, annotation: text } });
          return;
        }
      }
      if (!hits.length) {
        set({ ...s, history, selectedId: null });
        return;
      }
      const at = hits.findIndex((a) => a.id === s.selectedId);
      const pick = at >= 0 ? hits[(at + 1) % hits.length] : hits[0];
      set({ ...s, history, selectedId: pick.id, interaction: { kind: "move", start: p, before: pick, preview: pick, handle: null, scale } });
      return;
    }
    if (s.tool === "number") {
      const marker = styled(createNumber(s.document.annotations, p, imageSize(), scale));
      commit(withAnnotations([...s.document.annotations, marker]), null, { history, selectedId: marker.id });
      return;
    }
    if (s.tool === "text") {
      // Only the text being typed shows its handles.
      const annotation = textAt("", p, imageSize(), scale, g, styled);
      set({ ...s, history, selectedId: null, textEdit: { at: p, editingId: null, scale, annotation } });
      return;
    }
    set({ ...s, history, interaction: { kind: "create", tool: s.tool, start: p, points: [clampPoint(p)], preview: null, scale } });
  }

  const clampPoint = (p: Point) => {
    const { width, height } = imageSize();
    return { x: Math.min(width, Math.max(0, p.x)), y: Math.min(height, Math.max(0, p.y)) };
  };

  function pointerMove(p: Point) {
    const i = state.interaction;
    if (!i) return;
    if (i.kind === "create") {
      const last = i.points[i.points.length - 1];
      const q = clampPoint(p);
      const points = last && last.x === q.x && last.y === q.y ? i.points : [...i.points, q];
      const preview = createFromDrag(i.tool, i.start, q, points, i.scale);
      set({ ...state, interaction: { ...i, points, preview } });
      return;
    }
    const moved = i.handle
      ? reshape(i.before, i.handle, p, i.scale, g)
      : g.translate(i.before, p.x - i.start.x, p.y - i.start.y);
    if (g.isRenderable(moved)) set({ ...state, interaction: { ...i, preview: moved } });
  }

  function pointerUp() {
    const i = state.interaction;
    if (!i) return;
    if (i.kind === "create") {
      const made = i.preview && styled(i.preview);
      if (!made) {
        set({ ...state, interaction: null });
        return;
      }
      const tool = STAY_ACTIVE.includes(state.tool) ? state.tool : "select";
      commit(withAnnotations([...state.document.annotations, made]), null, { interaction: null, selectedId: made.id, tool });
    } else {
      commit(replaceOne(i.preview), null, { interaction: null });
      // A stroke-width handle or a corner that changed a font size is remembered for the kind.
      if (i.handle === "strokeWidth" && i.preview.stroke_width !== i.before.stroke_width)
        rememberStyle(storage, i.preview.kind, { stroke_width: i.preview.stroke_width });
      else if (i.handle && i.preview.font_size !== undefined && i.preview.font_size !== i.before.font_size)
        rememberStyle(storage, i.preview.kind, { font_size: i.preview.font_size });
    }
    lifecycle.pointerReleased();
  }

  // ---- text editor ---------------------------------------------------------------------

  // The field's text changed: the annotation being typed follows it (a new one is placed
  // again, so its box stays inside the image as it grows).
  function typeText(text: string) {
    const edit = state.textEdit;
    if (!edit || text === edit.annotation.text) return;
    const typed = { ...edit.annotation, text };
    const annotation = edit.editingId ? typed : placeText(typed, edit.at, imageSize(), edit.scale, g);
    set({ ...state, textEdit: { ...edit, annotation } });
  }

  function commitText(text: string = state.textEdit?.annotation.text ?? "") {
    const edit = state.textEdit;
    if (!edit) return;
    const trimmed = text.trim();
    if (edit.editingId) {
      const current = state.document.annotations.find((a) => a.id === edit.editingId);
      if (!current || !trimmed) return set({ ...state, textEdit: null });
      return commit(replaceOne({ ...current, text: trimmed }), null, { textEdit: null });
    }
    if (!trimmed) return set({ ...state, textEdit: null });
    const made = placeText({ ...edit.annotation, text: trimmed }, edit.at, imageSize(), edit.scale, g);
    commit(withAnnotations([...state.document.annotations, made]), null, { textEdit: null, selectedId: made.id, tool: "select" });
  }

  // ---- tools, target, keys ---------------------------------------------------------------

  function setTool(tool: Tool) {
    if (state.mode) return;
    // A tool chosen before the page has seen the button come up (the key can arrive ahead of
    // the release) keeps what the drag drew, as the release would have.
    if (state.interaction) pointerUp();
    const s = state;
    const history = breakCoalescing(s.history);
    if (s.selection && ["highlight", "blur", "hide", "number"].includes(tool)) {
      const made = createOnTarget(tool, s.selection.rect, s.document.annotations);
      if (made) {
        commit(withAnnotations([...s.document.annotations, made]), null, { history, selection: null, selectedId: made.id, tool: "select" });
        return;
      }
    }
    set({ ...s, history, tool, selection: null, interaction: null, textEdit: null });
  }

  function setTarget(rect: Rect | null, points: Point[] = []) {
    set({ ...state, selection: rect ? { rect, points } : null });
  }

  function cancelInteraction() {
    if (state.interaction || state.textEdit) set({ ...state, interaction: null, textEdit: null });
  }

  function escape() {
    const s = state;
    const selectedId = s.interaction || s.textEdit ? s.selectedId : null;
    set({ ...s, interaction: null, textEdit: null, selectedId, selection: null, tool: "select", history: breakCoalescing(s.history) });
  }

  function nudge(dx: number, dy: number, shift: boolean) {
    const step = nudgeStep(imageSize().width, shift);
    const s = state;
    if (s.selection) {
      const { width, height } = imageSize();
      const r = s.selection.rect;
      const x = Math.min(width - r.width, Math.max(0, r.x + dx * step));
      const y = Math.min(height - r.height, Math.max(0, r.y + dy * step));
      set({ ...s, selection: { ...s.selection, rect: { ...r, x, y } } });
      return;
    }
    const a = selected(s);
    if (!a) return;
    commit(replaceOne(g.translate(a, dx * step, dy * step)), `nudge:${a.id}`);
  }

  function deleteSelected() {
    if (state.selection) return set({ ...state, selection: null });
    const a = selected();
    if (!a) return;
    commit(withAnnotations(state.document.annotations.filter((x) => x.id !== a.id)), null, { selectedId: null });
  }

  function afterHistoryMove(history: PageHistory, document: EditorDocument) {
    const keep = document.annotations.some((a) => a.id === state.selectedId);
    set({ ...state, history, document, selection: null, selectedId: keep ? state.selectedId : null, interaction: null, textEdit: null });
    lifecycle.documentChanged();
  }

  function undo() {
    if (state.interaction || state.textEdit) return escape();
    const moved = undoStep(state.history, state.document, now());
    if (moved) afterHistoryMove(...moved);
  }

  function redo() {
    if (state.interaction || state.textEdit) return escape();
    const moved = redoStep(state.history, state.document, now());
    if (moved) afterHistoryMove(...moved);
  }

  // Crops to a rectangle in one step; false when the crop rule refuses it.
  function cropTo(target: Rect): boolean {
    if (!deps.cut) return false;
    let next: EditorDocument | null;
    try {
      next = cropDocument(state.document, target, g, deps.cut);
    } catch {
      set({ ...state, status: { text: "The selected region could not be cropped.", error: true } });
      return false;
    }
    if (!next) return false;
    commit(next, null, { selection: null, selectedId: null, tool: "select", mode: null, crop: null });
    return true;
  }

  // A gesture around a slider drag or similar: one step, none when nothing changed.
  function gesture<T>(run: () => T): T {
    set({ ...state, history: beginGesture(state.history, state.document) });
    const out = run();
    set({ ...state, history: endGesture(state.history, state.document, now()) });
    return out;
  }

  const { openBeautify, changeBeautify, closeBeautify, applyBeautify, removeBeautify } = createBeautifyActions({
    get: () => state,
    set,
    commit,
    geometry: g,
    deps,
  });

  const lifecycle: Lifecycle = createLifecycle(bridge, {
    get: () => state,
    set,
    replaceDocument,
    commit,
    geometry: g,
    deps,
  });

  return {
    get state() {
      return state;
    },
    subscribe(listener: (s: EditorState) => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    update,
    selected: () => selected(),
    canUndo: () => canUndo(state.history),
    canRedo: () => canRedo(state.history),
    commit,
    replaceDocument,
    pointerDown,
    pointerMove,
    pointerUp,
    typeText,
    commitText,
    setTool,
    setTarget,
    cancelInteraction,
    escape,
    nudge,
    deleteSelected,
    undo,
    redo,
    cropTo,
    gesture,
    openBeautify,
    changeBeautify,
    closeBeautify: () => closeBeautify(),
    applyBeautify,
    removeBeautify,
    lifecycle,
    bridge,
    appearance,
    // Lets annotations fade in (the request queue calls it for what a request added).
    appear(ids: readonly string[]) {
      appearance.add(ids, performance.now());
      set({ ...state }); // the page redraws frame by frame from here
    },
    applyEvent: (name: string, payload: unknown) => lifecycle.applyEvent(name, payload),
  };
}

export type EditorStore = ReturnType<typeof createEditorStore>;
