// The colour picker page's arithmetic: the zoom of the loupe, the image pixel under a
// window point, the pixel's colour, and where the readout sits next to the loupe.

export const ZOOM_START = 8;
export const ZOOM_MIN = 2;
export const ZOOM_MAX = 32;
export const LOUPE = 144;  // CSS pixels
export const READOUT = { width: 132, height: 40 };
const GAP = 8;

// One wheel event: up (a negative delta) zooms in, down zooms out, zero does nothing.
export function nextZoom(zoom: number, deltaY: number): number {
  if (deltaY === 0) return zoom;
  return Math.min(ZOOM_MAX, Math.max(ZOOM_MIN, zoom + (deltaY < 0 ? 1 : -1)));
}

// The image pixel under a point of the picker, clamped into the image.
export function pixelAt(
  point: { x: number; y: number },
  picker: { left: number; top: number; width: number; height: number },
  image: { width: number; height: number },
): { x: number; y: number } {
  const clamp = (v: number, max: number) => Math.min(max - 1, Math.max(0, v));
  return {
    x: clamp(Math.floor(((point.x - picker.left) * image.width) / Math.max(1, picker.width)), image.width),
    y: clamp(Math.floor(((point.y - picker.top) * image.height) / Math.max(1, picker.height)), image.height),
  };
}

export function colorAt(bytes: Uint8Array, width: number, x: number, y: number) {
  const at = (y * width + x) * 4;
  const rgb = [bytes[at], bytes[at + 1], bytes[at + 2]] as const;
  const hex = `#${rgb.map((v) => v.toString(16).padStart(2, "0").toUpperCase()).join("")}`;
  return { hex, rgb };
}

// The readout's top-left: 8 px below the loupe, or above it near the bottom edge, and
// at least 8 px inside the window.
export function readoutPosition(pointer: { x: number; y: number }, view: { width: number; height: number }) {
  const half = LOUPE / 2;
  let top = pointer.y + half + GAP;
  if (top + READOUT.height > view.height - GAP) top = pointer.y - half - GAP - READOUT.height;
  const left = pointer.x - READOUT.width / 2;
  const inside = (v: number, size: number, max: number) => Math.min(max - size - GAP, Math.max(GAP, v));
  return { left: inside(left, READOUT.width, view.width), top: inside(top, READOUT.height, view.height) };
}
