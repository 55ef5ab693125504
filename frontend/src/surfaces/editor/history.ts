// The page's undo history: snapshots of whole documents (they are immutable values),
// at most DEFAULT_LIMIT undo steps, coalescing keys so that a run of nudges or one slider
// drag is one step, and gestures that leave no step when they changed nothing.
import type { Annotation, EditorDocument } from "./model";

export const DEFAULT_LIMIT = 40;

export interface PageHistory {
  undoStack: readonly EditorDocument[];
  redoStack: readonly EditorDocument[];
  limit: number;
  openCoalescingKey: string | null;
  gestureDepth: number; // undo-stack length right after the gesture's snapshot, or -1
  lastChangeAt: number; // ms
}

export const emptyHistory = (): PageHistory => ({
  undoStack: [],
  redoStack: [],
  limit: DEFAULT_LIMIT,
  openCoalescingKey: null,
  gestureDepth: -1,
  lastChangeAt: 0,
});

function sameValue(a: unknown, b: unknown): boolean {
  if (a === b) return true;
  if (typeof a !== "object" || typeof b !== "object" || a === null || b === null) return false;
  if (Array.isArray(a) !== Array.isArray(b)) return false;
  if (Array.isArray(a)) {
    const other = b as unknown[];
    return a.length === other.length && a.every((v, i) => sameValue(v, other[i]));
  }
  const ra = a as Record<string, unknown>;
  const rb = b as Record<string, unknown>;
  // A key whose value is absent counts as not there.
  const keys = new Set([...Object.keys(ra), ...Object.keys(rb)]);
  for (const k of keys) if (!sameValue(ra[k] ?? undefined, rb[k] ?? undefined)) return false;
  return true;
}

export function annotationsEqual(a: readonly Annotation[], b: readonly Annotation[]): boolean {
  return a === b || sameValue(a, b);
}

// The same image object and deeply equal annotations.
export function documentsEqual(a: EditorDocument, b: EditorDocument): boolean {
  return a.shot?.image === b.shot?.image && annotationsEqual(a.annotations, b.annotations);
}

function push(h: PageHistory, snapshot: EditorDocument): PageHistory {
  const undoStack = [...h.undoStack, snapshot];
  const dropped = Math.max(0, undoStack.length - h.limit);
  return {
    ...h,
    undoStack: undoStack.slice(dropped),
    redoStack: [],
    gestureDepth: h.gestureDepth >= 0 ? h.gestureDepth - dropped : -1,
  };
}

// Records the step from `current` to `next`; nothing when they are equal. A key equal to
// the open one adds no snapshot (the change joins the open step).
export function perform(
  h: PageHistory,
  current: EditorDocument,
  next: EditorDocument,
  key: string | null,
  now: number,
): PageHistory {
  if (documentsEqual(current, next)) return h;
  const joined = key !== null && key === h.openCoalescingKey;
  const out = joined ? h : push(h, current);
  return { ...out, openCoalescingKey: key, lastChangeAt: now };
}

export function breakCoalescing(h: PageHistory): PageHistory {
  return h.openCoalescingKey === null ? h : { ...h, openCoalescingKey: null };
}

export function beginGesture(h: PageHistory, document: EditorDocument): PageHistory {
  const out = push({ ...h, openCoalescingKey: null }, document);
  return { ...out, gestureDepth: out.undoStack.length };
}

// Ends a gesture; its snapshot goes again when no step was added and nothing changed.
export function endGesture(h: PageHistory, document: EditorDocument, now: number): PageHistory {
  if (h.gestureDepth < 0) return h;
  const top = h.undoStack[h.undoStack.length - 1];
  if (h.undoStack.length === h.gestureDepth && top && documentsEqual(top, document))
    return { ...h, undoStack: h.undoStack.slice(0, -1), gestureDepth: -1 };
  return { ...h, gestureDepth: -1, lastChangeAt: now };
}

export const canUndo = (h: PageHistory) => h.undoStack.length > 0;
export const canRedo = (h: PageHistory) => h.redoStack.length > 0;

export function undo(h: PageHistory, current: EditorDocument, now: number): [PageHistory, EditorDocument] | null {
  const previous = h.undoStack[h.undoStack.length - 1];
  if (!previous) return null;
  return [
    {
      ...h,
      undoStack: h.undoStack.slice(0, -1),
      redoStack: [...h.redoStack, current],
      openCoalescingKey: null,
      gestureDepth: -1,
      lastChangeAt: now,
    },
    previous,
  ];
}

export function redo(h: PageHistory, current: EditorDocument, now: number): [PageHistory, EditorDocument] | null {
  const next = h.redoStack[h.redoStack.length - 1];
  if (!next) return null;
  return [
    {
      ...h,
      undoStack: [...h.undoStack, current].slice(-h.limit),
      redoStack: h.redoStack.slice(0, -1),
      openCoalescingKey: null,
      gestureDepth: -1,
      lastChangeAt: now,
    },
    next,
  ];
}
