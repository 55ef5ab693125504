import { describe, expect, it } from "vitest";
import { playFrom, shareOf, thumbnailTimes, thumbnailWidth, timeAt, timelineScale } from "./timeline";

describe("the trim editor's timeline", () => {
  it("runs to the duration rounded up to tenths, and to 1 for an empty recording", () => {
    expect(timelineScale(12.34)).toBe(12.4);
    expect(timelineScale(3)).toBe(3);
    expect(timelineScale(0)).toBe(1);
  });

  it("places times on the strip and reads them back from a point, within the recording", () => {
    expect(shareOf(1.5, 3)).toBe(0.5);
    expect(shareOf(-1, 3)).toBe(0);
    expect(shareOf(9, 3)).toBe(1);
    expect(timeAt(150, 300, 3)).toBe(1.5);
    expect(timeAt(-20, 300, 3)).toBe(0);
    // The scale of 2.95 s is 3 s: the strip's right end is past the recording's end.
    expect(timeAt(300, 300, 2.95)).toBe(2.95);
    expect(timeAt(10, 0, 3)).toBe(0);
  });

  it("takes up to 40 thumbnails from the middles of their shares, never at the very end", () => {
    expect(thumbnailWidth(1280, 720)).toBeCloseTo(85.33, 2);
    expect(thumbnailWidth(0, 0)).toBeCloseTo(85.33, 2);
    expect(thumbnailTimes(10, 400, 100)).toEqual([1.25, 3.75, 6.25, 8.75]);
    expect(thumbnailTimes(10, 10000, 48)).toHaveLength(40);
    // One frame of a 0.06 s recording would lie at 0.03 s; 0.05 s before the end is 0.01 s.
    const short = thumbnailTimes(0.06, 40, 48);
    expect(short).toHaveLength(1);
    expect(short[0]).toBeCloseTo(0.01);
    expect(thumbnailTimes(0, 400, 48)).toEqual([]);
  });

  it("plays from the start when the playhead is outside the trim or at its end", () => {
    expect(playFrom(0.5, 1, 4)).toBe(1);
    expect(playFrom(2, 1, 4)).toBe(2);
    expect(playFrom(3.96, 1, 4)).toBe(1);
    expect(playFrom(5, 1, 4)).toBe(1);
  });
});
