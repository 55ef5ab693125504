// The video window's setup picture: which display is drawn, where the target lands in it
// and the camera bubble's size and corner.
import { describe, expect, it } from "vitest";
import { setupPicture } from "./picture";
import { DEFAULT_OPTIONS, type Options, type Sources } from "../../records/video";

// Two displays side by side, the right one taller; a window on the right one.
const sources: Sources = {
  windowAudioScope: undefined,
  displays: [
    { id: 1, name: "Left", x: 0, y: 0, width: 1440, height: 900 },
    { id: 2, name: "Right", x: 1440, y: 0, width: 1200, height: 1920 },
  ],
  windows: [{ id: 7, title: "Notes", app: "Editor", x: 1740, y: 480, width: 600, height: 400 }],
  microphones: [],
  cameras: [],
};
const options = (patch: Partial<Options>): Options => ({ ...DEFAULT_OPTIONS, displayId: 1, ...patch });

describe("the setup picture", () => {
  it.each([
    ["the whole chosen display", options({}), 150, { x: 0, y: 0, width: 240, height: 150 }],
    ["no display: 240 × 150 and the screen as the target", options({ displayId: null }), 150, { x: 0, y: 0, width: 240, height: 150 }],
    ["an area in display points", options({ target: "area", displayId: 2, region: { x: 1740, y: 960, width: 600, height: 480 } }), 384, { x: 60, y: 192, width: 120, height: 96 }],
    ["an area not yet drawn", options({ target: "area" }), 150, null],
    ["a window on the display it overlaps", options({ target: "window", windowId: 7 }), 384, { x: 60, y: 96, width: 120, height: 80 }],
    ["a window that is gone: the first display, nothing drawn", options({ target: "window", windowId: 9 }), 150, null],
  ])("%s", (_, chosen, height, target) => {
    const picture = setupPicture(chosen, sources);
    expect(picture.height).toBeCloseTo(height);
    expect(picture.target).toEqual(target);
    expect(picture.bubble).toBeNull();
  });

  it.each([
    // The smaller side of 240 × 150 is 150: 150 × 0.22 = 33, inset 33 × 0.18.
    ["medium, bottom right", { cameraSize: "medium", cameraPosition: "bottom-right" }, { cx: 240 - 5.94 - 16.5, cy: 150 - 5.94 - 16.5, diameter: 33 }],
    ["large, top left", { cameraSize: "large", cameraPosition: "top-left" }, { cx: 8.1 + 22.5, cy: 8.1 + 22.5, diameter: 45 }],
    // A 120 × 15 target: 15 × 0.16 is under the 8-point least, and the inset 3.
    ["small in a thin area, top right", { target: "area", region: { x: 0, y: 0, width: 720, height: 90 }, cameraSize: "small", cameraPosition: "top-right" }, { cx: 120 - 3 - 4, cy: 3 + 4, diameter: 8 }],
  ] as [string, Partial<Options>, { cx: number; cy: number; diameter: number }][])("camera bubble %s", (_, patch, bubble) => {
    const picture = setupPicture(options({ webcam: true, ...patch }), sources);
    expect(picture.bubble?.diameter).toBeCloseTo(bubble.diameter);
    expect(picture.bubble?.cx).toBeCloseTo(bubble.cx);
    expect(picture.bubble?.cy).toBeCloseTo(bubble.cy);
  });
});
