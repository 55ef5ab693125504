// The editor's PNG encoding: on a worker when the page can, on the page otherwise.
type Pending = { resolve: (url: string) => void; reject: (e: Error) => void };

let worker: Worker | null = null;
let failed = false;
let next = 0;
const pending = new Map<number, Pending>();

export function readAsDataUrl(blob: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader();
    reader.onload = () => resolve(String(reader.result));
    reader.onerror = () => reject(new Error("The picture could not be encoded."));
    reader.readAsDataURL(blob);
  });
}

function supported() {
  return typeof Worker !== "undefined" && typeof OffscreenCanvas !== "undefined" && typeof createImageBitmap !== "undefined";
}

function ensureWorker(): Worker | null {
  if (worker || failed || !supported()) return worker;
  worker = new Worker(new URL("./png-encoder.worker.ts", import.meta.url), { type: "module" });
  worker.onmessage = (event: MessageEvent<{ id: number; blob?: Blob; error?: string }>) => {
    const waiting = pending.get(event.data.id);
    pending.delete(event.data.id);
    if (!waiting) return;
    if (event.data.blob) readAsDataUrl(event.data.blob).then(waiting.resolve, waiting.reject);
    else waiting.reject(new Error(event.data.error ?? "The picture could not be encoded."));
  };
  worker.onerror = () => {
    worker?.terminate();
    worker = null;
    failed = true;
    for (const waiting of pending.values()) waiting.reject(new Error("The PNG encoder stopped."));
    pending.clear();
  };
  return worker;
}

export async function encodePng(canvas: HTMLCanvasElement): Promise<string> {
  const w = ensureWorker();
  if (w) {
    try {
      const bitmap = await createImageBitmap(canvas);
      const id = next++;
      return await new Promise<string>((resolve, reject) => {
        pending.set(id, { resolve, reject });
        w.postMessage({ id, bitmap }, [bitmap]);
      });
    } catch (error) {
      console.warn("Encoding on the worker failed; encoding here instead", error);
    }
  }
  return canvas.toDataURL("image/png");
}
