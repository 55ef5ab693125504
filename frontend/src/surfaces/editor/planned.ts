// Merging a planner's answer into the page document, and the style rules for the
// annotations a plan adds. Pure functions: the request queue (requests.ts) calls them
// with the document snapshot taken when its request started.
import { clampStroke } from "./canvas/paints";
import type { Annotation, Kind } from "./model";
import type { Styles } from "./styles";

// Stroke floors of the planned outline kinds: a model's thin default would be hard to see.
const FLOORS: Partial<Record<Kind, number>> = { arrow: 35, line: 12, box: 16, ellipse: 16, triangle: 16 };

const STROKE_WORDS = new Set([
  "thick", "thicker", "thickest", "thickness", "thin", "thinner", "thinnest", "bold", "bolder", "heavy", "heavier",
  "fat", "fatter", "skinny", "hairline", "weight",
]);
const COLOR_WORDS = new Set([
  "red", "orange", "yellow", "green", "blue", "purple", "white", "black", "pink", "grey", "gray", "cyan", "teal",
  "magenta", "brown", "gold", "violet", "color", "colour", "colored", "coloured", "colors", "colours",
]);
const SIZE_WORDS = new Set([
  "big", "bigger", "biggest", "small", "smaller", "smallest", "large", "larger", "largest", "huge", "tiny", "size",
  "sized", "sizes", "font",
]);

const words = (text: string) => text.toLowerCase().match(/[\p{L}\p{N}#]+/gu) ?? [];

// Which style fields the instruction speaks about.
export function styleWords(instruction: string) {
  const w = words(instruction);
  const next = (i: number) => w[i + 1] ?? "";
  let stroke = false;
  let color = /#[0-9a-f]{3,8}\b/i.test(instruction);
  let size = false;
  w.forEach((word, i) => {
    if (STROKE_WORDS.has(word)) stroke = true;
    if ((word === "stroke" || word === "line") && next(i) === "width") stroke = true;
    if (COLOR_WORDS.has(word)) color = true;
    if (SIZE_WORDS.has(word)) size = true;
    const unitAfterNumber = /^\d+(\.\d+)?$/.test(word) ? next(i) : /^\d+(\.\d+)?(px|pt)$/.test(word) ? word.replace(/^[\d.]+/, "") : "";
    if (["px", "pixel", "pixels", "pt", "point", "points"].includes(unitAfterNumber)) stroke = true;
    if (["px", "pixels", "pt", "points"].includes(unitAfterNumber)) size = true;
  });
  return { stroke, color, size };
}

// A planned annotation new to the page: its kind's floor unless the instruction names a
// stroke, then the kind's remembered style for the fields the instruction leaves alone.
export function plannedStyle(a: Annotation, instruction: string, styles: Styles, remembered = true): Annotation {
  const spoken = styleWords(instruction);
  const out: Annotation = { ...a };
  const floor = FLOORS[a.kind];
  if (floor !== undefined)
    out.stroke_width = spoken.stroke ? clampStroke(a.kind, a.stroke_width) : Math.min(100, Math.max(floor, a.stroke_width));
  const style = remembered ? styles[a.kind] : undefined;
  if (style) {
    if (style.paint && !spoken.color) {
      if (style.paint.kind === "preset") {
        out.color = style.paint.color;
        delete out.custom_color;
      } else {
        out.custom_color = a.kind === "redact" ? { ...style.paint.rgba, alpha: 1 } : style.paint.rgba;
      }
    }
    if (style.stroke_width !== undefined && !spoken.stroke && a.kind !== "pixelate")
      out.stroke_width = clampStroke(a.kind, style.stroke_width);
    if ((a.kind === "text" || a.kind === "number") && style.font_size !== undefined && !spoken.size)
      out.font_size = Math.min(512, Math.max(8, style.font_size));
  }
  return out;
}

const same = (a: Annotation, b: Annotation) => JSON.stringify(a) === JSON.stringify(b);

export interface Merged {
  annotations: Annotation[];
  added: string[]; // ids the answer added
}

// The answer merged into the current annotations against the snapshot taken for the
// request: the user's edits since then win; untouched annotations take the answer's
// version or go when the answer dropped them; annotations new in the answer are appended.
export function mergeAnswer(
  current: Annotation[],
  snapshot: Annotation[],
  answer: Annotation[],
  instruction: string,
  styles: Styles,
): Merged {
  const before = new Map(snapshot.map((a) => [a.id, a]));
  const planned = new Map(answer.map((a) => [a.id, a]));
  const out: Annotation[] = [];
  for (const a of current) {
    const old = before.get(a.id);
    if (!old || !same(old, a)) {
      out.push(a); // the user's own, or changed by hand since the request began
      continue;
    }
    const next = planned.get(a.id);
    if (!next) continue;
    let merged: Annotation = { ...next };
    if (next.kind !== a.kind) merged = plannedStyle(merged, instruction, styles, false);
    else if (next.stroke_width !== a.stroke_width) merged.stroke_width = clampStroke(next.kind, next.stroke_width);
    if (a.opacity === undefined && next.opacity === 1) delete merged.opacity;
    out.push(merged);
  }
  const present = new Set(current.map((a) => a.id));
  const added: string[] = [];
  for (const a of answer) {
    if (before.has(a.id) || present.has(a.id)) continue;
    const styled = plannedStyle(a, instruction, styles);
    if (styled.opacity === 1) delete styled.opacity;
    out.push(styled);
    added.push(a.id);
  }
  return { annotations: out, added };
}
