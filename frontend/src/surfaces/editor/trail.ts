// The pointer trail of a voice take, shared by the canvas and the voice take: the pointer
// over the image sampled every 1/60 s while recording (positions taken while the
// microphone opens count from the real start), and the target dragged during the take.
import type { Point, Rect } from "./model";
import type { Sample } from "./requests";

export interface VoiceTrail {
  phase: "idle" | "opening" | "recording";
  startedAt: number; // page clock, ms
  samples: Sample[];
  openingSamples: { x: number; y: number; at: number }[];
  box: Rect | null;
  pointer: Point | null; // over the image, image pixels
  drag: { from: Point; scale: number } | null;
}

export function createTrail(now = () => Date.now()) {
  const trail: VoiceTrail = { phase: "idle", startedAt: 0, samples: [], openingSamples: [], box: null, pointer: null, drag: null };
  let timer: ReturnType<typeof setInterval> | null = null;
  const sample = () => {
    if (!trail.pointer || trail.drag) return;
    if (trail.phase === "opening") trail.openingSamples.push({ ...trail.pointer, at: now() });
    else if (trail.phase === "recording")
      trail.samples.push({ ...trail.pointer, time: Math.max(0, (now() - trail.startedAt) / 1000) });
  };
  return {
    trail,
    // null: the microphone is opening; a time: the recording started then.
    begin(startedAt: number | null) {
      if (startedAt === null) {
        Object.assign(trail, { phase: "opening", samples: [], openingSamples: [], box: null, drag: null });
      } else {
        trail.phase = "recording";
        trail.startedAt = startedAt;
        trail.samples = trail.openingSamples
          .filter((s) => s.at >= startedAt)
          .map((s) => ({ x: s.x, y: s.y, time: (s.at - startedAt) / 1000 }));
        trail.openingSamples = [];
      }
      timer ??= setInterval(sample, 1000 / 60);
    },
    take(): { samples: Sample[]; box: Rect | null } {
      const out = { samples: trail.samples, box: trail.box };
      if (timer) clearInterval(timer);
      timer = null;
      Object.assign(trail, { phase: "idle", samples: [], openingSamples: [], box: null, drag: null });
      return out;
    },
    active: () => trail.phase !== "idle",
    // Pointer handling from the canvas (image pixels; scale = screen pixels per image pixel).
    move(p: Point, size: { width: number; height: number }) {
      const inside = p.x >= 0 && p.y >= 0 && p.x <= size.width && p.y <= size.height;
      trail.pointer = inside ? p : null;
      if (!trail.drag) return;
      const clamp = (v: number, max: number) => Math.min(max, Math.max(0, v));
      const a = trail.drag.from;
      const b = { x: clamp(p.x, size.width), y: clamp(p.y, size.height) };
      const rect = { x: Math.min(a.x, b.x), y: Math.min(a.y, b.y), width: Math.abs(a.x - b.x), height: Math.abs(a.y - b.y) };
      const big = rect.width * trail.drag.scale >= 4 && rect.height * trail.drag.scale >= 4;
      trail.box = big ? rect : null;
    },
    press(p: Point, scale: number) {
      trail.drag = { from: p, scale };
    },
    release() {
      trail.drag = null;
    },
  };
}

export type Trail = ReturnType<typeof createTrail>;
