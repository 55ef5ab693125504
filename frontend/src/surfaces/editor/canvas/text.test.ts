// The text box the annotation layer draws is the one the core's bounds give its handles
// and hit test, at every zoom, small fonts included.
import { readFileSync } from "node:fs";
import { beforeAll, describe, expect, it } from "vitest";
import { estimateText, instantiateGeometry, type Geometry } from "../geometry/geometry";
import { textBox } from "./text";

let geometry: Geometry;
beforeAll(async () => {
  geometry = await instantiateGeometry(readFileSync(`${process.cwd()}/generated/annotation-geometry.wasm`));
});

describe("text boxes", () => {
  it.each([
    [22, 1],
    [18 / 5, 5], // typed on a small capture shown at 500 %
    [3.6, 1],
    [40, 0.25],
    [9, 2],
  ])("font %f at scale %f", (font, s) => {
    const text = "one two three\nfour";
    const size = Math.max(9, font * s) / s; // as the layer draws it
    const drawn = textBox(text, size, s, estimateText);
    const bounds = geometry.visualBounds({ id: "t", kind: "text", color: "red", stroke_width: 1, font_size: font, text, x: 0, y: 0 }, s)!;
    expect(drawn.width).toBeCloseTo(bounds.width);
    expect(drawn.height).toBeCloseTo(bounds.height);
  });
});
