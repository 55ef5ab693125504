// The compiled geometry, loaded from the very file the page ships.
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import type { Annotation } from "../model";
import { instantiateGeometry, type Geometry } from "./geometry";

let g: Geometry;
beforeAll(async () => {
  const bytes = readFileSync(`${process.cwd()}/generated/annotation-geometry.wasm`);
  g = await instantiateGeometry(bytes);
});

const box = (id: string, x: number, y: number, width: number, height: number): Annotation => ({
  id,
  kind: "box",
  color: "red",
  stroke_width: 4,
  x,
  y,
  width,
  height,
});

describe("compiled annotation geometry", () => {
  it("bends an arrow without a stored curvature by min(0.09 × length, 60)", () => {
    [[10, 0.9], [100, 9], [500, 45], [1000, 60]].forEach(([l, c]) => expect(g.defaultCurvature(l)).toBeCloseTo(c, 12));
    const arrow: Annotation = { id: "a", kind: "arrow", color: "red", stroke_width: 35, x1: 0, y1: 0, x2: 100, y2: 0 };
    expect(g.curvatureOf(arrow)).toBe(9);
    expect(g.curvatureOf({ ...arrow, arrow_curvature: 0 })).toBe(0);
    // The control point: the chord's midpoint plus the curvature along the normal (−dy, dx).
    expect(g.controlPoint({ x: 0, y: 0 }, { x: 100, y: 0 }, 9)).toEqual({ x: 50, y: 9 });
  });

  it("lists annotations near a point nearest first, and follows a changed list", () => {
    const list = [box("far", 0, 0, 100, 100), box("inner", 40, 40, 20, 20), box("away", 500, 500, 10, 10)];
    expect(g.annotationsAt(list, 50, 50, 10, 1)).toEqual([0, 1]);
    expect(g.annotationsAt(list, 45, 2, 10, 1)).toEqual([0]);
    const next = [list[2], list[1]];
    expect(g.annotationsAt(next, 505, 505, 10, 1)).toEqual([0]);
    expect(g.annotationsAt([], 0, 0, 10, 1)).toEqual([]);
  });

  it("finds by drawn bounds exactly what a distance to every annotation finds", () => {
    // Every kind, bent and traced arrows, a text centred on a rectangle, a reversed box and
    // one that cannot be drawn; presses on a grid around them at two zooms.
    const kinds: Annotation[] = [
      box("box", 100, 100, 80, 60),
      { ...box("reversed", 300, 200, -90, -70), kind: "ellipse" },
      { ...box("nan", NaN, 10, 50, 50), kind: "highlight" },
      { id: "arrow", kind: "arrow", color: "red", stroke_width: 8, x1: 20, y1: 300, x2: 260, y2: 320, arrow_curvature: 70 },
      { id: "plain", kind: "arrow", color: "red", stroke_width: 35, x1: 200, y1: 40, x2: 380, y2: 160 },
      { id: "traced", kind: "arrow", color: "red", stroke_width: 6, x1: 40, y1: 40, x2: 160, y2: 20, points: Array.from({ length: 30 }, (_, i) => ({ x: 40 + i * 4, y: 40 - 30 * Math.sin(i / 6) })) },
      { id: "line", kind: "line", color: "red", stroke_width: 2, x1: 350, y1: 350, x2: 360, y2: 250 },
      { id: "free", kind: "freehand", color: "red", stroke_width: 3, points: [{ x: 120, y: 220 }, { x: 170, y: 260 }, { x: 140, y: 300 }] },
      { id: "text", kind: "text", color: "red", stroke_width: 2, x: 220, y: 220, width: 40, height: 40, text: "Look here", font_size: 14 },
      { id: "number", kind: "number", color: "red", stroke_width: 2, x: 60, y: 160, text: "3" },
    ];
    const list = [...kinds, ...kinds.map((a) => g.translate(a, 7, 5))];
    const differ: string[] = [];
    let found = 0;
    for (const zoom of [1, 0.25]) {
      const t = 10 / zoom;
      for (let x = -20; x <= 420; x += 17)
        for (let y = -20; y <= 420; y += 17) {
          const everyOne = list
            .map((a, i) => [g.distance(a, { x, y }, zoom), i] as const)
            .filter(([d]) => d !== null && d <= t)
            .sort((l, r) => l[0]! - r[0]!)
            .map(([, i]) => i);
          const indexed = g.annotationsAt(list, x, y, t, zoom);
          found += indexed.length;
          if (indexed.join() !== everyOne.join()) differ.push(`${x}, ${y} at ${zoom}: ${indexed} vs ${everyOne}`);
        }
    }
    expect(differ).toEqual([]);
    expect(found).toBeGreaterThan(200);
  }, 30_000);

  it("bounds a text by the page's measurer, centred on its rectangle when it has one", () => {
    g.measure = (text, size) => ({ width: text.length * size, height: size });
    g.invalidate();
    const text: Annotation = { id: "t", kind: "text", color: "red", stroke_width: 2, x: 10, y: 20, text: "ab", font_size: 20 };
    // pad = max(0.35 × 20, 4) = 7: 40 + 14 wide, 20 + 7 high.
    expect(g.visualBounds(text, 1)).toEqual({ x: 10, y: 20, width: 54, height: 27 });
    const centred = g.visualBounds({ ...text, width: 100, height: 100 }, 1)!;
    expect(centred.x + centred.width / 2).toBe(60);
    expect(centred.y + centred.height / 2).toBe(70);
  });

  it("moves every coordinate and point", () => {
    const stroke: Annotation = { id: "f", kind: "freehand", color: "red", stroke_width: 3, points: [{ x: 1, y: 2 }, { x: 3, y: 4 }] };
    expect(g.translate(stroke, 10, -1)).toEqual({ ...stroke, points: [{ x: 11, y: 1 }, { x: 13, y: 3 }] });
    expect(g.translate(box("b", 1, 2, 3, 4), 5, 5)).toMatchObject({ x: 6, y: 7, width: 3, height: 4, id: "b" });
  });

  it.each([
    ["a box", true, box("b", 0, 0, 5, 5)],
    ["a box of zero width", false, box("b", 0, 0, 0, 5)],
    ["a box at infinity", false, box("b", Infinity, 0, 5, 5)],
    ["a line with NaN", false, { id: "l", kind: "line", color: "red", stroke_width: 1, x1: NaN, y1: 0, x2: 1, y2: 1 }],
    ["a number without text", false, { id: "n", kind: "number", color: "red", stroke_width: 1, x: 1, y: 1 }],
    ["a one-point drawing", false, { id: "f", kind: "freehand", color: "red", stroke_width: 1, points: [{ x: 1, y: 1 }] }],
  ] as [string, boolean, Annotation][])("renderable: %s → %s", (_, expected, a) => {
    expect(g.isRenderable(a)).toBe(expected);
  });

  it.each([
    ["rounded outward", { x: 10.5, y: 10.2, width: 20, height: 20.1 }, { x: 10, y: 10, width: 21, height: 21 }],
    ["the whole image", { x: 0, y: 0, width: 100, height: 50 }, null],
    ["1 pixel high", { x: 10, y: 10, width: 20, height: 1 }, null],
    ["clamped to the image", { x: -10, y: 40, width: 50, height: 30 }, { x: 0, y: 40, width: 40, height: 10 }],
  ])("crop rectangle %s", (_, target, expected) => {
    expect(g.cropRect(100, 50, target)).toEqual(expected);
  });

  it("draws a nearly straight traced arrow straight, onto its ends", () => {
    const points = Array.from({ length: 20 }, (_, i) => ({ x: i * 10, y: i % 2 ? 1 : 0 }));
    const arrow: Annotation = { id: "a", kind: "arrow", color: "red", stroke_width: 4, x1: 0, y1: 0, x2: 190, y2: 0, points };
    const path = g.drawnPath(arrow)!;
    expect(path).toHaveLength(2);
    expect(path[0].x).toBeCloseTo(0);
    expect(path[1].x).toBeCloseTo(190);
    expect(g.smooth(points)).toHaveLength(2);
    const curl = Array.from({ length: 40 }, (_, i) => ({ x: 100 * Math.cos(i / 8), y: 100 * Math.sin(i / 8) }));
    expect(g.smooth(curl).length).toBeGreaterThan(2);
  });
});
