// Drawing annotations onto a canvas. The context's transform maps image pixels to the
// canvas; `scale` (screen pixels per image pixel, 1 when flattening) turns the on-screen
// sizes of the drawing rules (line widths, head lengths, radii) into image pixels.
import type { Geometry } from "../geometry/geometry";
import type { Annotation, Point, Rect } from "../model";
import { css, effectiveOpacity, fillRgba, strokeRgba, textRgba } from "./paints";
import { fillLine, font, textBox } from "./text";
import { context2d, makeCanvas, type AnyCanvas, type Canvas2D } from "./surface";
import { eased, ellipsePerimeter, polylineLength, popScale } from "./appear";

export interface RenderOptions {
  scale: number;
  image: { width: number; height: number };
  geometry: Geometry;
  pixelated?: CanvasImageSource | null; // needed when a pixelate annotation is present
  flatten?: boolean; // final output: redactions cover whole pixels, square and crisp
  progress?: (a: Annotation) => number | undefined; // appearance 0..1, absent when shown
}

// An appearing annotation: progress p and its eased reveal g = 1 − (1 − p)³.
interface Fade {
  p: number;
  g: number;
}

const SHADOW = "rgba(0, 0, 0, 0.28)";

// d = max(1, stroke width × s) screen pixels, in image pixels.
const lineWidth = (a: Annotation, s: number) => Math.max(1, a.stroke_width * s) / s;

function rectOf(a: Annotation): Rect {
  const x = Math.min(a.x!, a.x! + a.width!);
  const y = Math.min(a.y!, a.y! + a.height!);
  return { x, y, width: Math.abs(a.width!), height: Math.abs(a.height!) };
}

// The rectangle rounded outward to whole pixels.
export function outwardRect(r: Rect): Rect {
  const x = Math.floor(r.x);
  const y = Math.floor(r.y);
  return { x, y, width: Math.ceil(r.x + r.width) - x, height: Math.ceil(r.y + r.height) - y };
}

// An appearing stroke is revealed along its length: a dash of g × the path's length.
function strokeTwice(ctx: Canvas2D, path: () => void, width: number, s: number, paint: string, fade?: Fade, length = 0) {
  ctx.lineCap = "round";
  ctx.lineJoin = "round";
  if (fade && length > 0) ctx.setLineDash([fade.g * length, length + width]);
  path();
  ctx.strokeStyle = SHADOW;
  ctx.lineWidth = width + Math.min(2.5 / s, width / 4);
  ctx.stroke();
  ctx.strokeStyle = paint;
  ctx.lineWidth = width;
  ctx.stroke();
  ctx.setLineDash([]);
}

function polyline(ctx: Canvas2D, points: readonly Point[]) {
  ctx.beginPath();
  points.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
}

// The points an arrow is drawn through: its traced path or its curve at 32 segments.
export function arrowPath(a: Annotation, g: Geometry): Point[] {
  const traced = g.drawnPath(a);
  if (traced && traced.length >= 2) return traced;
  const s = { x: a.x1!, y: a.y1! };
  const e = { x: a.x2!, y: a.y2! };
  const c = g.controlPoint(s, e, g.curvatureOf(a));
  return Array.from({ length: 33 }, (_, i) => {
    const t = i / 32;
    const u = 1 - t;
    return { x: u * u * s.x + 2 * u * t * c.x + t * t * e.x, y: u * u * s.y + 2 * u * t * c.y + t * t * e.y };
  });
}

// The path shortened by `cut` at its end.
function trimEnd(points: Point[], cut: number): Point[] {
  const out = [...points];
  let left = cut;
  while (out.length > 1) {
    const a = out[out.length - 2];
    const b = out[out.length - 1];
    const len = Math.hypot(b.x - a.x, b.y - a.y);
    if (len > left) {
      const t = (len - left) / len;
      out[out.length - 1] = { x: a.x + (b.x - a.x) * t, y: a.y + (b.y - a.y) * t };
      return out;
    }
    left -= len;
    out.pop();
  }
  return out;
}

function drawArrow(ctx: Canvas2D, a: Annotation, o: RenderOptions, paint: string, fade?: Fade) {
  const s = o.scale;
  const d = lineWidth(a, s);
  const u = Math.max(10, 3.6 * d * s) / s;
  const path = arrowPath(a, o.geometry);
  const tip = path[path.length - 1];
  let from = path[0];
  for (let i = path.length - 2; i >= 0; i--) {
    if (Math.hypot(path[i].x - tip.x, path[i].y - tip.y) > 1e-6) {
      from = path[i];
      break;
    }
  }
  const angle = Math.atan2(tip.y - from.y, tip.x - from.x);
  const shaft = trimEnd(path, 0.75 * u);
  strokeTwice(ctx, () => polyline(ctx, shaft), d, s, paint, fade, polylineLength(shaft));
  // The head of an appearing arrow fades in over the last 18 % of the reveal.
  if (fade) ctx.globalAlpha *= Math.max(0, (fade.g - 0.82) / 0.18);
  const half = Math.PI / 7;
  ctx.beginPath();
  ctx.moveTo(tip.x, tip.y);
  ctx.lineTo(tip.x - u * Math.cos(angle - half), tip.y - u * Math.sin(angle - half));
  ctx.lineTo(tip.x - u * Math.cos(angle + half), tip.y - u * Math.sin(angle + half));
  ctx.closePath();
  ctx.fillStyle = SHADOW;
  ctx.fill();
  ctx.fillStyle = paint;
  ctx.fill();
}

function shapePath(ctx: Canvas2D, a: Annotation, r: Rect, d: number) {
  ctx.beginPath();
  if (a.kind === "ellipse") ctx.ellipse(r.x + r.width / 2, r.y + r.height / 2, r.width / 2, r.height / 2, 0, 0, 2 * Math.PI);
  else if (a.kind === "triangle") {
    ctx.moveTo(r.x + r.width / 2, r.y);
    ctx.lineTo(r.x + r.width, r.y + r.height);
    ctx.lineTo(r.x, r.y + r.height);
    ctx.closePath();
  } else ctx.roundRect(r.x, r.y, r.width, r.height, Math.min(1.2 * d, r.width / 2, r.height / 2));
}

function perimeter(a: Annotation, r: Rect): number {
  if (a.kind === "ellipse") return ellipsePerimeter(r.width / 2, r.height / 2);
  if (a.kind === "triangle") return r.width + 2 * Math.hypot(r.width / 2, r.height);
  return 2 * (r.width + r.height);
}

function drawShape(ctx: Canvas2D, a: Annotation, o: RenderOptions, fade?: Fade) {
  const s = o.scale;
  const d = lineWidth(a, s);
  const r = rectOf(a);
  const fill = fillRgba(a);
  if (fill) {
    shapePath(ctx, a, r, d);
    ctx.fillStyle = css(fill, fade ? fade.g : 1);
    ctx.fill();
  }
  const stroke = strokeRgba(a);
  if (stroke) strokeTwice(ctx, () => shapePath(ctx, a, r, d), d, s, css(stroke), fade, perimeter(a, r));
}

function border(ctx: Canvas2D, a: Annotation, s: number, path: () => void) {
  const stroke = strokeRgba(a);
  if (!stroke) return;
  path();
  ctx.lineJoin = "miter";
  ctx.strokeStyle = css(stroke);
  ctx.lineWidth = lineWidth(a, s);
  ctx.stroke();
}

function drawArea(ctx: Canvas2D, a: Annotation, o: RenderOptions) {
  const s = o.scale;
  const r = rectOf(a);
  const radius = 3;
  if (a.kind === "pixelate") {
    if (!o.pixelated) return;
    const whole = outwardRect(r);
    ctx.save();
    ctx.beginPath();
    if (o.flatten) ctx.rect(whole.x, whole.y, whole.width, whole.height);
    else ctx.roundRect(whole.x, whole.y, whole.width, whole.height, radius);
    ctx.clip();
    ctx.imageSmoothingEnabled = false;
    ctx.drawImage(o.pixelated, whole.x, whole.y, whole.width, whole.height, whole.x, whole.y, whole.width, whole.height);
    ctx.restore();
    return;
  }
  const fill = fillRgba(a)!;
  if (a.kind === "redact" && o.flatten) {
    // A redaction in the output covers every pixel its rectangle touches: no rounded
    // corners and no soft edge that would let a trace of what it hides through.
    const whole = outwardRect(r);
    ctx.fillStyle = css(fill);
    ctx.fillRect(whole.x, whole.y, whole.width, whole.height);
  } else {
    ctx.beginPath();
    ctx.roundRect(r.x, r.y, r.width, r.height, Math.min(radius, r.width / 2, r.height / 2));
    ctx.fillStyle = css(fill, a.kind === "highlight" ? 0.3 : 1);
    ctx.fill();
  }
  border(ctx, a, s, () => {
    ctx.beginPath();
    ctx.roundRect(r.x, r.y, r.width, r.height, Math.min(radius, r.width / 2, r.height / 2));
  });
}

// An appearing text or number grows about its centre while it fades in.
function pop(ctx: Canvas2D, cx: number, cy: number, fade?: Fade) {
  if (!fade) return;
  const k = popScale(fade.p);
  ctx.translate(cx, cy);
  ctx.scale(k, k);
  ctx.translate(-cx, -cy);
  ctx.globalAlpha *= Math.min(1, 3 * fade.p);
}

function drawText(ctx: Canvas2D, a: Annotation, o: RenderOptions, fade?: Fade) {
  const s = o.scale;
  const size = Math.max(9, (a.font_size ?? 22) * s) / s;
  const text = a.text ?? "";
  const box = textBox(text, size, s, o.geometry.measure);
  let x = a.x!;
  let y = a.y!;
  if (a.width !== undefined && a.height !== undefined) {
    const r = rectOf(a);
    x = r.x + r.width / 2 - box.width / 2;
    y = r.y + r.height / 2 - box.height / 2;
  }
  const radius = 0.28 * box.height;
  pop(ctx, x + box.width / 2, y + box.height / 2, fade);
  ctx.beginPath();
  ctx.roundRect(x, y, box.width, box.height, radius);
  ctx.fillStyle = "rgba(0, 0, 0, 0.25)";
  ctx.fill();
  ctx.beginPath();
  ctx.roundRect(x, y - 1 / s, box.width, box.height, radius);
  ctx.fillStyle = css(fillRgba(a)!);
  ctx.fill();
  border(ctx, a, s, () => {
    ctx.beginPath();
    ctx.roundRect(x, y - 1 / s, box.width, box.height, radius);
  });
  const lines = text.split(/\r\n|\r|\n/);
  const lineHeight = (box.height - box.pad) / lines.length;
  ctx.fillStyle = css(textRgba(a));
  const top = y + box.height / 2 - 1 / s - (lineHeight * lines.length) / 2;
  lines.forEach((line, i) => fillLine(ctx, line, x + box.width / 2, top + lineHeight * (i + 0.5), size));
}

function drawNumber(ctx: Canvas2D, a: Annotation, o: RenderOptions, fade?: Fade) {
  const s = o.scale;
  const diameter = Math.max(18, (a.font_size ?? 26) * s * 1.6) / s;
  const cx = a.x!;
  const cy = a.y!;
  pop(ctx, cx, cy, fade);
  ctx.beginPath();
  ctx.arc(cx, cy, diameter / 2 + 1.5 / s, 0, 2 * Math.PI);
  ctx.fillStyle = SHADOW;
  ctx.fill();
  const circle = () => {
    ctx.beginPath();
    ctx.arc(cx, cy, diameter / 2, 0, 2 * Math.PI);
  };
  circle();
  ctx.fillStyle = css(fillRgba(a)!);
  ctx.fill();
  border(ctx, a, s, circle);
  ctx.font = font(0.58 * diameter, 700);
  ctx.textAlign = "center";
  ctx.textBaseline = "middle";
  ctx.fillStyle = css(textRgba(a));
  ctx.fillText(a.text || "1", cx, cy);
}

export function drawAnnotation(ctx: Canvas2D, a: Annotation, o: RenderOptions) {
  const s = o.scale;
  const p = o.flatten ? undefined : o.progress?.(a);
  const fade = p === undefined ? undefined : { p, g: eased(p) };
  switch (a.kind) {
    case "arrow":
      drawArrow(ctx, a, o, css(strokeRgba(a)!), fade);
      break;
    case "line": {
      const ends = [
        { x: a.x1!, y: a.y1! },
        { x: a.x2!, y: a.y2! },
      ];
      strokeTwice(ctx, () => polyline(ctx, ends), lineWidth(a, s), s, css(strokeRgba(a)!), fade, polylineLength(ends));
      break;
    }
    case "freehand":
      strokeTwice(ctx, () => polyline(ctx, a.points!), lineWidth(a, s), s, css(strokeRgba(a)!), fade, polylineLength(a.points!));
      break;
    case "box":
    case "ellipse":
    case "triangle":
      drawShape(ctx, a, o, fade);
      break;
    case "highlight":
    case "redact":
    case "pixelate":
      if (fade) {
        // Areas grow from the left: clipped to g of their width, with a margin for the border.
        const r = rectOf(a);
        const m = 2 * lineWidth(a, s) + 2 / s;
        ctx.beginPath();
        ctx.rect(r.x - m, r.y - m, r.width * fade.g + 2 * m, r.height + 2 * m);
        ctx.clip();
      }
      drawArea(ctx, a, o);
      break;
    case "text":
      drawText(ctx, a, o, fade);
      break;
    case "number":
      drawNumber(ctx, a, o, fade);
      break;
  }
}

// A reusable off-screen layer per canvas for annotations drawn below full opacity, so a
// shape's overlapping strokes do not darken each other.
const layers = new WeakMap<AnyCanvas, AnyCanvas>();

function layerFor(ctx: Canvas2D): Canvas2D {
  const target = ctx.canvas;
  let layer = layers.get(target);
  if (!layer) {
    layer = makeCanvas(target.width, target.height);
    layers.set(target, layer);
  }
  if (layer.width !== target.width || layer.height !== target.height) {
    layer.width = target.width;
    layer.height = target.height;
  }
  const lc = context2d(layer);
  if (!lc) throw new Error("The annotation layer could not be rendered.");
  return lc;
}

// Draws the list in order, clipped to the image; non-renderable annotations are skipped.
export function renderAnnotations(ctx: Canvas2D, list: readonly Annotation[], o: RenderOptions) {
  ctx.save();
  ctx.beginPath();
  ctx.rect(0, 0, o.image.width, o.image.height);
  ctx.clip();
  for (const a of list) {
    if (!o.geometry.isRenderable(a)) continue;
    const alpha = effectiveOpacity(a);
    if (alpha >= 1) {
      ctx.save();
      drawAnnotation(ctx, a, o);
      ctx.restore();
      continue;
    }
    // Only the annotation's own area of the layer is cleared and composited.
    const bounds = o.geometry.visualBounds(a, s(o));
    if (!bounds) continue;
    const grow = 4 * a.stroke_width + 24 / s(o);
    const m = ctx.getTransform();
    const x0 = Math.max(0, Math.floor(m.a * (bounds.x - grow) + m.e));
    const y0 = Math.max(0, Math.floor(m.d * (bounds.y - grow) + m.f));
    const x1 = Math.min(ctx.canvas.width, Math.ceil(m.a * (bounds.x + bounds.width + grow) + m.e));
    const y1 = Math.min(ctx.canvas.height, Math.ceil(m.d * (bounds.y + bounds.height + grow) + m.f));
    if (x1 <= x0 || y1 <= y0) continue;
    const lc = layerFor(ctx);
    lc.setTransform(1, 0, 0, 1, 0, 0);
    lc.clearRect(x0, y0, x1 - x0, y1 - y0);
    lc.save();
    lc.beginPath();
    lc.rect(x0, y0, x1 - x0, y1 - y0);
    lc.clip();
    lc.setTransform(m);
    drawAnnotation(lc, a, o);
    lc.restore();
    ctx.save();
    ctx.setTransform(1, 0, 0, 1, 0, 0);
    ctx.globalAlpha = alpha;
    ctx.drawImage(lc.canvas, x0, y0, x1 - x0, y1 - y0, x0, y0, x1 - x0, y1 - y0);
    ctx.restore();
  }
  ctx.restore();
}

const s = (o: RenderOptions) => o.scale;

