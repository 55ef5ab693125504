// The timeline's thumbnails: frames of the recording drawn side by side into a canvas
// by a video element of their own, one seek after another. Each load or seek waits at
// most 5 seconds; one that does not come ends the drawing, and what is not drawn leaves
// the canvas clear, so the poster behind it shows there.
import { thumbnailHeight } from "./timeline";

const patience = 5000;

// Resolves true once the element fires the event, false after `ms` or when aborted.
function fired(target: HTMLMediaElement, name: string, ms: number, signal: AbortSignal): Promise<boolean> {
  return new Promise((resolve) => {
    const done = (value: boolean) => {
      clearTimeout(timer);
      target.removeEventListener(name, onEvent);
      target.removeEventListener("error", onError);
      signal.removeEventListener("abort", onAbort);
      resolve(value);
    };
    const onEvent = () => done(true);
    const onError = () => done(false);
    const onAbort = () => done(false);
    const timer = setTimeout(() => done(false), ms);
    target.addEventListener(name, onEvent);
    target.addEventListener("error", onError);
    signal.addEventListener("abort", onAbort);
  });
}

// Draws the frames at `times` into the canvas, `frameWidth` points apart; the number
// drawn. Stops when `signal` aborts (the preview went away or shows another recording).
export async function drawThumbnails(
  canvas: HTMLCanvasElement,
  src: string,
  times: number[],
  frameWidth: number,
  signal: AbortSignal,
): Promise<number> {
  const context = canvas.getContext("2d");
  if (!context || times.length === 0) return 0;
  const scale = window.devicePixelRatio || 1;
  canvas.width = Math.round(times.length * frameWidth * scale);
  canvas.height = Math.round(thumbnailHeight * scale);
  const video = document.createElement("video");
  video.muted = true;
  video.preload = "auto";
  let drawn = 0;
  try {
    const loaded = fired(video, "loadeddata", patience, signal);
    video.src = src;
    if (!(await loaded)) return 0;
    for (const [i, at] of times.entries()) {
      const seeked = fired(video, "seeked", patience, signal);
      video.currentTime = at;
      if (!(await seeked)) break;
      context.drawImage(video, i * frameWidth * scale, 0, frameWidth * scale, thumbnailHeight * scale);
      drawn++;
    }
  } catch {
    // A frame that cannot be drawn ends the drawing; the poster stands in for the rest.
  } finally {
    video.removeAttribute("src");
    video.load();
  }
  return drawn;
}
