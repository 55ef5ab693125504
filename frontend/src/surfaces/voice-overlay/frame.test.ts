import { describe, expect, it } from "vitest";
import { checkFrame, type Frame, minutesSeconds, pillContent, type Placement, placePill } from "./frame";

const base = { width: 1000, height: 800, trail: [], selection: null, shape: "circle" };

function frame(extra: Record<string, unknown>): Frame {
  const checked = checkFrame({ ...base, ...extra });
  if (!checked) throw new Error("the frame should pass");
  return checked;
}

describe("the frame check", () => {
  it.each([
    ["no size", { width: 0 }],
    ["a trail point that is not finite", { trail: [{ x: 1, y: Number.NaN }] }],
    ["a level above 1", { levels: [0.5, 1.2] }],
    ["an unknown shape", { shape: "star" }],
    ["an unknown status", { status: "busy" }],
    ["a negative time", { elapsed: -1 }],
  ])("refuses %s", (_name, extra) => {
    expect(checkFrame({ ...base, ...extra })).toBeNull();
  });
  it("takes null as no frame and a full frame as it is", () => {
    expect(checkFrame(null)).toBeNull();
    expect(frame({ take_id: "voice-overlay-1", levels: [0.1], elapsed: 3, mode: "dictate" }).mode).toBe("dictate");
  });
});

describe("the pill", () => {
  it("moves up near the bottom and down only well away from it", () => {
    let placed: Placement | null = null;
    const at = (y: number) => frame({ take_id: "t", levels: [0.1], trail: [{ x: 10, y: y - 5 }, { x: 10, y }] });
    const tops = [700, 650, 600, 650].map((y) => (placed = placePill(at(y), placed, 1)).top);
    expect(tops).toEqual([true, true, false, false]);
  });
  it("keeps its place for the take's result and stays down with a status", () => {
    const up = placePill(frame({ take_id: "t", trail: [{ x: 1, y: 780 }, { x: 2, y: 790 }] }), null, 1);
    expect(placePill(frame({ take_id: "t-result" }), up, 1).top).toBe(true);
    expect(placePill(frame({ take_id: "t-result", status: "thinking" }), up, 1).top).toBe(false);
  });
  it("says what the take does", () => {
    expect(pillContent(frame({ levels: [0.2, 0.5], elapsed: 75.9 }))).toMatchObject({
      label: "Listening",
      glow: true,
      time: "1:15",
    });
    expect(pillContent(frame({ levels: [], selection: { x: 1, y: 1, width: 5, height: 5 } }))).toMatchObject({
      label: "Area selected",
      accessibleLabel: "Listening, area selected",
    });
    expect(pillContent(frame({ status: "notice", message: "Didn’t hear anything." }))?.label).toBe(
      "Didn’t hear anything.",
    );
    expect(pillContent(frame({ trail: [{ x: 1, y: 1 }] }))).toBeNull();
    expect(minutesSeconds(undefined)).toBe("0:00");
  });
});
