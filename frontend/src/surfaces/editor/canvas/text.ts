// Text measuring for text and number annotations: the editor's rounded semibold font,
// lines split at line breaks, and an estimate where no canvas can measure.
import { estimateText, type TextMeasure } from "../geometry/geometry";
import { context2d, makeCanvas, type Canvas2D } from "./surface";

export const FONT_FAMILIES =
  'ui-rounded, "SF Pro Rounded", "SF Rounded", Nunito, "Varela Round", system-ui, -apple-system, "Segoe UI", sans-serif';
export const font = (size: number, weight = 600) => `${weight} ${size}px ${FONT_FAMILIES}`;

let context: Canvas2D | null | undefined;
function measuringContext(): Canvas2D | null {
  if (context === undefined) {
    try {
      context = context2d(makeCanvas(1, 1));
    } catch {
      context = null;
    }
  }
  return context;
}

// Text is laid out at this size and scaled: the browser rounds glyph advances to whole
// pixels of the font's own size, so a label of a few image pixels (a small capture seen
// at 500 %) measured or set at that size is narrower than the same words in the text
// field, and its spaces shrink to nothing.
export const LAYOUT_SIZE = 100;

function lineSize(ctx: Canvas2D, line: string, size: number) {
  ctx.font = font(LAYOUT_SIZE);
  const m = ctx.measureText(line);
  const a = m.fontBoundingBoxAscent;
  const d = m.fontBoundingBoxDescent;
  const k = size / LAYOUT_SIZE;
  const height = Number.isFinite(a) && Number.isFinite(d) && a > 0 && d > 0 ? (a + d) * k : 1.2 * size;
  return { width: m.width * k, height };
}

// Sets one line centred at (x, y) in the font at `size`, laid out at LAYOUT_SIZE and
// scaled, so it takes the width measureText gives it.
export function fillLine(ctx: Canvas2D, line: string, x: number, y: number, size: number) {
  ctx.save();
  ctx.translate(x, y);
  ctx.scale(size / LAYOUT_SIZE, size / LAYOUT_SIZE);
  ctx.font = font(LAYOUT_SIZE);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillText(line, 0, 0);
  ctx.restore();
}

// Width of the widest line by the line height times the number of lines.
export const measureText: TextMeasure = (text, size) => {
  const ctx = measuringContext();
  const lines = text.split(/\r\n|\r|\n/);
  if (!ctx) {
    const widest = Math.max(...lines.map((l) => estimateText(l, size).width));
    return { width: widest, height: 1.2 * size * lines.length };
  }
  let width = 0;
  let height = 0;
  for (const line of lines) {
    const s = lineSize(ctx, line, size);
    width = Math.max(width, s.width);
    height = s.height;
  }
  return { width, height: height * lines.length };
};

// The text box of a text annotation in image pixels, as drawn at scale s (screen pixels
// per image pixel): the measured text plus padding max(4 screen pixels, 0.35 × size), the
// box the core's bounds give for hit testing and handles.
export function textBox(text: string, size: number, s = 1, measure: TextMeasure = measureText) {
  const m = measure(text, size);
  const pad = Math.max(4 / s, 0.35 * size);
  return { width: m.width + 2 * pad, height: m.height + pad, pad };
}
