// The editor's document: annotations in their wire form (image pixels), the shot they
// are drawn on, and the checks that turn stored or received values into them.
import { HEX_COLOR } from "../../records/capture";

export const KINDS = [
  "arrow",
  "box",
  "ellipse",
  "triangle",
  "line",
  "freehand",
  "text",
  "highlight",
  "redact",
  "pixelate",
  "number",
] as const;
export type Kind = (typeof KINDS)[number];

export const PRESET_NAMES = ["red", "orange", "yellow", "green", "blue", "purple", "white", "black"] as const;
export type PresetColor = (typeof PRESET_NAMES)[number];

export interface Rgba {
  red: number; // 0..1
  green: number;
  blue: number;
  alpha: number;
}
export type Paint = { kind: "preset"; color: PresetColor } | { kind: "custom"; rgba: Rgba };

export interface Point {
  x: number;
  y: number;
}
export interface Rect {
  x: number;
  y: number;
  width: number;
  height: number;
}

// One annotation; a key that is absent (or null on the wire) is not set.
export interface Annotation {
  id: string;
  kind: Kind;
  color: PresetColor;
  stroke_width: number;
  label?: string;
  replaces?: string;
  x?: number;
  y?: number;
  width?: number;
  height?: number;
  x1?: number;
  y1?: number;
  x2?: number;
  y2?: number;
  points?: Point[];
  text?: string;
  font_size?: number;
  text_color?: PresetColor;
  opacity?: number;
  arrow_curvature?: number;
  custom_color?: Rgba;
  custom_text_color?: Rgba;
  fill?: Paint;
  border?: Paint;
}

export interface Provenance {
  captureId: string;
  sourceRect: Rect;
  framed?: boolean;
}

// One image state. `image` is what the canvas draws (an image element, a bitmap or a
// canvas); documents compare images by identity.
export interface Shot {
  image: CanvasImageSource;
  pixelSize: { width: number; height: number };
  provenance?: Provenance;
  framing?: { base: Shot; settings: unknown };
}

export interface EditorDocument {
  shot: Shot | null;
  annotations: readonly Annotation[];
}

export const EMPTY_DOCUMENT: EditorDocument = { shot: null, annotations: [] };

const UUID = /^[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{12}$/i;

export function newId(): string {
  return crypto.randomUUID();
}

const NUMBER_KEYS = [
  "x",
  "y",
  "width",
  "height",
  "x1",
  "y1",
  "x2",
  "y2",
  "font_size",
  "opacity",
  "arrow_curvature",
] as const;

const isObject = (v: unknown): v is Record<string, unknown> => typeof v === "object" && v !== null && !Array.isArray(v);
const isPreset = (v: unknown): v is PresetColor => PRESET_NAMES.includes(v as PresetColor);
const isNumber = (v: unknown): v is number => typeof v === "number" && Number.isFinite(v);

export function readRgba(v: unknown): Rgba | null {
  if (!isObject(v)) return null;
  const { red, green, blue, alpha } = v;
  if (![red, green, blue, alpha].every(isNumber)) return null;
  return { red, green, blue, alpha } as Rgba;
}

export function readPaint(v: unknown): Paint | null {
  if (!isObject(v)) return null;
  if (v.kind === "preset" && isPreset(v.color)) return { kind: "preset", color: v.color };
  if (v.kind === "custom") {
    const rgba = readRgba(v.rgba);
    if (rgba) return { kind: "custom", rgba };
  }
  return null;
}

// An annotation from stored or received JSON, or null when it is not one. Null keys
// count as absent; a missing id, or one that is not a UUID (the planning service reads
// only UUIDs), gets a new one; unknown keys are dropped.
export function readAnnotation(v: unknown): Annotation | null {
  if (!isObject(v)) return null;
  if (!KINDS.includes(v.kind as Kind) || !isPreset(v.color) || !isNumber(v.stroke_width) || v.stroke_width < 0)
    return null;
  const out: Annotation = {
    id: typeof v.id === "string" && UUID.test(v.id) ? v.id.toLowerCase() : newId(),
    kind: v.kind as Kind,
    color: v.color,
    stroke_width: v.stroke_width,
  };
  for (const key of NUMBER_KEYS) {
    const value = v[key];
    if (value === null || value === undefined) continue;
    if (!isNumber(value)) return null;
    out[key] = value;
  }
  for (const key of ["label", "replaces", "text"] as const) {
    const value = v[key];
    if (value === null || value === undefined) continue;
    if (typeof value !== "string") return null;
    out[key] = value;
  }
  if (v.points !== null && v.points !== undefined) {
    if (!Array.isArray(v.points)) return null;
    const points: Point[] = [];
    for (const p of v.points) {
      if (!isObject(p) || !isNumber(p.x) || !isNumber(p.y)) return null;
      points.push({ x: p.x, y: p.y });
    }
    out.points = points;
  }
  if (v.text_color !== null && v.text_color !== undefined) {
    if (!isPreset(v.text_color)) return null;
    out.text_color = v.text_color;
  }
  for (const key of ["custom_color", "custom_text_color"] as const) {
    if (v[key] === null || v[key] === undefined) continue;
    const rgba = readRgba(v[key]);
    if (!rgba) return null;
    out[key] = rgba;
  }
  for (const key of ["fill", "border"] as const) {
    if (v[key] === null || v[key] === undefined) continue;
    const paint = readPaint(v[key]);
    if (!paint) return null;
    out[key] = paint;
  }
  return out;
}

export function readAnnotations(v: unknown): Annotation[] | null {
  if (!Array.isArray(v)) return null;
  const out: Annotation[] = [];
  for (const item of v) {
    const a = readAnnotation(item);
    if (!a) return null;
    out.push(a);
  }
  return out;
}

export { HEX_COLOR };
