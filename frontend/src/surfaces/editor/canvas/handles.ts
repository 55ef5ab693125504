// The handles an annotation offers (image pixels) and what dragging one does.
import type { Geometry } from "../geometry/geometry";
import type { Annotation, Point, Rect } from "../model";
import { clampStroke } from "./paints";
import { arrowPath } from "./render";

export type HandleName =
  | "topLeft"
  | "top"
  | "topRight"
  | "right"
  | "bottomRight"
  | "bottom"
  | "bottomLeft"
  | "left"
  | "start"
  | "end"
  | "strokeWidth"
  | "curve";

const RECT_KINDS = ["box", "ellipse", "triangle", "highlight", "redact", "pixelate"];

function chord(a: Annotation) {
  const s = { x: a.x1!, y: a.y1! };
  const e = { x: a.x2!, y: a.y2! };
  const length = Math.hypot(e.x - s.x, e.y - s.y);
  const n = { x: -(e.y - s.y) / Math.max(1, length), y: (e.x - s.x) / Math.max(1, length) };
  return { s, e, length, n, mid: { x: (s.x + e.x) / 2, y: (s.y + e.y) / 2 } };
}

// The point halfway along the drawn curve, pushed to the side away from the bend.
function strokeHandle(a: Annotation, scale: number, g: Geometry): Point {
  const { length, n } = chord(a);
  const path = arrowPath(a, g);
  const middle = path[Math.floor(path.length / 2)];
  const bend = g.curvatureOf(a);
  const side = bend > 0 ? -1 : 1;
  const s = Math.max(0.05, scale);
  const offset = Math.min(42 / s, Math.max(16 / s, 0.06 * length)) + 1.4 * Math.max(1, a.stroke_width);
  return { x: middle.x + n.x * side * offset, y: middle.y + n.y * side * offset };
}

export type RectHandle = "topLeft" | "top" | "topRight" | "right" | "bottomRight" | "bottom" | "bottomLeft" | "left";

// The eight handles of a normalised rectangle (an annotation's or the crop box's).
export function rectHandles(r: Rect): [RectHandle, Point][] {
  const { x, y } = r;
  const right = x + r.width;
  const bottom = y + r.height;
  const cx = x + r.width / 2;
  const cy = y + r.height / 2;
  return [
    ["topLeft", { x, y }],
    ["top", { x: cx, y }],
    ["topRight", { x: right, y }],
    ["right", { x: right, y: cy }],
    ["bottomRight", { x: right, y: bottom }],
    ["bottom", { x: cx, y: bottom }],
    ["bottomLeft", { x, y: bottom }],
    ["left", { x, y: cy }],
  ];
}

export function handlesOf(a: Annotation, scale: number, g: Geometry): [HandleName, Point][] {
  if (RECT_KINDS.includes(a.kind)) {
    const x = Math.min(a.x!, a.x! + a.width!);
    const y = Math.min(a.y!, a.y! + a.height!);
    return rectHandles({ x, y, width: Math.abs(a.width!), height: Math.abs(a.height!) });
  }
  if (a.kind === "text" || a.kind === "number") {
    const bounds = g.visualBounds(a, scale);
    if (!bounds) return [];
    const { x, y, width, height } = bounds;
    return [
      ["topLeft", { x, y }],
      ["topRight", { x: x + width, y }],
      ["bottomRight", { x: x + width, y: y + height }],
      ["bottomLeft", { x, y: y + height }],
    ];
  }
  if (a.kind === "line" || a.kind === "arrow") {
    const { s, e } = chord(a);
    const out: [HandleName, Point][] = [
      ["start", s],
      ["end", e],
    ];
    if (a.kind === "arrow") {
      out.push(["strokeWidth", strokeHandle(a, scale, g)]);
      out.push(["curve", g.controlPoint(s, e, g.curvatureOf(a))]);
    }
    return out;
  }
  return [];
}

// The nearest handle within tolerance (the earlier one on ties).
export function handleAt(a: Annotation, p: Point, tolerance: number, scale: number, g: Geometry): HandleName | null {
  let best: HandleName | null = null;
  let bestDistance = Infinity;
  for (const [name, h] of handlesOf(a, scale, g)) {
    const d = Math.hypot(h.x - p.x, h.y - p.y);
    if (d <= tolerance && d < bestDistance) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

const OPPOSITE: Partial<Record<HandleName, HandleName>> = {
  topLeft: "bottomRight",
  topRight: "bottomLeft",
  bottomRight: "topLeft",
  bottomLeft: "topRight",
};

// The annotation as it is when its handle is dragged to q.
export function reshape(a: Annotation, handle: HandleName, q: Point, scale: number, g: Geometry): Annotation {
  if (handle === "start") return { ...a, x1: q.x, y1: q.y };
  if (handle === "end") return { ...a, x2: q.x, y2: q.y };
  if (handle === "curve") {
    const { length, n, mid } = chord(a);
    const limit = Math.max(80, 1.5 * length);
    const c = Math.max(-limit, Math.min(limit, (q.x - mid.x) * n.x + (q.y - mid.y) * n.y));
    const out: Annotation = { ...a, arrow_curvature: c };
    delete out.points;
    return out;
  }
  if (handle === "strokeWidth") {
    const { n } = chord(a);
    const h = strokeHandle(a, scale, g);
    const side = g.curvatureOf(a) > 0 ? -1 : 1;
    const along = ((q.x - h.x) * n.x + (q.y - h.y) * n.y) * side;
    return { ...a, stroke_width: clampStroke(a.kind, a.stroke_width + along / 1.4) };
  }
  if (a.kind === "text" || a.kind === "number") {
    const corners = new Map(handlesOf(a, scale, g));
    const grabbed = corners.get(handle);
    const anchor = corners.get(OPPOSITE[handle] ?? "topLeft");
    if (!grabbed || !anchor) return a;
    const factor = Math.max(0.15, Math.min(8, Math.hypot(q.x - anchor.x, q.y - anchor.y) / Math.max(1, Math.hypot(grabbed.x - anchor.x, grabbed.y - anchor.y))));
    const old = a.font_size ?? (a.kind === "text" ? 22 : 26);
    const size = Math.max(8, Math.min(512, old * factor));
    const k = size / old;
    const out: Annotation = { ...a, font_size: size, x: anchor.x + (a.x! - anchor.x) * k, y: anchor.y + (a.y! - anchor.y) * k };
    if (a.width !== undefined) out.width = a.width * k;
    if (a.height !== undefined) out.height = a.height * k;
    return out;
  }
  let left = Math.min(a.x!, a.x! + a.width!);
  let top = Math.min(a.y!, a.y! + a.height!);
  let right = left + Math.abs(a.width!);
  let bottom = top + Math.abs(a.height!);
  if (handle.toLowerCase().includes("left")) left = q.x;
  if (handle.toLowerCase().includes("right")) right = q.x;
  if (handle.startsWith("top")) top = q.y;
  if (handle.startsWith("bottom")) bottom = q.y;
  return { ...a, x: Math.min(left, right), y: Math.min(top, bottom), width: Math.abs(right - left), height: Math.abs(bottom - top) };
}
