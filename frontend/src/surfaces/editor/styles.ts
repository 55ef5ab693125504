// Remembered styles: per annotation kind the last stroke width, font size and paint the
// user chose, kept in the page's local storage and applied to new annotations.
import { clampStroke, nearestPreset, paintRole } from "./canvas/paints";
import { KINDS, readPaint, type Annotation, type Kind, type Paint } from "./model";

export const STYLES_KEY = "quorbit.editor.styles";
export const LEGACY_WIDTHS_KEY = "quorbit.editor.strokeWidths";

export interface KindStyle {
  stroke_width?: number;
  font_size?: number;
  paint?: Paint;
}
export type Styles = Partial<Record<Kind, KindStyle>>;

type Store = Pick<Storage, "getItem" | "setItem" | "removeItem"> | null;

const positive = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v) && v > 0;

function parse(storage: Store, key: string): Record<string, unknown> {
  try {
    const value = JSON.parse(storage?.getItem(key) ?? "null");
    return typeof value === "object" && value !== null && !Array.isArray(value) ? value : {};
  } catch {
    return {};
  }
}

// The styles, the older stroke widths merged under them; invalid entries are ignored.
export function readStyles(storage: Store): Styles {
  const out: Styles = {};
  const widths = parse(storage, LEGACY_WIDTHS_KEY);
  const styles = parse(storage, STYLES_KEY);
  for (const kind of KINDS) {
    if (kind === "pixelate") continue;
    const style: KindStyle = {};
    if (positive(widths[kind])) style.stroke_width = widths[kind] as number;
    const entry = styles[kind];
    if (typeof entry === "object" && entry !== null) {
      const e = entry as Record<string, unknown>;
      if (positive(e.stroke_width)) style.stroke_width = e.stroke_width;
      if (positive(e.font_size)) style.font_size = e.font_size;
      const paint = readPaint(e.paint);
      if (paint) style.paint = paint;
    }
    if (Object.keys(style).length) out[kind] = style;
  }
  return out;
}

export function rememberStyle(storage: Store, kind: Kind, change: KindStyle) {
  if (kind === "pixelate") return;
  const styles = readStyles(storage);
  styles[kind] = { ...styles[kind], ...change };
  try {
    storage?.setItem(STYLES_KEY, JSON.stringify(styles));
    storage?.removeItem(LEGACY_WIDTHS_KEY);
  } catch {
    // Not remembered.
  }
}

// A new annotation with its kind's remembered style.
export function withStyle(a: Annotation, styles: Styles): Annotation {
  const style = styles[a.kind];
  if (!style || paintRole(a.kind) === "none") return a;
  const out: Annotation = { ...a };
  if (style.paint) {
    if (style.paint.kind === "preset") {
      out.color = style.paint.color;
      delete out.custom_color;
    } else {
      out.color = nearestPreset(style.paint.rgba);
      out.custom_color = a.kind === "redact" ? { ...style.paint.rgba, alpha: 1 } : style.paint.rgba;
    }
  }
  if (style.stroke_width !== undefined) out.stroke_width = clampStroke(a.kind, style.stroke_width);
  if ((a.kind === "text" || a.kind === "number") && style.font_size !== undefined)
    out.font_size = Math.min(512, Math.max(8, style.font_size));
  return out;
}
