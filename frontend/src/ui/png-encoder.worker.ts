// Encodes a bitmap as PNG off the page's thread: {id, bitmap} in, {id, blob} or
// {id, error} out.
interface Request {
  id: number;
  bitmap: ImageBitmap;
}

self.onmessage = async (event: MessageEvent<Request>) => {
  const { id, bitmap } = event.data;
  try {
    const canvas = new OffscreenCanvas(bitmap.width, bitmap.height);
    const context = canvas.getContext("2d");
    if (!context) throw new Error("No 2D context in the encoder.");
    context.drawImage(bitmap, 0, 0);
    bitmap.close();
    const blob = await canvas.convertToBlob({ type: "image/png" });
    self.postMessage({ id, blob });
  } catch (error) {
    self.postMessage({ id, error: error instanceof Error ? error.message : String(error) });
  }
};
