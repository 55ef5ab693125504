// Colour rules of the canvas: roles, automatic text colour, opacity that never lets a
// redaction or blur show through.
import { describe, expect, it } from "vitest";
import type { Annotation } from "../model";
import { parseHex } from "../Inspector";
import { effectiveOpacity, fillRgba, hex, nearestPreset, strokeRgba, textRgba } from "./paints";

const a = (patch: Partial<Annotation>): Annotation => ({ id: "a", kind: "box", color: "red", stroke_width: 4, ...patch });

describe("paints", () => {
  it.each([
    ["a redaction stored at 0.3", a({ kind: "redact", opacity: 0.3 }), 1],
    ["a blur stored at 0.4", a({ kind: "pixelate", opacity: 0.4 }), 1],
    ["a box at 0.5", a({ opacity: 0.5 }), 0.5],
    ["a box at 0.01 (clamped)", a({ opacity: 0.01 }), 0.05],
  ])("opacity of %s", (_, annotation, expected) => {
    expect(effectiveOpacity(annotation)).toBe(expected);
  });

  it("draws a redaction's exact colour opaque", () => {
    const redaction = a({ kind: "redact", color: "black", custom_color: { red: 0.2, green: 0.2, blue: 0.2, alpha: 0.2 } });
    expect(fillRgba(redaction)?.alpha).toBe(1);
    expect(strokeRgba(redaction)).toBeNull();
  });

  it.each([
    ["yellow", a({ kind: "number", color: "yellow" }), "#000000"],
    ["white", a({ kind: "number", color: "white" }), "#000000"],
    ["blue", a({ kind: "number", color: "blue" }), "#FFFFFF"],
    ["light custom", a({ kind: "text", custom_color: { red: 0.9, green: 0.9, blue: 0.6, alpha: 1 } }), "#000000"],
  ])("automatic text colour on %s", (_, annotation, expected) => {
    expect(hex(textRgba(annotation))).toBe(expected);
  });

  it("finds the nearest preset and writes hex with alpha only when translucent", () => {
    expect(nearestPreset({ red: 0.5, green: 0.5, blue: 1, alpha: 1 })).toBe("purple");
    expect(hex({ red: 1, green: 0.5, blue: 0, alpha: 0.5 })).toBe("#FF800080");
  });

  it.each([
    ["#1A2b3C", { red: 0x1a / 255, green: 0x2b / 255, blue: 0x3c / 255, alpha: 0.5 }],
    ["ff0000", { red: 1, green: 0, blue: 0, alpha: 0.5 }],
    [" #00ff00 ", { red: 0, green: 1, blue: 0, alpha: 0.5 }],
    ["#12345", null],
    ["#1234567", null],
    ["zzzzzz", null],
  ])("reads the hex field %j", (text, expected) => {
    expect(parseHex(text, 0.5)).toEqual(expected);
  });
});
