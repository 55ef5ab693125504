// The voice overlay page's pure side: the frame check, where the pill goes and what it
// says. The page itself (VoiceOverlaySurface.tsx) polls, draws and announces.
import { VoiceGestureFrameSchema } from "../../records/capture";
import { attempt } from "../../records/schema";

export type Frame = NonNullable<ReturnType<typeof checkFrame>>;

// The frame when it passes the check, otherwise null.
export function checkFrame(value: unknown) {
  if (value === null || value === undefined) return null;
  return attempt(VoiceGestureFrameSchema, value)?.value ?? null;
}

// The key the page announces a take by.
export function takeKey(frame: Frame): string {
  return frame.take_id ?? "legacy";
}

// The take a placement belongs to: a result carries its take's id and "-result".
export function placementKey(frame: Frame): string {
  return takeKey(frame).replace(/-result$/, "");
}

export interface Placement {
  key: string;
  top: boolean;
}

// Whether the pill sits at the top: it moves up when the pointer (or the selection's
// bottom) comes within 120 points of the bottom edge, and down once it leaves the lowest
// 180; never while a status or a mode shows.
export function placePill(frame: Frame, last: Placement | null, scale: number): Placement {
  const key = placementKey(frame);
  const wasTop = last !== null && last.key === key && last.top;
  if (frame.status !== undefined || frame.mode !== undefined) return { key, top: false };
  let reference: number | null = null;
  const end = frame.trail[frame.trail.length - 1];
  if (frame.trail.length >= 2 && end) {
    const inside = end.x >= 0 && end.x < frame.width && end.y >= 0 && end.y < frame.height;
    reference = inside ? end.y : null;
  } else if (frame.selection) {
    reference = frame.selection.y + frame.selection.height;
  }
  if (reference === null) return { key, top: wasTop };
  const threshold = (wasTop ? 180 : 120) * scale;
  return { key, top: reference > frame.height - threshold };
}

export interface PillContent {
  kind: "thinking" | "notice" | "selection" | "microphone";
  label: string;
  accessibleLabel: string;
  levels: number[];
  glow: boolean;
  time: string | null;
}

export function minutesSeconds(elapsed: number | undefined): string {
  const whole = Math.max(0, Math.floor(elapsed ?? 0));
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, "0")}`;
}

// What the pill shows; null when the frame has neither levels nor a status.
export function pillContent(frame: Frame): PillContent | null {
  if (frame.status !== undefined) {
    const label = frame.message ?? "";
    return { kind: frame.status, label, accessibleLabel: label, levels: [], glow: false, time: null };
  }
  if (frame.levels === undefined) return null;
  const selected = frame.selection !== null;
  const label = selected
    ? "Area selected"
    : frame.mode === "command"
      ? "Command"
      : frame.mode === "dictate"
        ? "Dictating"
        : "Listening";
  const last = frame.levels[frame.levels.length - 1] ?? 0;
  return {
    kind: selected ? "selection" : "microphone",
    label,
    accessibleLabel: selected ? "Listening, area selected" : label,
    levels: frame.levels,
    glow: last > 0.35,
    time: minutesSeconds(frame.elapsed),
  };
}

// The segment ending at point i (from 1) fades in with i / n × 0.8.
export function segmentOpacity(index: number, points: number): number {
  return (index / points) * 0.8;
}
