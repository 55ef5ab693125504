// Flattens documents off the page's thread and encodes them as PNG, with the drawing
// modules the page uses and the same compiled geometry and font.
//   in:  {id, key, bitmap? | source?, width, height, annotations}   the picture (a
//        bitmap, or the address of an image to decode here) only with a new key
//   out: {id, blob} | {id, missing: true} (the key's picture is not kept: send it again)
//        | {id, error} (the sentence of the failure)
import nunito600 from "@fontsource/nunito/files/nunito-latin-600-normal.woff2?url";
import nunito700 from "@fontsource/nunito/files/nunito-latin-700-normal.woff2?url";
import { loadGeometry } from "../geometry/geometry";
import type { Annotation } from "../model";
import { flatten } from "./flatten";
import { measureText } from "./text";

interface Request {
  id: number;
  key: string;
  bitmap?: ImageBitmap;
  source?: string;
  width: number;
  height: number;
  annotations: Annotation[];
}

// The pictures last drawn, by the page's key; a few, as each holds a whole image.
const KEPT = 3;
const pictures = new Map<string, ImageBitmap>();

const ready = (async () => {
  // The page's fonts are not a worker's: Nunito is added here, or text is set in the
  // next family of the list (measured by that family too, so boxes still fit).
  const fonts = (self as unknown as { fonts?: FontFaceSet }).fonts;
  if (fonts && typeof FontFace !== "undefined") {
    for (const [url, weight] of [
      [nunito600, "600"],
      [nunito700, "700"],
    ]) {
      try {
        fonts.add(await new FontFace("Nunito", `url(${url})`, { weight }).load());
      } catch (error) {
        console.warn("Could not load the annotation font on the worker", error);
      }
    }
  }
  const geometry = await loadGeometry();
  geometry.measure = measureText;
  return geometry;
})();

self.onmessage = async (event: MessageEvent<Request>) => {
  const { id, key, source, width, height, annotations } = event.data;
  try {
    const geometry = await ready;
    const bitmap = source ? await createImageBitmap(await (await fetch(source)).blob()) : event.data.bitmap;
    if (bitmap) {
      pictures.delete(key);
      pictures.set(key, bitmap);
      for (const [old, kept] of pictures) {
        if (pictures.size <= KEPT) break;
        kept.close();
        pictures.delete(old);
      }
    }
    const image = pictures.get(key);
    if (!image) return self.postMessage({ id, missing: true });
    const canvas = flatten({ shot: { image, pixelSize: { width, height } }, annotations }, geometry) as OffscreenCanvas;
    const blob = await canvas.convertToBlob({ type: "image/png" });
    self.postMessage({ id, blob });
  } catch (error) {
    self.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
