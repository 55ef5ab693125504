// The flattened picture: the image with every annotation at full resolution, as the
// previews, exports, copies and shares carry it. Appearing animations are ignored. Runs
// on the page or on the flattening worker (flatten-client.ts).
import type { Geometry } from "../geometry/geometry";
import type { EditorDocument } from "../model";
import { pixelated } from "./pixelate";
import { renderAnnotations } from "./render";
import { context2d, makeCanvas, type AnyCanvas } from "./surface";

export const RENDER_FAILED = "The image could not be rendered.";

// A canvas of exactly this size that really draws: beyond the browser's limits a
// canvas may be made but stay blank, so one pixel in its far corner is drawn and read.
export function drawableCanvas(width: number, height: number): AnyCanvas {
  let canvas: AnyCanvas;
  try {
    canvas = makeCanvas(width, height);
  } catch {
    throw new Error(RENDER_FAILED);
  }
  const ctx = context2d(canvas, { willReadFrequently: false });
  if (!ctx || canvas.width !== width || canvas.height !== height) throw new Error(RENDER_FAILED);
  ctx.fillStyle = "#010203";
  ctx.fillRect(width - 1, height - 1, 1, 1);
  const probe = ctx.getImageData(width - 1, height - 1, 1, 1).data;
  if (probe[3] !== 255 || probe[0] !== 1) throw new Error(RENDER_FAILED);
  ctx.clearRect(width - 1, height - 1, 1, 1);
  return canvas;
}

export function flatten(document: EditorDocument, geometry: Geometry): AnyCanvas {
  const shot = document.shot;
  if (!shot) throw new Error("The image could not be prepared.");
  const { width, height } = shot.pixelSize;
  const canvas = drawableCanvas(width, height);
  const ctx = context2d(canvas)!;
  ctx.drawImage(shot.image, 0, 0, width, height);
  const needsPixels = document.annotations.some((a) => a.kind === "pixelate");
  renderAnnotations(ctx, document.annotations, {
    scale: 1,
    image: { width, height },
    geometry,
    pixelated: needsPixels ? pixelated(shot.image, width, height) : null,
    flatten: true,
  });
  return canvas;
}
