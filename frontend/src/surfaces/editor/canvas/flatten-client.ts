// Flattened pictures as PNG data URLs for previews, exports, copies and shares. They are
// drawn and encoded on a worker, so a 4K picture does not hold the page's thread for
// longer than a frame; where no worker can be made, or after it failed, the page draws
// them itself and encodes them on the PNG encoder's worker.
import type { Geometry } from "../geometry/geometry";
import type { EditorDocument } from "../model";
import { encodePng, readAsDataUrl } from "../../../ui/png-encoder";
import { flatten } from "./flatten";

type Answer = { blob?: Blob; missing?: boolean; error?: string };

let worker: Worker | null = null;
let failed = false;
let next = 0;
let keys = 0;
const pending = new Map<number, (answer: Answer) => void>();
const pictureKeys = new WeakMap<object, string>();

function supported() {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap !== "undefined";
}

function stop(reason: string) {
  worker?.terminate();
  worker = null;
  failed = true;
  for (const answer of pending.values()) answer({ error: reason });
  pending.clear();
}

function ensureWorker(): Worker | null {
  if (worker || failed || !supported()) return worker;
  try {
    worker = new Worker(new URL("./flatten.worker.ts", import.meta.url), { type: "module" });
  } catch (error) {
    console.warn("The flattening worker could not be started", error);
    failed = true;
    return null;
  }
  worker.onmessage = (event: MessageEvent<Answer & { id: number }>) => {
    const answer = pending.get(event.data.id);
    pending.delete(event.data.id);
    answer?.(event.data);
  };
  worker.onerror = () => stop("The flattening worker stopped.");
  return worker;
}

// Sentences of the drawing modules ("The image could not be rendered." …) are the
// document's own failures and reach the user; anything else is the worker's.
const isSentence = (message: string) => /^The .* could not be (rendered|prepared|encoded)\.$/.test(message);

async function onWorker(w: Worker, doc: EditorDocument): Promise<string> {
  const shot = doc.shot!;
  const picture = shot.image as object;
  let key = pictureKeys.get(picture);
  const ask = async (withPicture: boolean): Promise<Answer> => {
    // An image loaded from an address is decoded again on the worker: a bitmap made here
    // would copy every pixel on the page's thread first.
    const image = shot.image;
    const source = withPicture && image instanceof HTMLImageElement && image.src ? image.src : undefined;
    const bitmap = withPicture && !source ? await createImageBitmap(image as ImageBitmapSource) : undefined;
    const id = next++;
    const { width, height } = shot.pixelSize;
    return new Promise((resolve) => {
      pending.set(id, resolve);
      w.postMessage({ id, key, bitmap, source, width, height, annotations: doc.annotations }, bitmap ? [bitmap] : []);
    });
  };
  let answer: Answer;
  if (key) answer = await ask(false);
  else {
    key = `picture-${++keys}`;
    pictureKeys.set(picture, key);
    answer = await ask(true);
  }
  if (answer.missing) answer = await ask(true);
  if (answer.blob) return readAsDataUrl(answer.blob);
  throw new Error(answer.error ?? "The image could not be rendered.");
}

export async function flattenToPng(doc: EditorDocument, geometry: Geometry): Promise<string> {
  const w = ensureWorker();
  if (w && doc.shot) {
    try {
      return await onWorker(w, doc);
    } catch (error) {
      const message = error instanceof Error ? error.message : "";
      if (isSentence(message)) throw error;
      console.warn("Flattening on the worker failed; drawing here instead", error);
      if (!failed) stop("The flattening worker stopped.");
    }
  }
  return encodePng(flatten(doc, geometry) as HTMLCanvasElement);
}
