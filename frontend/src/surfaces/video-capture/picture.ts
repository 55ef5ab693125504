// The setup picture of the video window: the chosen display drawn 240 points wide, the
// target inside it and, with the webcam on, the camera bubble in the chosen corner of the
// target. Coordinates are the picture's own, top-left origin.
import type { Options, Sources } from "../../records/video";

export const PICTURE_WIDTH = 240;
const PLAIN_HEIGHT = 150;
const BUBBLE_SHARE = { small: 0.16, medium: 0.22, large: 0.3 } as const;

export interface Box {
  x: number;
  y: number;
  width: number;
  height: number;
}
export interface Picture {
  height: number;
  target: Box | null;
  bubble: { cx: number; cy: number; diameter: number } | null;
}

const overlaps = (a: Box, b: Box) => a.x < b.x + b.width && b.x < a.x + a.width && a.y < b.y + b.height && b.y < a.y + a.height;

export function setupPicture(options: Options, sources: Sources | null): Picture {
  const displays = sources?.displays ?? [];
  const window = options.target === "window" ? sources?.windows.find((w) => w.id === options.windowId) : undefined;
  const display =
    options.target === "window"
      ? window
        ? (displays.find((d) => overlaps(d, window)) ?? displays[0])
        : displays[0]
      : displays.find((d) => d.id === options.displayId);
  const scale = display && display.width > 0 ? PICTURE_WIDTH / display.width : 0;
  const height = display && scale > 0 ? display.height * scale : PLAIN_HEIGHT;
  const inPicture = (b: Box): Box =>
    display ? { x: (b.x - display.x) * scale, y: (b.y - display.y) * scale, width: b.width * scale, height: b.height * scale } : b;
  const target =
    options.target === "screen"
      ? { x: 0, y: 0, width: PICTURE_WIDTH, height }
      : options.target === "area"
        ? options.region && display
          ? inPicture(options.region)
          : null
        : window && display
          ? inPicture(window)
          : null;
  if (!options.webcam) return { height, target, bubble: null };
  const frame = target ?? { x: 0, y: 0, width: PICTURE_WIDTH, height };
  const diameter = Math.max(8, Math.min(frame.width, frame.height) * BUBBLE_SHARE[options.cameraSize]);
  const inset = Math.max(3, diameter * 0.18);
  const [vertical, horizontal] = options.cameraPosition.split("-");
  const cx = horizontal === "left" ? frame.x + inset + diameter / 2 : frame.x + frame.width - inset - diameter / 2;
  const cy = vertical === "top" ? frame.y + inset + diameter / 2 : frame.y + frame.height - inset - diameter / 2;
  return { height, target, bubble: { cx, cy, diameter } };
}
