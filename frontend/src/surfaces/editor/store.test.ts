// The editor store on the fake transport, with the compiled geometry and scripted image
// decoding: history, selection, nudges, target crop, and the capture lifecycle.
import { readFileSync } from "node:fs";
import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { setTransport } from "../../ipc/transport";
import { createEditorBridge } from "./bridge";
import { instantiateGeometry, type Geometry } from "./geometry/geometry";
import { imageFileSize } from "./image-header";
import type { Annotation, EditorDocument } from "./model";
import { createEditorStore } from "./store";
import { countText, cropHandleAt, resizeCrop } from "./tools";

let geometry: Geometry;
beforeAll(async () => {
  geometry = await instantiateGeometry(readFileSync(`${process.cwd()}/generated/annotation-geometry.wasm`));
});

const PNG = "data:image/png;base64,";
const capture = (id: string, width = 1440, height = 900) => ({ id, data_url: `${PNG}${id}`, width, height, is_full_page: undefined });
// Decoding by data URL: "…#WxH" names the size, otherwise the capture's size.
const sizes = new Map<string, [number, number]>();

function setup(answers: Record<string, unknown> = {}) {
  const fake = installFakeTransport("editor-1");
  for (const [command, answer] of Object.entries(answers)) fake.answer(command, answer);
  const store = createEditorStore(createEditorBridge(), {
    geometry,
    decode: async (url) => {
      const [width, height] = sizes.get(url) ?? [1440, 900];
      return { image: { url } as unknown as CanvasImageSource, width, height };
    },
    render: async () => `${PNG}flat`,
    pngOf: async () => `${PNG}base`,
    cut: (image) => ({ cut: image }) as unknown as CanvasImageSource,
    saveShortcut: "Ctrl+S",
  });
  return { fake, store };
}

const box = (x: number, y: number, w: number, h: number): Annotation => ({
  id: crypto.randomUUID(),
  kind: "box",
  color: "red",
  stroke_width: 4,
  x,
  y,
  width: w,
  height: h,
});

async function opened(answers: Record<string, unknown> = {}, annotations: Annotation[] = []) {
  const s = setup(answers);
  await s.store.lifecycle.openCapture(capture("cap-1"));
  if (annotations.length) s.store.replaceDocument({ ...s.store.state.document, annotations }, { opened: s.store.state.opened });
  return s;
}

// Fake timers throughout: a store of an earlier test must not publish into a later one.
beforeEach(() => {
  vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
});
afterEach(() => {
  vi.useRealTimers();
  setTransport(null);
});

describe("page history", () => {
  it("keeps 40 undo steps of 41 edits, and undo is off right after opening", async () => {
    const { store } = await opened();
    expect(store.canUndo()).toBe(false);
    for (let i = 0; i < 41; i++) store.commit({ ...store.state.document, annotations: [box(i, i, 10, 10)] });
    let undos = 0;
    while (store.canUndo()) {
      store.undo();
      undos++;
    }
    expect(undos).toBe(40);
    expect(store.state.document.annotations[0].x).toBe(0);
  });

  it("joins ten nudges of one annotation into one step; a click in between splits them", async () => {
    const a = box(100, 100, 50, 50);
    const { store } = await opened({}, [a]);
    store.update((s) => ({ ...s, selectedId: a.id }));
    for (let i = 0; i < 10; i++) store.nudge(1, 0, false);
    expect(store.state.document.annotations[0].x).toBe(110);
    store.undo();
    expect(store.state.document.annotations[0].x).toBe(100);
    expect(store.canUndo()).toBe(false);

    store.nudge(1, 0, true); // shift: 10 × max(1, 1440 / 1500)
    store.pointerDown({ x: 500, y: 500 }, 1);
    store.pointerUp();
    store.update((s) => ({ ...s, selectedId: a.id }));
    store.nudge(0, 1, false);
    expect(store.state.history.undoStack).toHaveLength(2);
  });

  it("records nothing for a move released where it started", async () => {
    const a = box(100, 100, 50, 50);
    const { store } = await opened({}, [a]);
    store.pointerDown({ x: 120, y: 120 }, 1);
    store.pointerMove({ x: 160, y: 160 });
    store.pointerMove({ x: 120, y: 120 });
    store.pointerUp();
    expect(store.canUndo()).toBe(false);
  });
});

describe("tools and selection", () => {
  it("selects overlapping annotations in turn, nearest first", async () => {
    const outer = box(0, 0, 400, 400);
    const middle = box(60, 60, 80, 80);
    const inner = box(80, 80, 40, 40);
    const { store } = await opened({}, [outer, middle, inner]);
    const picks = [];
    for (let i = 0; i < 4; i++) {
      store.pointerDown({ x: 100, y: 100 }, 1);
      store.pointerUp();
      picks.push(store.state.selectedId);
    }
    // All three contain the point (distance 0): list order, then round again.
    expect(picks).toEqual([outer.id, middle.id, inner.id, outer.id]);
  });

  it("makes each tool's kind, and nothing from a drag of 3 screen pixels", async () => {
    const { store } = await opened();
    const made: string[] = [];
    for (const tool of ["rectangle", "ellipse", "highlight", "hide", "blur", "arrow", "draw"] as const) {
      store.setTool(tool);
      store.pointerDown({ x: 10, y: 10 }, 1);
      store.pointerMove({ x: 60, y: 40 });
      store.pointerMove({ x: 80, y: 70 });
      store.pointerUp();
      made.push(store.state.document.annotations.at(-1)!.kind);
    }
    expect(made).toEqual(["box", "ellipse", "highlight", "redact", "pixelate", "arrow", "freehand"]);
    expect(store.state.tool).toBe("draw"); // draw stays active
    store.setTool("rectangle");
    store.pointerDown({ x: 10, y: 10 }, 1);
    store.pointerMove({ x: 13, y: 13 });
    store.pointerUp();
    expect(store.state.document.annotations).toHaveLength(7);
    store.setTool("number");
    store.pointerDown({ x: 1439, y: 10 }, 1);
    const marker = store.state.document.annotations.at(-1)!;
    expect(marker).toMatchObject({ kind: "number", text: "1", x: 1440 - 1.6 * 18 });
    store.setTool("text");
    store.pointerDown({ x: 200, y: 200 }, 1);
    store.commitText("  hello  ");
    expect(store.state.document.annotations.at(-1)).toMatchObject({ kind: "text", text: "hello" });
    expect(countText(store.state.document.annotations.length, store.state.document.shot!.pixelSize)).toBe("9 annotations · 1440 × 900");
  });

  it("types into the label it will be: kept inside the image as it grows, alone selected, committed by a press outside", async () => {
    const a = box(100, 100, 50, 50);
    const { store } = await opened({}, [a]);
    store.update((s) => ({ ...s, selectedId: a.id }));
    store.setTool("text");
    store.pointerDown({ x: 1400, y: 890 }, 1);
    expect(store.state.selectedId).toBeNull();
    store.typeText("Look at this one");
    const typed = store.state.textEdit!.annotation;
    const bounds = geometry.visualBounds(typed, 1)!;
    expect(bounds.x + bounds.width).toBeCloseTo(1440);
    expect(bounds.y + bounds.height).toBeCloseTo(900);
    store.pointerDown({ x: 10, y: 10 }, 1);
    expect(store.state.textEdit).toBeNull();
    const made = store.state.document.annotations.at(-1)!;
    expect(made).toMatchObject({ id: typed.id, kind: "text", text: "Look at this one", x: typed.x, y: typed.y });
    expect(store.state).toMatchObject({ selectedId: made.id, tool: "select" });
    // Typing it again and emptying it keeps the label as it was.
    store.pointerDown({ x: bounds.x + bounds.width / 2, y: bounds.y + bounds.height / 2 }, 1, 2);
    expect(store.state.textEdit?.editingId).toBe(made.id);
    store.typeText("   ");
    store.commitText();
    expect(store.state.document.annotations.at(-1)).toEqual(made);
  });

  it("keeps the shape being drawn when a tool is chosen before the release", async () => {
    const { store } = await opened();
    store.setTool("rectangle");
    store.pointerDown({ x: 10, y: 10 }, 1);
    store.pointerMove({ x: 80, y: 70 });
    store.setTool("hide");
    store.pointerUp(); // the release the key overtook
    store.pointerDown({ x: 100, y: 10 }, 1);
    store.pointerMove({ x: 180, y: 70 });
    store.pointerUp();
    expect(store.state.document.annotations.map((a) => a.kind)).toEqual(["box", "redact"]);
    store.undo();
    expect(store.state.document.annotations.map((a) => a.kind)).toEqual(["box"]);
  });

  it("counts annotations in the status words", () => {
    expect(countText(2, { width: 1440, height: 900 })).toBe("2 annotations · 1440 × 900");
    expect(countText(1, { width: 10, height: 20 })).toBe("1 annotation · 10 × 20");
  });
});

describe("crop to target", () => {
  it("refuses the whole image and a 1-pixel-high target; keeps and shifts what reaches in; one undo", async () => {
    const inside = box(110, 110, 20, 20);
    const outside = box(1000, 800, 20, 20);
    const { store } = await opened({}, [inside, outside]);
    const before = store.state.document;
    expect(store.cropTo({ x: 0, y: 0, width: 1440, height: 900 })).toBe(false);
    expect(store.cropTo({ x: 10, y: 10, width: 100, height: 1 })).toBe(false);
    expect(store.state.document).toBe(before);
    expect(store.cropTo({ x: 100.4, y: 100, width: 200, height: 150.2 })).toBe(true);
    const doc = store.state.document;
    expect(doc.shot!.pixelSize).toEqual({ width: 201, height: 151 });
    expect(doc.annotations).toHaveLength(1);
    expect(doc.annotations[0]).toMatchObject({ id: inside.id, x: 10, y: 10 });
    expect(doc.shot!.provenance!.sourceRect).toEqual({ x: 100, y: 100, width: 201, height: 151 });
    store.undo();
    expect(store.state.document).toBe(before);
  });
});

describe("capture lifecycle", () => {
  beforeEach(() => sizes.clear());

  it("publishes one preview 250 ms after the last edit, owed true then false", async () => {
    const { store, fake } = await opened();
    for (let i = 0; i < 3; i++) {
      store.commit({ ...store.state.document, annotations: [box(i, 0, 10, 10)] });
      await vi.advanceTimersByTimeAsync(100);
    }
    expect(fake.commands().filter((c) => c === "update_editor_preview")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(149);
    expect(fake.commands().filter((c) => c === "update_editor_preview")).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(1);
    await store.lifecycle.flush(); // the publish chain started by the timer
    const sent = fake.calls.filter(([c]) => c === "update_editor_preview" || c === "set_editor_preview_owed");
    expect(sent.map(([c, a]) => (c === "set_editor_preview_owed" ? a.isOwed : c))).toEqual([true, "update_editor_preview", false]);
    const [, args] = sent[1];
    expect(args).toMatchObject({ dataUrl: `${PNG}flat`, revision: 1, base: "edited" });
    expect(args.edits).toMatchObject({ base: "opened", document: { version: 1, beautify: null } });
  });

  it("sends the last preview before close_editor when closing right after an edit", async () => {
    const { store, fake } = await opened();
    store.commit({ ...store.state.document, annotations: [box(1, 1, 10, 10)] });
    await store.lifecycle.close();
    const order = fake.commands().filter((c) => c === "update_editor_preview" || c === "close_editor");
    expect(order).toEqual(["update_editor_preview", "close_editor"]);
  });

  it("says the library already has the edits when saving without changes", async () => {
    const { store } = await opened({ save_editor_now: false });
    await store.lifecycle.save();
    expect(store.state.status).toEqual({ text: "Your library already has these edits.", error: false });
  });

  it.each([
    ["of the capture's size", [1440, 900], 1],
    ["of another size", [800, 600], 0],
  ] as const)("reopens stored edits made on a base %s", async (_, size, expected) => {
    sizes.set(`${PNG}stored`, [size[0], size[1]]);
    const stored = { capture_id: "cap-1", base_data_url: `${PNG}stored`, document: { version: 1, annotations: [box(1, 2, 3, 4)], beautify: null } };
    const { store } = setup({ editor_opened_edits: stored });
    await store.lifecycle.openCapture(capture("cap-1"));
    expect(store.state.document.annotations).toHaveLength(expected);
    expect(store.state.status?.text).toBe("Capture ready. Edits save to your library when you close the editor, or with Ctrl+S.");
  });

  it("shows a refused command's sentence unchanged", async () => {
    const { store } = await opened({
      save_image_to_folder: () => {
        throw new Error("The folder is full.");
      },
    });
    await store.lifecycle.saveToFolder();
    expect(store.state.status).toEqual({ text: "The image could not be saved. The folder is full.", error: true });
  });

  it("exports through the dialog: the format and quality travel apart, a cancelled save keeps it open", async () => {
    const answers = [false, true];
    const { store, fake } = await opened({
      save_image: () => answers.shift(),
    });
    store.lifecycle.exportImage();
    expect(store.state.mode).toBe("export");
    expect(await store.lifecycle.exportWith({ format: "jpg", quality: 40 })).toBe(false);
    expect(store.state.status).toEqual({ text: "Export canceled.", error: false });
    expect(await store.lifecycle.exportWith({ format: "jpg", quality: 40 })).toBe(true);
    expect(store.state.status).toEqual({ text: "Image saved at its original resolution.", error: false });
    expect(fake.calls.filter(([c]) => c === "save_image").map(([, a]) => a)).toEqual([
      { dataUrl: `${PNG}flat`, format: "jpg", quality: 40 },
      { dataUrl: `${PNG}flat`, format: "jpg", quality: 40 },
    ]);
    store.lifecycle.closeExport();
    expect(store.state.mode).toBeNull();
  });

  it("opens the share menu with the flattened picture, and says when it could not", async () => {
    const answers: Array<() => unknown> = [
      () => null,
      () => {
        throw new Error("The window has closed.");
      },
    ];
    const { store, fake } = await opened({ share_image: () => answers.shift()!() });
    await store.lifecycle.share();
    expect(store.state.status).toEqual({ text: "Share menu opened.", error: false });
    expect(fake.calls.filter(([c]) => c === "share_image").map(([, a]) => a)).toEqual([{ dataUrl: `${PNG}flat` }]);
    await store.lifecycle.share();
    expect(store.state.status).toEqual({ text: "The share menu could not be opened. Please try again.", error: true });
  });

  it("shares the flattened picture with its capture, and refuses while an edit is under way", async () => {
    const { store } = await opened();
    expect(store.lifecycle.canShare()).toBe(true);
    expect(await store.lifecycle.sharePicture()).toEqual({ dataUrl: `${PNG}flat`, sourceId: "cap-1" });
    store.setTool("rectangle");
    store.pointerDown({ x: 10, y: 10 }, 1);
    expect(store.lifecycle.canShare()).toBe(false);
    expect(store.state.status).toEqual({ text: "Finish editing before sharing this screenshot.", error: true });
    await expect(store.lifecycle.sharePicture()).rejects.toThrow("Finish editing before sharing this screenshot.");
  });

  it("keeps the edits when the opening announces the capture the page already read, and reads it again once hidden", async () => {
    const { store, fake } = setup({ get_editor_capture: capture("cap-1") });
    await store.lifecycle.start();
    store.replaceDocument({ ...store.state.document, annotations: [box(10, 10, 40, 30)] }, { opened: store.state.opened });
    fake.emit("capture-ready", capture("cap-1"), "editor-1");
    await vi.runAllTimersAsync();
    expect(store.state.document.annotations.map((a) => a.kind)).toEqual(["box"]);
    fake.emit("editor-hidden", null, "editor-1");
    fake.emit("capture-ready", capture("cap-1"), "editor-1");
    await vi.runAllTimersAsync();
    expect(store.state.document.annotations).toEqual([]);
  });

  it("reads an invalid capture-ready payload as the capture-read sentence", async () => {
    const { store, fake } = setup();
    await store.lifecycle.start();
    fake.emit("capture-ready", { id: "", data_url: "nope" }, "editor-1");
    expect(store.state.status).toEqual({ text: "The captured image could not be read.", error: true });
    const doc: EditorDocument = store.state.document;
    expect(doc.shot).toBeNull();
  });
});

describe("crop box handles", () => {
  const image = { width: 100, height: 80 };
  const box = { x: 20, y: 20, width: 40, height: 30 };
  it.each([
    ["a corner moves two edges, rounded", "topLeft", { x: 10.4, y: 5.6 }, { x: 10, y: 6, width: 50, height: 44 }],
    ["an edge moves one", "right", { x: 90, y: 0 }, { x: 20, y: 20, width: 70, height: 30 }],
    ["clamped to the image", "bottomRight", { x: 150, y: -5 }, { x: 20, y: 20, width: 80, height: 2 }],
    ["2 pixels stay when pulled past the other edge", "left", { x: 95, y: 30 }, { x: 58, y: 20, width: 2, height: 30 }],
    ["the top never leaves the image", "top", { x: 40, y: -30 }, { x: 20, y: 0, width: 40, height: 50 }],
  ] as const)("%s", (_, handle, p, expected) => {
    expect(resizeCrop(box, handle, p, image)).toEqual(expected);
  });

  it("grabs the nearest handle within reach", () => {
    expect(cropHandleAt(box, { x: 21, y: 21 }, 5)).toBe("topLeft");
    expect(cropHandleAt(box, { x: 40, y: 52 }, 5)).toBe("bottom");
    expect(cropHandleAt(box, { x: 40, y: 35 }, 5)).toBeNull();
  });
});

describe("image file headers", () => {
  const png = (w: number, h: number) => {
    const b = new Uint8Array(33);
    b.set([0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0, 0, 0, 13, 73, 72, 68, 82]);
    new DataView(b.buffer).setUint32(16, w);
    new DataView(b.buffer).setUint32(20, h);
    return b;
  };
  it.each([
    ["a PNG", png(20000, 10001), { width: 20000, height: 10001 }],
    ["a JPEG", Uint8Array.from([0xff, 0xd8, 0xff, 0xe0, 0, 4, 0, 0, 0xff, 0xc0, 0, 11, 8, 0x01, 0x00, 0x02, 0x00, 3, 0, 0]), { width: 512, height: 256 }],
    ["text", new TextEncoder().encode("hello, this is not an image at all"), null],
  ])("reads the size of %s", (_, bytes, expected) => {
    expect(imageFileSize(bytes)).toEqual(expected);
  });
});

describe("remembered styles", () => {
  it("applies a kind's remembered paint and clamped width to new annotations, ignoring invalid entries", async () => {
    const items = new Map<string, string>([
      ["quorbit.editor.strokeWidths", JSON.stringify({ box: 7, arrow: "wide" })],
      ["quorbit.editor.styles", JSON.stringify({ box: { paint: { kind: "preset", color: "blue" } }, arrow: { stroke_width: 500 }, ellipse: 3, text: { font_size: 40 } })],
    ]);
    const storage = { getItem: (k: string) => items.get(k) ?? null, setItem: (k: string, v: string) => void items.set(k, v), removeItem: (k: string) => void items.delete(k) };
    installFakeTransport("editor-1");
    const store = createEditorStore(createEditorBridge(), { geometry, storage, decode: async () => ({ image: {} as CanvasImageSource, width: 800, height: 600 }) });
    await store.lifecycle.openCapture(capture("cap-1", 800, 600));
    for (const tool of ["rectangle", "arrow", "ellipse"] as const) {
      store.setTool(tool);
      store.pointerDown({ x: 10, y: 10 }, 1);
      store.pointerMove({ x: 200, y: 150 });
      store.pointerUp();
    }
    const [box, arrow, ellipse] = store.state.document.annotations;
    expect(box).toMatchObject({ color: "blue", stroke_width: 7 });
    expect(arrow).toMatchObject({ color: "red", stroke_width: 100 });
    expect(ellipse).toMatchObject({ color: "red", stroke_width: 16 });
    // A text is typed at its remembered size, and placed by the box of that size.
    store.setTool("text");
    store.pointerDown({ x: 790, y: 10 }, 1);
    store.typeText("Wide");
    const typed = store.state.textEdit!.annotation;
    expect(typed.font_size).toBe(40);
    const bounds = geometry.visualBounds(typed, 1)!;
    expect(bounds.x + bounds.width).toBeCloseTo(800);
  });
});
