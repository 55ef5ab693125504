// The trim editor's timeline, outside the components: its scale, where a time lies on
// the strip and which time a point of the strip is, and which frames its thumbnails show.

// The strip runs from 0 to the duration rounded up to tenths (1 when that is 0).
export const timelineScale = (duration: number) => Math.ceil(duration * 10) / 10 || 1;

// Where a time lies on the strip, as a share of its width (0..1).
export function shareOf(seconds: number, duration: number): number {
  const share = seconds / timelineScale(duration);
  return Number.isFinite(share) ? Math.min(Math.max(share, 0), 1) : 0;
}

// The time at a point of the strip: `x` pixels from its left edge of `width`, within the
// recording.
export function timeAt(x: number, width: number, duration: number): number {
  if (!(width > 0)) return 0;
  const seconds = (x / width) * timelineScale(duration);
  return Math.min(Math.max(seconds, 0), duration);
}

// Thumbnails are 48 points high and as wide as the video's aspect ratio makes them
// (16:9 when it is unknown).
export const thumbnailHeight = 48;
export function thumbnailWidth(width: number, height: number): number {
  const aspect = width > 0 && height > 0 ? width / height : 16 / 9;
  return thumbnailHeight * aspect;
}

// The times of the thumbnails that fill a strip `stripWidth` wide: at most 40, frame i
// at the middle of its share of the recording, never closer than 0.05 s to its end.
export function thumbnailTimes(duration: number, stripWidth: number, frameWidth: number): number[] {
  if (!(duration > 0) || !(stripWidth > 0) || !(frameWidth > 0)) return [];
  const count = Math.min(40, Math.ceil(stripWidth / frameWidth));
  return Array.from({ length: count }, (_, i) => Math.max(0, Math.min(duration - 0.05, ((i + 0.5) * duration) / count)));
}

// Playback inside the trim: where Play starts from the playhead (the start when the
// playhead is before it or within 0.05 s of the end), and whether a playing video has
// reached the end and pauses there.
export function playFrom(playhead: number, start: number, end: number): number {
  return playhead < start || playhead >= end - 0.05 ? start : playhead;
}
export const reachedEnd = (playhead: number, end: number) => playhead >= end;
