// The fade-in schedule and its easing.
import { describe, expect, it } from "vitest";
import { createAppearance, eased, ellipsePerimeter, popScale } from "./appear";

describe("appearing annotations", () => {
  it("starts each new identifier 150 ms after the one before and ends after 560 ms", () => {
    const fade = createAppearance();
    fade.add(["a", "b"], 1000);
    fade.add(["b", "c"], 1100); // b is already appearing
    expect([fade.progress("a", 1000), fade.progress("b", 1000), fade.progress("c", 1000)]).toEqual([0, 0, 0]);
    expect(fade.progress("b", 1150 + 280)).toBeCloseTo(0.5);
    expect(fade.progress("c", 1300 + 56)).toBeCloseTo(0.1);
    expect(fade.active(1300 + 559)).toBe(true);
    expect(fade.progress("a", 1560)).toBeUndefined();
    expect(fade.active(1300 + 560)).toBe(false);
    expect(fade.progress("c", 1300 + 100)).toBeUndefined(); // done and forgotten
  });

  it("fades nothing when the system asks for reduced motion", () => {
    const fade = createAppearance(() => true);
    fade.add(["a"], 0);
    expect(fade.progress("a", 10)).toBeUndefined();
    expect(fade.active(10)).toBe(false);
  });

  it("eases, pops and measures as drawn", () => {
    expect([eased(0), eased(0.5), eased(1)]).toEqual([0, 0.875, 1]);
    expect(popScale(1)).toBeCloseTo(1);
    expect(popScale(0)).toBeCloseTo(0.55);
    expect(ellipsePerimeter(10, 10)).toBeCloseTo(2 * Math.PI * 10);
  });
});
