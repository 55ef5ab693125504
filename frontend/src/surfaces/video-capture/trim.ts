// The trim editor's rules, outside the components: the shortest clip, clamping the start
// and the end, validity, reading typed times and the time texts.

// The shortest clip: 0.1 s, or the whole recording when it is shorter.
export const minimumClip = (duration: number) => Math.min(0.1, duration);

// The start, kept within [0, end - minimum clip].
export function clampStart(value: number, end: number, duration: number): number {
  const upper = Math.max(0, end - minimumClip(duration));
  return Math.min(Math.max(value, 0), upper);
}

// The end, kept within [start + minimum clip, duration]; a value at or beyond the
// duration, or the duration rounded to tenths, is the duration exactly.
export function clampEnd(value: number, start: number, duration: number): number {
  if (value >= duration || Math.round(duration * 10) / 10 === value) return duration;
  return Math.min(Math.max(value, start + minimumClip(duration)), duration);
}

export const validTrim = (start: number, end: number, duration: number) =>
  Number.isFinite(start) && Number.isFinite(end) && start >= 0 && end > start && end <= duration;

// "1:05.3", "65.3", ".5": optional minutes and a colon, then seconds with optional
// decimals; null for anything else.
export function parseTime(text: string): number | null {
  const match = /^\s*(?:(\d+):)?(\d*\.?\d*)\s*$/.exec(text);
  if (!match || match[2] === "" || match[2] === ".") return null;
  const seconds = Number(match[2]);
  if (!Number.isFinite(seconds)) return null;
  return (match[1] ? Number(match[1]) * 60 : 0) + seconds;
}

// Minutes, a colon, seconds with two digits, a point and tenths: 1:05.3.
export function formatTrimTime(seconds: number): string {
  const tenths = Math.round(Math.max(0, seconds) * 10);
  const minutes = Math.floor(tenths / 600);
  const rest = (tenths % 600) / 10;
  return `${minutes}:${rest.toFixed(1).padStart(4, "0")}`;
}
