// The picker page's arithmetic: zoom limits, the pixel under the pointer at the image's
// edges, colour text and where the readout goes near the bottom.
import { describe, expect, it } from "vitest";
import { colorAt, nextZoom, pixelAt, readoutPosition, ZOOM_MAX, ZOOM_MIN, ZOOM_START } from "./picker";

describe("the picker page", () => {
  it("keeps the zoom between 2 and 32 and ignores a zero delta", () => {
    let zoom = ZOOM_START;
    for (let i = 0; i < 40; i += 1) zoom = nextZoom(zoom, -1);
    expect(zoom).toBe(ZOOM_MAX);
    for (let i = 0; i < 40; i += 1) zoom = nextZoom(zoom, 3);
    expect(zoom).toBe(ZOOM_MIN);
    expect(nextZoom(9, 0)).toBe(9);
  });

  it("maps a window point to a pixel, clamped into the image", () => {
    const picker = { left: 0, top: 0, width: 1920, height: 1080 };
    const image = { width: 3840, height: 2160 };
    expect(pixelAt({ x: 10.4, y: 5 }, picker, image)).toEqual({ x: 20, y: 10 });
    expect(pixelAt({ x: 1920, y: 1080 }, picker, image)).toEqual({ x: 3839, y: 2159 });
    expect(pixelAt({ x: -5, y: -5 }, picker, image)).toEqual({ x: 0, y: 0 });
    expect(pixelAt({ x: 5, y: 5 }, { ...picker, width: 0, height: 0 }, image)).toEqual({ x: 3839, y: 2159 });
  });

  it("writes colours as upper-case hex with two digits each", () => {
    const bytes = new Uint8Array([27, 27, 27, 255, 0, 10, 255, 255]);
    expect(colorAt(bytes, 2, 0, 0).hex).toBe("#1B1B1B");
    expect(colorAt(bytes, 2, 1, 0)).toEqual({ hex: "#000AFF", rgb: [0, 10, 255] });
  });

  it("puts the readout above the loupe near the bottom and inside the window", () => {
    const view = { width: 800, height: 600 };
    expect(readoutPosition({ x: 400, y: 100 }, view)).toEqual({ left: 334, top: 180 });
    expect(readoutPosition({ x: 400, y: 560 }, view).top).toBe(560 - 72 - 8 - 40);
    expect(readoutPosition({ x: 2, y: 100 }, view).left).toBe(8);
  });
});
