// Annotations fading in (those a voice request added): each new identifier starts 150 ms
// after the one before it and takes 560 ms; nothing fades under reduced motion. The
// drawing rules of an appearing annotation are in render.ts.
export const APPEAR_MS = 560;
export const STAGGER_MS = 150;

export function createAppearance(reducedMotion: () => boolean = () => false) {
  const starts = new Map<string, number>();
  let last = -Infinity; // start of the identifier scheduled last

  return {
    // Schedules identifiers that are not appearing yet.
    add(ids: readonly string[], now: number) {
      if (reducedMotion()) return;
      for (const id of ids) {
        if (starts.has(id)) continue;
        last = Math.max(now, last + STAGGER_MS);
        starts.set(id, last);
      }
    },
    // Progress 0..1 of an appearing annotation; undefined once it is fully shown (or
    // never appeared).
    progress(id: string, now: number): number | undefined {
      const start = starts.get(id);
      if (start === undefined) return undefined;
      const p = (now - start) / APPEAR_MS;
      if (p >= 1) {
        starts.delete(id);
        return undefined;
      }
      return Math.max(0, p);
    },
    // Whether a fade is still under way (the page draws frame by frame only then).
    active(now: number): boolean {
      for (const [id, start] of starts) {
        if (now - start < APPEAR_MS) return true;
        starts.delete(id);
      }
      return false;
    },
  };
}

export type Appearance = ReturnType<typeof createAppearance>;

// The eased reveal g = 1 − (1 − p)³.
export const eased = (p: number) => 1 - (1 - p) ** 3;

// The scale of an appearing text or number about its centre.
export const popScale = (p: number) => 0.55 + 0.45 * (1 + 2.7 * (p - 1) ** 3 + 1.7 * (p - 1) ** 2);

// Ramanujan's perimeter of an ellipse with half-axes a and b.
export const ellipsePerimeter = (a: number, b: number) => Math.PI * (3 * (a + b) - Math.sqrt((3 * a + b) * (a + 3 * b)));

export function polylineLength(points: readonly { x: number; y: number }[]): number {
  let length = 0;
  for (let i = 1; i < points.length; i++) length += Math.hypot(points[i].x - points[i - 1].x, points[i].y - points[i - 1].y);
  return length;
}
