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

function lineSize(ctx: Canvas2D, line: string, size: number) {
  ctx.font = font(size);
  const m = ctx.measureText(line);
  const a = m.fontBoundingBoxAscent;
  const d = m.fontBoundingBoxDescent;
  const height = Number.isFinite(a) && Number.isFinite(d) && a > 0 && d > 0 ? a + d : 1.2 * size;
  return { width: m.width, height };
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

// The text box of a text annotation: measured text plus padding max(4, 0.35 × size).
export function textBox(text: string, size: number, measure: TextMeasure = measureText) {
  const m = measure(text, size);
  const pad = Math.max(4, 0.35 * size);
  return { width: m.width + 2 * pad, height: m.height + pad, pad };
}
