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
