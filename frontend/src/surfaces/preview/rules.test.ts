import { describe, expect, it } from "vitest";
import type { PreviewContent } from "../../records/capture";
import { actionStatus, cardButtons, pinnedOpacity, swipeDirection, swipeDismisses, wheelPixels } from "./rules";

const image: PreviewContent = { kind: "image", id: "a", data_url: "data:image/png;base64,", width: 2, height: 2, is_full_page: false };
const page: PreviewContent = { ...image, is_full_page: true };
const text: PreviewContent = { kind: "text", id: "t", text: "hello" };
const color: PreviewContent = { kind: "color", id: "c", hex: "#0C2238", rgb: { r: 12, g: 34, b: 56 } };
const labels = (content: PreviewContent | null, pinned: boolean) =>
  cardButtons(content, pinned, "Pictures", false).map((b) => b.label);

describe("card buttons", () => {
  it.each([
    [image, false, ["Edit", "Copy", "Save to Pictures", "Pin", "Dismiss"]],
    [image, true, ["Edit", "Copy", "Save to Pictures", "Unpin"]],
    [page, false, ["Edit", "Copy", "Save to Pictures", "Dismiss"]],
    [text, false, ["Edit", "Copy", "Save to Pictures", "Dismiss"]],
    [color, false, ["Copy HEX", "Copy RGB", "Dismiss"]],
    [null, false, ["Dismiss"]],
  ])("%o pinned=%s", (content, pinned, expected) => {
    expect(labels(content, pinned)).toEqual(expected);
  });

  it("labels the save button with the folder once known", () => {
    expect(cardButtons(image, false, null, false)[2].label).toBe("Save to folder");
  });
});

describe("action status", () => {
  it.each([
    [image, "copy", undefined, "Copied"],
    [color, "copy_rgb", undefined, "Copied"],
    [image, "save", "/p/x.png", "Saved to Pictures"],
    [text, "save", undefined, "Text saved"],
    [image, "save", undefined, "Screenshot saved"],
    [image, "pin", undefined, null],
  ] as const)("%o %s", (content, action, path, expected) => {
    expect(actionStatus(content, action, path, "Pictures")).toBe(expected);
  });
});

describe("gestures", () => {
  it("dismisses from 70 px, settles at 69", () => {
    expect(swipeDismisses(69)).toBe(false);
    expect(swipeDismisses(70)).toBe(true);
  });
  it.each([
    [3, 0, "undecided"],
    [10, 2, "follow"],
    [-5, 0, "drag"],
    [0, 6, "drag"],
    [5, 5, "drag"],
  ] as const)("move (%d, %d) is %s", (dx, dy, expected) => {
    expect(swipeDirection(dx, dy)).toBe(expected);
  });
  it("keeps the pinned opacity between 0.1 and 1", () => {
    expect(pinnedOpacity(0.2, 1000)).toBe(0.1);
    expect(pinnedOpacity(0.9, -1000)).toBe(1);
    expect(pinnedOpacity(0.5, 100)).toBeCloseTo(0.3);
  });
  it("scales wheel lines and pages", () => {
    expect(wheelPixels(2, 1, 240)).toBe(32);
    expect(wheelPixels(1, 2, 240)).toBe(240);
    expect(wheelPixels(7, 0, 240)).toBe(7);
  });
});
