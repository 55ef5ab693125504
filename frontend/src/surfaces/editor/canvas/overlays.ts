// The overlay canvas: the target with its drawn points, the live preview of a drag, and
// the selection outline with its handles, in the page's accent colour.
import type { Geometry } from "../geometry/geometry";
import type { Annotation, Point, Rect } from "../model";
import { handlesOf } from "./handles";
import { arrowPath } from "./render";
import { cropHandles } from "../tools";

export const DEFAULT_ACCENT = "#cafa36";

function outline(ctx: CanvasRenderingContext2D, a: Annotation, s: number, g: Geometry) {
  const grow = 3 / s;
  ctx.beginPath();
  if (a.kind === "arrow") arrowPath(a, g).forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
  else if (a.kind === "line") {
    ctx.moveTo(a.x1!, a.y1!);
    ctx.lineTo(a.x2!, a.y2!);
  } else if (a.kind === "number") {
    const b = g.visualBounds(a, s);
    if (b) ctx.arc(b.x + b.width / 2, b.y + b.height / 2, b.width / 2, 0, 2 * Math.PI);
  } else {
    const b = g.visualBounds(a, s);
    if (!b) return;
    const extra = a.kind === "freehand" ? (a.stroke_width * s) / 2 / s + 4 / s : a.kind === "text" ? 0 : grow;
    const radius = a.kind === "text" ? 5 / s : a.kind === "freehand" ? 4 / s : 0;
    const r = { x: b.x - extra, y: b.y - extra, width: b.width + 2 * extra, height: b.height + 2 * extra };
    if (a.kind === "ellipse") ctx.ellipse(r.x + r.width / 2, r.y + r.height / 2, r.width / 2, r.height / 2, 0, 0, 2 * Math.PI);
    else if (a.kind === "triangle") {
      ctx.moveTo(r.x + r.width / 2, r.y);
      ctx.lineTo(r.x + r.width, r.y + r.height);
      ctx.lineTo(r.x, r.y + r.height);
      ctx.closePath();
    } else ctx.roundRect(r.x, r.y, r.width, r.height, radius);
  }
}

export function drawSelection(ctx: CanvasRenderingContext2D, a: Annotation, s: number, g: Geometry, accent: string) {
  outline(ctx, a, s, g);
  ctx.setLineDash([]);
  ctx.strokeStyle = "rgba(27, 27, 27, 0.9)";
  ctx.lineWidth = 3 / s;
  ctx.stroke();
  ctx.setLineDash([5 / s, 3 / s]);
  ctx.strokeStyle = accent;
  ctx.lineWidth = 1.5 / s;
  ctx.stroke();
  ctx.setLineDash([]);
  const size = 9 / s;
  for (const [name, p] of handlesOf(a, s, g)) {
    ctx.beginPath();
    if (name === "curve") ctx.arc(p.x, p.y, size / 2, 0, 2 * Math.PI);
    else if (name === "strokeWidth") {
      ctx.moveTo(p.x, p.y - size / 2);
      ctx.lineTo(p.x + size / 2, p.y);
      ctx.lineTo(p.x, p.y + size / 2);
      ctx.lineTo(p.x - size / 2, p.y);
      ctx.closePath();
    } else ctx.roundRect(p.x - size / 2, p.y - size / 2, size, size, 2 / s);
    handleStyle(ctx, s, accent);
  }
}

// A handle's look: a dark halo, a white face and an accent border.
function handleStyle(ctx: CanvasRenderingContext2D, s: number, accent: string) {
  ctx.strokeStyle = "rgba(0, 0, 0, 0.35)";
  ctx.lineWidth = 3.5 / s;
  ctx.stroke();
  ctx.fillStyle = "white";
  ctx.fill();
  ctx.strokeStyle = accent;
  ctx.lineWidth = 1.5 / s;
  ctx.stroke();
}

export function drawTarget(ctx: CanvasRenderingContext2D, rect: Rect, points: readonly Point[], s: number, accent: string) {
  if (points.length > 1) {
    ctx.beginPath();
    points.forEach((p, i) => (i ? ctx.lineTo(p.x, p.y) : ctx.moveTo(p.x, p.y)));
    ctx.strokeStyle = "rgba(27, 27, 27, 0.85)";
    ctx.lineWidth = 4 / s;
    ctx.stroke();
    ctx.strokeStyle = accent;
    ctx.lineWidth = 2 / s;
    ctx.stroke();
  }
  ctx.beginPath();
  ctx.roundRect(rect.x, rect.y, rect.width, rect.height, 4 / s);
  ctx.setLineDash([8 / s, 5 / s]);
  ctx.strokeStyle = accent;
  ctx.lineWidth = 2.5 / s;
  ctx.stroke();
  ctx.setLineDash([]);
}

export function drawCropBox(ctx: CanvasRenderingContext2D, crop: Rect, image: { width: number; height: number }, s: number, accent: string) {
  ctx.fillStyle = "rgba(0, 0, 0, 0.45)";
  ctx.beginPath();
  ctx.rect(0, 0, image.width, image.height);
  ctx.rect(crop.x, crop.y, crop.width, crop.height);
  ctx.fill("evenodd");
  ctx.strokeStyle = accent;
  ctx.lineWidth = 2 / s;
  ctx.strokeRect(crop.x, crop.y, crop.width, crop.height);
  const size = 9 / s;
  for (const [, p] of cropHandles(crop)) {
    ctx.beginPath();
    ctx.roundRect(p.x - size / 2, p.y - size / 2, size, size, 2 / s);
    handleStyle(ctx, s, accent);
  }
}
