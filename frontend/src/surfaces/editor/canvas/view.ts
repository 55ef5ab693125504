// Where the picture sits in the editor's viewport: its scale and origin, and a canvas
// made ready to draw in image pixels.
import type { Point } from "../model";
import { DEFAULT_ACCENT } from "./overlays";
import { fitScale } from "../tools";
import type { EditorState } from "../store";

export interface View {
  scale: number; // CSS pixels per image pixel
  ox: number; // image origin in the viewport, CSS pixels
  oy: number;
}

export function viewOf(state: EditorState, viewport: { width: number; height: number }, pan: Point): View | null {
  const size = state.document.shot?.pixelSize;
  if (!size || !viewport.width) return null;
  const dpr = window.devicePixelRatio || 1;
  const scale = state.zoom === "fit" ? Math.max(0.01, fitScale(viewport, size)) : state.zoom / dpr;
  const ox = Math.max(16, (viewport.width - size.width * scale) / 2) + pan.x;
  const oy = Math.max(16, (viewport.height - size.height * scale) / 2) + pan.y;
  return { scale, ox, oy };
}

export function prepare(canvas: HTMLCanvasElement | null, viewport: { width: number; height: number }, view: View) {
  if (!canvas) return null;
  const dpr = window.devicePixelRatio || 1;
  const w = Math.round(viewport.width * dpr);
  const h = Math.round(viewport.height * dpr);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.setTransform(view.scale * dpr, 0, 0, view.scale * dpr, view.ox * dpr, view.oy * dpr);
  return ctx;
}

export function accentColour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
  return value || DEFAULT_ACCENT;
}
