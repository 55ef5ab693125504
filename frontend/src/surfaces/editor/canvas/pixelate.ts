// The pixelated copy of the image that blur annotations show: reduced by a block of
// max(5, image width / 200) pixels and enlarged again without smoothing. One per image
// and size, kept until the image changes.
import { context2d, makeCanvas, type AnyCanvas } from "./surface";

const cache = new WeakMap<object, { key: string; canvas: AnyCanvas }>();

export const blockSize = (imageWidth: number) => Math.max(5, imageWidth / 200);

export function pixelated(image: CanvasImageSource, width: number, height: number): AnyCanvas {
  const key = `${width}x${height}`;
  const hit = cache.get(image as object);
  if (hit && hit.key === key) return hit.canvas;
  const block = blockSize(width);
  const small = makeCanvas(Math.max(1, Math.ceil(width / block)), Math.max(1, Math.ceil(height / block)));
  const out = makeCanvas(width, height);
  const sc = context2d(small);
  const oc = context2d(out);
  if (!sc || !oc) throw new Error("The pixelated image could not be rendered.");
  // Each small pixel averages one block: drawing the reduction with smoothing on gives
  // the block's mean colour; enlarging without smoothing gives square blocks.
  sc.imageSmoothingEnabled = true;
  sc.imageSmoothingQuality = "high";
  sc.drawImage(image, 0, 0, width, height, 0, 0, width / block, height / block);
  oc.imageSmoothingEnabled = false;
  oc.drawImage(small, 0, 0, width / block, height / block, 0, 0, width, height);
  cache.set(image as object, { key, canvas: out });
  return out;
}
