// Beautify rules: layout, settings read back, the palette, and applying in the store.
import { readFileSync } from "node:fs";
import { afterEach, beforeAll, describe, expect, it } from "vitest";
import { setTransport } from "../../../ipc/transport";
import { createEditorBridge } from "../bridge";
import { instantiateGeometry, type Geometry } from "../geometry/geometry";
import { createEditorStore } from "../store";
import { DEFAULT_SETTINGS, layout, leavesAsIs, paletteOf, readSettings, type BeautifySettings } from "./frame";

let geometry: Geometry;
beforeAll(async () => {
  geometry = await instantiateGeometry(readFileSync(`${process.cwd()}/generated/annotation-geometry.wasm`));
});
afterEach(() => setTransport(null));

const settings = (patch: Partial<BeautifySettings>): BeautifySettings => ({ ...DEFAULT_SETTINGS, ...patch });

describe("beautify layout", () => {
  it.each([
    ["padding 12", 1000, 500, {}, { width: 1240, height: 740, unit: 1, radius: 12, bar: 0 }],
    ["ratio 1:1", 1000, 500, { aspect: "1:1" }, { width: 1240, height: 1240 }],
    ["3600 wide, a window bar", 3600, 1000, { frame: "light" }, { unit: 3, radius: 36, bar: 90 }],
  ] as const)("%s", (_, w, h, patch, expected) => {
    expect(layout(w, h, settings(patch as Partial<BeautifySettings>))).toMatchObject(expected);
  });

  it("keeps the card centred under a ratio", () => {
    const l = layout(1000, 500, settings({ aspect: "1:1" }));
    expect(l.card).toEqual({ x: 120, y: 370, width: 1000, height: 500 });
  });

  it("knows settings that leave the picture as it is", () => {
    const plain = settings({ background: { kind: "none" }, padding: 0, cornerRadius: 0, shadow: 0 });
    expect(leavesAsIs(800, 600, plain)).toBe(true);
    expect(leavesAsIs(800, 600, { ...plain, shadow: 5 })).toBe(false);
  });

  it("reads stored settings field by field", () => {
    expect(readSettings({ padding: 50, shadow: 20, frame: "dark", background: { kind: "solid", color: "#ABCDEF" } })).toEqual({
      ...DEFAULT_SETTINGS,
      shadow: 20,
      frame: "dark",
      background: { kind: "solid", color: "#abcdef" },
    });
    expect(readSettings("nonsense")).toEqual(DEFAULT_SETTINGS);
  });

  it("gives a single-coloured picture two colours, lighter first", () => {
    const pixels = new Uint8ClampedArray(24 * 24 * 4);
    for (let i = 0; i < pixels.length; i += 4) pixels.set([200, 100, 50, 255], i);
    expect(paletteOf(pixels)).toEqual(["#c86432", "#6e371c"]);
  });
});

describe("applying beautify", () => {
  function opened() {
    const store = createEditorStore(createEditorBridge(), {
      geometry,
      framePicture: () => ({ framed: true }) as unknown as CanvasImageSource,
      storage: null,
    });
    const image = {} as CanvasImageSource;
    const box = { id: "b", kind: "box", color: "red", stroke_width: 4, x: 10, y: 20, width: 30, height: 40 } as const;
    store.replaceDocument({ shot: { image, pixelSize: { width: 1000, height: 500 } }, annotations: [box] });
    return store;
  }

  it("frames in one step, moves the annotations with the picture, and one undo restores", () => {
    const store = opened();
    const before = store.state.document;
    expect(store.applyBeautify(DEFAULT_SETTINGS)).toBe("Background added. You can change it later, even after closing the editor.");
    expect(store.state.document.shot!.pixelSize).toEqual({ width: 1240, height: 740 });
    expect(store.state.document.annotations[0]).toMatchObject({ x: 130, y: 140 });
    expect(store.applyBeautify(DEFAULT_SETTINGS)).toBeNull(); // the same settings again: no step
    expect(store.state.history.undoStack).toHaveLength(1);
    expect(store.applyBeautify(settings({ aspect: "1:1" }))).toBe("Background changed. Undo brings the previous one back.");
    expect(store.state.document.shot!.pixelSize).toEqual({ width: 1240, height: 1240 });
    expect(store.state.document.annotations[0]).toMatchObject({ x: 130, y: 390 });
    store.undo();
    store.undo();
    expect(store.state.document).toBe(before);
  });

  it("removes a frame, and says when settings change nothing", () => {
    const store = opened();
    const plain = settings({ background: { kind: "none" }, padding: 0, cornerRadius: 0, shadow: 0 });
    expect(store.applyBeautify(plain)).toBe("Nothing to apply: these settings leave the picture as it is.");
    store.applyBeautify(DEFAULT_SETTINGS);
    expect(store.applyBeautify(plain)).toBe("Background removed. Undo brings it back.");
    expect(store.state.document.shot!.pixelSize).toEqual({ width: 1000, height: 500 });
    expect(store.state.document.annotations[0]).toMatchObject({ x: 10, y: 20 });
  });
});
