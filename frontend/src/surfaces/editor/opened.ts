// A picture opened in the editor: a data URL decoded in the page, and the edits stored
// with a capture read back when it is opened again.
import { readAnnotations } from "./model";

export interface DecodedImage {
  image: CanvasImageSource;
  width: number;
  height: number;
}

// Decodes a data URL in the page: an empty image or a decoding failure is an error.
export async function decodeDataUrl(dataUrl: string): Promise<DecodedImage> {
  const image = new Image();
  image.src = dataUrl;
  try {
    await image.decode();
  } catch {
    throw new Error("Image decoding failed");
  }
  if (!image.naturalWidth || !image.naturalHeight) throw new Error("Image is empty");
  return { image, width: image.naturalWidth, height: image.naturalHeight };
}

// Stored edits as reopened: only for this capture, a valid document, version 1.
export function readOpenedEdits(value: unknown, captureId: string) {
  if (typeof value !== "object" || value === null) return null;
  const v = value as Record<string, unknown>;
  if (v.capture_id !== captureId || typeof v.base_data_url !== "string") return null;
  if (!v.base_data_url.startsWith("data:image/png;base64,")) return null;
  const doc = v.document as Record<string, unknown> | null;
  if (typeof doc !== "object" || doc === null || doc.version !== 1) return null;
  const annotations = readAnnotations(doc.annotations);
  if (!annotations) return null;
  return { base: v.base_data_url, annotations, beautify: doc.beautify ?? null };
}
