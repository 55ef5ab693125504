// Drawing surfaces that work on the page and on a worker: the same drawing modules paint
// the editor's canvases and, off the page's thread, the flattened picture.
export type Canvas2D = CanvasRenderingContext2D | OffscreenCanvasRenderingContext2D;
export type AnyCanvas = HTMLCanvasElement | OffscreenCanvas;

// A canvas element on the page, an OffscreenCanvas where there is no document (a worker).
// Sizes the browser refuses throw, like a context that cannot be had.
export function makeCanvas(width: number, height: number): AnyCanvas {
  if (typeof document === "undefined") return new OffscreenCanvas(width, height);
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  return canvas;
}

export function context2d(canvas: AnyCanvas, options?: CanvasRenderingContext2DSettings): Canvas2D | null {
  return canvas.getContext("2d", options) as Canvas2D | null;
}
