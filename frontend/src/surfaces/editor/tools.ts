// Tools, the annotations they make, and the pure editing rules of the page: creating
// from a drag or click, the next number, nudging, crop to a rectangle, and zoom steps.
import type { Geometry } from "./geometry/geometry";
import { newId, type Annotation, type EditorDocument, type Kind, type Point, type Rect } from "./model";
import { arrowPath } from "./canvas/render";
import { rectHandles, type RectHandle } from "./canvas/handles";

export const TOOLS = ["select", "draw", "highlight", "arrow", "rectangle", "ellipse", "text", "blur", "hide", "number"] as const;
export type Tool = (typeof TOOLS)[number];

// Toolbar order and keys.
export const TOOLBAR: readonly Tool[] = ["select", "draw", "highlight", "arrow", "rectangle", "hide", "ellipse", "text", "blur", "number"];
export const TOOL_KEYS: Record<string, Tool> = {
  v: "select",
  d: "draw",
  h: "highlight",
  a: "arrow",
  r: "rectangle",
  o: "ellipse",
  t: "text",
  b: "blur",
  x: "hide",
  n: "number",
};
export const toolKey = (tool: Tool) => Object.keys(TOOL_KEYS).find((k) => TOOL_KEYS[k] === tool)!.toUpperCase();
export const toolTitle = (tool: Tool) => `${tool[0].toUpperCase()}${tool.slice(1)} (${toolKey(tool)})`;

export const TOOL_KIND: Record<Exclude<Tool, "select">, Kind> = {
  draw: "freehand",
  highlight: "highlight",
  arrow: "arrow",
  rectangle: "box",
  ellipse: "ellipse",
  text: "text",
  blur: "pixelate",
  hide: "redact",
  number: "number",
};

export function toolHint(tool: Tool): string {
  switch (tool) {
    case "select":
      return "Click an annotation to select it. Drag to move; use handles to resize.";
    case "draw":
      return "Drag to draw freehand. Esc cancels.";
    case "text":
      return "Click where you want to type text.";
    case "number":
      return "Click to place the next numbered marker.";
    default:
      return `Drag to draw ${tool}. Esc cancels.`;
  }
}

const RECT_FLOOR: Partial<Record<Kind, number>> = { box: 16, ellipse: 16 };

// The annotation a drag from `start` to `end` makes (image pixels; s = screen pixels per
// image pixel), or null when the drag is too short to make one.
export function createFromDrag(tool: Tool, start: Point, end: Point, path: readonly Point[], s: number): Annotation | null {
  if (tool === "select" || tool === "text" || tool === "number") return null;
  const kind = TOOL_KIND[tool];
  const id = newId();
  if (kind === "arrow") {
    if (Math.hypot(end.x - start.x, end.y - start.y) * s < 4) return null;
    return { id, kind, color: "red", stroke_width: 35, arrow_curvature: 0, x1: start.x, y1: start.y, x2: end.x, y2: end.y };
  }
  if (kind === "freehand") {
    let length = 0;
    for (let i = 1; i < path.length; i++) length += Math.hypot(path[i].x - path[i - 1].x, path[i].y - path[i - 1].y);
    if (length * s < 4) return null;
    return { id, kind, color: "red", stroke_width: 3 / s, points: path.map((p) => ({ ...p })) };
  }
  const width = Math.abs(end.x - start.x);
  const height = Math.abs(end.y - start.y);
  if (width * s < 4 || height * s < 4) return null;
  const color = kind === "highlight" ? "yellow" : kind === "redact" ? "black" : "red";
  const floor = RECT_FLOOR[kind] ?? 0.5;
  return {
    id,
    kind,
    color,
    stroke_width: Math.max(floor, Math.min(100, 3 / s)),
    x: Math.min(start.x, end.x),
    y: Math.min(start.y, end.y),
    width,
    height,
  };
}

// One more than the largest positive whole number among the number markers.
export function nextNumber(list: readonly Annotation[]): string {
  let top = 0;
  for (const a of list) {
    if (a.kind !== "number") continue;
    const n = Number(a.text?.trim());
    if (Number.isInteger(n) && n > top) top = n;
  }
  return String(top + 1);
}

export function createNumber(list: readonly Annotation[], at: Point, image: { width: number; height: number }, s: number): Annotation {
  const size = 18 / s;
  const side = 1.6 * size;
  return {
    id: newId(),
    kind: "number",
    color: "red",
    stroke_width: 3 / s,
    font_size: size,
    text: nextNumber(list),
    x: Math.max(0, Math.min(at.x, image.width - side)),
    y: Math.max(0, Math.min(at.y, image.height - side)),
  };
}

// The text annotation a click of the text tool starts (image pixels; s = screen pixels
// per image pixel): red, stroke 3 / s, font 18 / s, then `style` (the kind's remembered
// one), placed by placeText. The text stays as typed; committing trims it.
export function textAt(
  text: string,
  at: Point,
  image: { width: number; height: number },
  s: number,
  g: Geometry,
  style: (a: Annotation) => Annotation = (a) => a,
): Annotation {
  const plain: Annotation = { id: newId(), kind: "text", color: "red", stroke_width: 3 / s, font_size: 18 / s, text };
  return placeText(style(plain), at, image, s, g);
}

// A text annotation at the click, pulled left and up until its box as drawn at s (the
// core's bounds, which its handles and hit test use) lies inside the image.
export function placeText(a: Annotation, at: Point, image: { width: number; height: number }, s: number, g: Geometry): Annotation {
  const box = g.visualBounds({ ...a, text: a.text || " ", x: 0, y: 0 }, s);
  const width = box?.width ?? 0;
  const height = box?.height ?? 0;
  return { ...a, x: Math.max(0, Math.min(at.x, image.width - width)), y: Math.max(0, Math.min(at.y, image.height - height)) };
}

// The annotation a target-tool choice makes over the target rectangle.
export function createOnTarget(tool: Tool, target: Rect, list: readonly Annotation[]): Annotation | null {
  const id = newId();
  if (tool === "number") {
    const side = Math.min(target.width, target.height);
    const size = side > 0 ? Math.floor(Math.min(512, Math.max(8, side * 0.5))) : 24;
    return { id, kind: "number", color: "red", stroke_width: 4, x: target.x, y: target.y, text: nextNumber(list), font_size: size };
  }
  const kinds: Partial<Record<Tool, [Kind, Annotation["color"]]>> = {
    highlight: ["highlight", "yellow"],
    blur: ["pixelate", "black"],
    hide: ["redact", "black"],
  };
  const made = kinds[tool];
  if (!made) return null;
  return { id, kind: made[0], color: made[1], stroke_width: 4, ...target };
}

export const nudgeStep = (imageWidth: number, shift: boolean) => Math.max(1, imageWidth / 1500) * (shift ? 10 : 1);

const overlaps = (a: Rect, b: Rect) =>
  Math.min(a.x + a.width, b.x + b.width) > Math.max(a.x, b.x) && Math.min(a.y + a.height, b.y + b.height) > Math.max(a.y, b.y);
const inside = (p: Point, r: Rect) => p.x >= r.x && p.x <= r.x + r.width && p.y >= r.y && p.y <= r.y + r.height;

function boundsOf(points: readonly Point[]): Rect {
  const xs = points.map((p) => p.x);
  const ys = points.map((p) => p.y);
  const x = Math.min(...xs);
  const y = Math.min(...ys);
  return { x, y, width: Math.max(...xs) - x, height: Math.max(...ys) - y };
}

// Whether an annotation reaches into a crop rectangle (and so stays after cropping).
export function reachesInto(a: Annotation, crop: Rect, g: Geometry): boolean {
  switch (a.kind) {
    case "arrow":
      return overlaps(boundsOf(arrowPath(a, g)), crop);
    case "line": {
      const b = boundsOf([{ x: a.x1!, y: a.y1! }, { x: a.x2!, y: a.y2! }]);
      const w = a.stroke_width;
      return overlaps({ x: b.x - w, y: b.y - w, width: b.width + 2 * w, height: b.height + 2 * w }, crop);
    }
    case "freehand":
      return (a.points ?? []).some((p) => inside(p, crop));
    case "text":
    case "number":
      return inside({ x: a.x!, y: a.y! }, crop);
    default: {
      const r = { x: Math.min(a.x!, a.x! + a.width!), y: Math.min(a.y!, a.y! + a.height!), width: Math.abs(a.width!), height: Math.abs(a.height!) };
      return overlaps(r, crop);
    }
  }
}

// The document cropped to a target (null when the crop rule refuses it). `cut` makes
// the cropped image.
export function cropDocument(
  doc: EditorDocument,
  target: Rect,
  g: Geometry,
  cut: (image: CanvasImageSource, r: Rect) => CanvasImageSource,
): EditorDocument | null {
  const shot = doc.shot;
  if (!shot) return null;
  const crop = g.cropRect(shot.pixelSize.width, shot.pixelSize.height, target);
  if (!crop) return null;
  const annotations = doc.annotations
    .filter((a) => g.isRenderable(a) && reachesInto(a, crop, g))
    .map((a) => g.translate(a, -crop.x, -crop.y));
  const provenance = shot.provenance && {
    captureId: shot.provenance.captureId,
    sourceRect: {
      x: shot.provenance.sourceRect.x + (crop.x * shot.provenance.sourceRect.width) / shot.pixelSize.width,
      y: shot.provenance.sourceRect.y + (crop.y * shot.provenance.sourceRect.height) / shot.pixelSize.height,
      width: (crop.width * shot.provenance.sourceRect.width) / shot.pixelSize.width,
      height: (crop.height * shot.provenance.sourceRect.height) / shot.pixelSize.height,
    },
  };
  return {
    shot: { image: cut(shot.image, crop), pixelSize: { width: crop.width, height: crop.height }, provenance },
    annotations,
  };
}

export const ZOOM_STEPS = [0.1, 0.25, 0.5, 0.75, 1, 1.5, 2, 3, 4];
export const zoomIn = (z: number) => ZOOM_STEPS.find((s) => s > z + 0.001) ?? 4;
export const zoomOut = (z: number) => [...ZOOM_STEPS].reverse().find((s) => s < z - 0.001) ?? 0.1;
export const clampZoom = (z: number) => Math.min(4, Math.max(0.1, z));
export const fitScale = (viewport: { width: number; height: number }, image: { width: number; height: number }) =>
  Math.min((viewport.width - 32) / image.width, (viewport.height - 32) / image.height);

// "{n} annotations · {width} × {height}" ("annotation" for one).
export function countText(n: number, size: { width: number; height: number }): string {
  return `${n} ${n === 1 ? "annotation" : "annotations"} · ${size.width} × ${size.height}`;
}

// The crop box's eight handles: corners move two edges, the others one.
export type CropHandle = RectHandle;
export const cropHandles = (box: Rect) => rectHandles(box);

// The handle within `tolerance` of p (the nearest; the earlier one on ties), or null.
export function cropHandleAt(box: Rect, p: Point, tolerance: number): CropHandle | null {
  let best: CropHandle | null = null;
  let bestDistance = tolerance;
  for (const [name, q] of cropHandles(box)) {
    const d = Math.hypot(q.x - p.x, q.y - p.y);
    if (d <= bestDistance && (best === null || d < bestDistance)) {
      best = name;
      bestDistance = d;
    }
  }
  return best;
}

// The crop box with the grabbed handle's edges moved to p: whole pixels, inside the
// image, and never narrower or lower than 2 pixels (the opposite edge stays).
export function resizeCrop(box: Rect, handle: CropHandle, p: Point, image: { width: number; height: number }): Rect {
  let left = box.x;
  let top = box.y;
  let right = box.x + box.width;
  let bottom = box.y + box.height;
  const at = (v: number, low: number, high: number) => Math.min(high, Math.max(low, Math.round(v)));
  if (handle === "topLeft" || handle === "left" || handle === "bottomLeft") left = at(p.x, 0, right - 2);
  if (handle === "topRight" || handle === "right" || handle === "bottomRight") right = at(p.x, left + 2, image.width);
  if (handle === "topLeft" || handle === "top" || handle === "topRight") top = at(p.y, 0, bottom - 2);
  if (handle === "bottomLeft" || handle === "bottom" || handle === "bottomRight") bottom = at(p.y, top + 2, image.height);
  return { x: left, y: top, width: right - left, height: bottom - top };
}
