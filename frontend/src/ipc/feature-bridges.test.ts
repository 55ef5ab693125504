import { afterEach, describe, expect, it, vi } from "vitest";
import { errorMessage, FALLBACK_MESSAGE, RecordValidationError } from "./bridge";
import { createCaptureBridge } from "./capture";
import { clipboardSettings, createClipboardBridge } from "./clipboard";
import { installFakeTransport } from "./fake-transport";
import { createPreviewBridge, PREVIEWS_NEED_APP } from "./preview";
import { PreviewContentSchema } from "../records/capture";
import { clipboardEntry } from "../records/test-records";
import { attempt } from "../records/schema";
import { setTransport } from "./transport";

const PNG = "data:image/png;base64,iVBORw0KGgo=";
const capture = { id: "c1", data_url: PNG, width: 4, height: 3 };
const UNEXPECTED = `Quorbit received data it didn't expect. ${FALLBACK_MESSAGE}`;

afterEach(() => setTransport(null));

describe("outside the shell", () => {
  it("answers inert values and names the desktop app where it must", async () => {
    const captureBridge = createCaptureBridge();
    const preview = createPreviewBridge();
    expect(captureBridge.isNative).toBe(false);
    expect(await captureBridge.current()).toBeNull();
    (await captureBridge.subscribe(vi.fn(), vi.fn()))();
    await expect(preview.get("a")).rejects.toThrow(PREVIEWS_NEED_APP);
    expect(await preview.notice("a")).toBeNull();
    expect(await preview.saveFolder()).toBeNull();
    for (const subscribe of [preview.subscribeAssignment, preview.subscribePointer, preview.subscribeHover])
      (await subscribe(vi.fn()))();
  });
});

describe("preview content", () => {
  it.each([
    ["no kind: an image", capture, "image"],
    ["bookmark without save_error", { ...capture, kind: "bookmark", url: "https://a.example/x", title: "A" }, "bookmark"],
    ["bookmark of another scheme", { ...capture, kind: "bookmark", url: "ftp://a.example", title: "A" }, null],
    ["image that is not a PNG", { ...capture, data_url: "data:image/jpeg;base64,AA" }, null],
    ["zero width", { ...capture, width: 0 }, null],
    ["text", { kind: "text", id: "t", text: "hello" }, "text"],
    ["text without id", { kind: "text", id: "", text: "hello" }, null],
    ["colour, either case", { kind: "color", id: "k", hex: "#aBcDeF", rgb: { r: 171, g: 205, b: 239 } }, "color"],
    ["colour out of range", { kind: "color", id: "k", hex: "#abcdef", rgb: { r: 256, g: 0, b: 0 } }, null],
    ["colour with a short hex", { kind: "color", id: "k", hex: "#abc", rgb: { r: 1, g: 2, b: 3 } }, null],
  ])("%s", (_, value, kind) => {
    const read = attempt(PreviewContentSchema, value);
    expect(read ? read.value.kind : null).toBe(kind);
  });
});

describe("the capture bridge", () => {
  it("listens for its own window's captures and any window's failures", async () => {
    const fake = installFakeTransport("editor-2");
    const onCapture = vi.fn();
    const onError = vi.fn();
    const off = await createCaptureBridge().subscribe(onCapture, onError);
    expect([...fake.listeners.values()]).toEqual([
      { event: "capture-ready", target: "editor-2" },
      { event: "capture-error", target: null },
    ]);
    fake.emit("capture-ready", { ...capture, extra: 1 }, "editor-2");
    fake.emit("capture-ready", { id: "c2" }, "editor-2");
    fake.emit("capture-error", "No display is available.");
    fake.emit("capture-error", { code: 3 });
    expect(onCapture.mock.calls).toEqual([[capture]]);
    expect(onError.mock.calls).toEqual([
      ["The captured image could not be read."],
      ["No display is available."],
      ["Screen capture failed."],
    ]);
    off();
    expect(fake.listeners.size).toBe(0);
  });

  it("removes the first registration when the second fails", async () => {
    const fake = installFakeTransport("editor");
    const invoke = fake.transport.invoke.bind(fake.transport);
    fake.transport.invoke = (command, args) =>
      args.event === "capture-error" ? Promise.reject("The event stream closed.") : invoke(command, args);
    await expect(createCaptureBridge().subscribe(vi.fn(), vi.fn())).rejects.toBe("The event stream closed.");
    expect(fake.listeners.size).toBe(0);
  });

  it("checks the export options before anything is sent", async () => {
    const fake = installFakeTransport("editor");
    fake.answer("save_image", true);
    const bridge = createCaptureBridge();
    await expect(bridge.save(PNG, "png", 0)).rejects.toBeInstanceOf(RecordValidationError);
    await expect(bridge.save(PNG, "jpg", 101)).rejects.toBeInstanceOf(RecordValidationError);
    expect(fake.commands()).toEqual([]);
    expect(await bridge.save(PNG)).toBe(true);
    expect(fake.calls.at(-1)).toEqual(["save_image", { dataUrl: PNG, format: "png", quality: 85 }]);
  });

  it("accepts a capture or null, and reports anything else as unexpected data", async () => {
    const fake = installFakeTransport("editor");
    const bridge = createCaptureBridge();
    fake.answer("get_editor_capture", null);
    expect(await bridge.current()).toBeNull();
    fake.answer("get_editor_capture", { ...capture, is_full_page: true });
    expect(await bridge.current()).toEqual({ ...capture, is_full_page: true });
    fake.answer("get_editor_capture", { ...capture, width: "4" });
    expect(errorMessage(await bridge.current().catch((e) => e))).toBe(UNEXPECTED);
  });
});

describe("the preview bridge", () => {
  it("a pointer event that arrives before the fetched position wins", async () => {
    const fake = installFakeTransport("preview-3");
    fake.answer("get_preview_pointer", () => {
      fake.emit("preview-pointer", { x: 0.25, y: 0.5 }, "preview-3");
      return { supported: true, position: { x: 0.9, y: 0.9 } };
    });
    const seen = vi.fn();
    await createPreviewBridge().subscribePointer(seen);
    expect(seen.mock.calls).toEqual([[{ x: 0.25, y: 0.5 }]]);
  });

  it("uses the fetched pointer only when supported, and ignores positions out of range", async () => {
    const fake = installFakeTransport("preview-3");
    const seen = vi.fn();
    fake.answer("get_preview_pointer", { supported: false, position: { x: 0.5, y: 0.5 } });
    await createPreviewBridge().subscribePointer(seen);
    fake.answer("get_preview_pointer", { supported: true, position: null });
    await createPreviewBridge().subscribePointer(seen);
    fake.emit("preview-pointer", { x: 1.5, y: 0 });
    expect(seen.mock.calls).toEqual([[null]]);
  });

  it("a failed fetch removes the registration and fails the call", async () => {
    const fake = installFakeTransport("preview-3");
    fake.answer("get_preview_hovered", () => {
      throw "This window is not a screenshot preview.";
    });
    await expect(createPreviewBridge().subscribeHover(vi.fn())).rejects.toBe("This window is not a screenshot preview.");
    expect(fake.listeners.size).toBe(0);
  });

  it("a null hover answer calls nothing; a boolean does", async () => {
    const fake = installFakeTransport("preview-3");
    const seen = vi.fn();
    fake.answer("get_preview_hovered", null);
    await createPreviewBridge().subscribeHover(seen);
    expect(seen).not.toHaveBeenCalled();
    fake.answer("get_preview_hovered", true);
    await createPreviewBridge().subscribeHover(seen);
    expect(seen.mock.calls).toEqual([[true]]);
  });

  it("assignment takes an identifier or content and ignores anything else", async () => {
    const fake = installFakeTransport("preview-1");
    const seen = vi.fn();
    await createPreviewBridge().subscribeAssignment(seen);
    for (const payload of ["p7", "", 5, { kind: "text", id: "t", text: "x" }, { kind: "text" }])
      fake.emit("preview-assigned", payload, "preview-1");
    expect(seen.mock.calls).toEqual([["p7"], ["t", { kind: "text", id: "t", text: "x" }]]);
  });

  it("checks a pin resize before sending it", async () => {
    const fake = installFakeTransport("pinned-1");
    const bridge = createPreviewBridge();
    await expect(bridge.resizePin("p", Number.NaN)).rejects.toBeInstanceOf(RecordValidationError);
    await expect(bridge.resizePin("", 3)).rejects.toBeInstanceOf(RecordValidationError);
    expect(fake.commands()).toEqual([]);
    await bridge.resizePin("p", -12.5);
    expect(fake.calls.at(-1)).toEqual(["resize_pinned_preview", { id: "p", delta: -12.5 }]);
  });

  it("an action gives the saved path or nothing", async () => {
    const fake = installFakeTransport("preview-1");
    const bridge = createPreviewBridge();
    fake.answer("preview_action", "/home/u/Pictures/Quorbit 1.png");
    expect(await bridge.action("p", "save")).toBe("/home/u/Pictures/Quorbit 1.png");
    fake.answer("preview_action", null);
    expect(await bridge.action("p", "copy")).toBeUndefined();
    fake.answer("save_folder", { name: "Pictures", path: "/home/u/Pictures" });
    expect(await bridge.saveFolder()).toBe("Pictures");
  });
});

describe("the clipboard bridge", () => {
  it("asks for each application's icon once, a null answer included", async () => {
    const fake = installFakeTransport("clipboard-history");
    fake.answer("clipboard_history_app_icon", ({ bundleId }: Record<string, unknown>) => (bundleId === "org.gnome.gedit" ? "/icons/gedit.png" : null));
    const bridge = createClipboardBridge();
    expect(await bridge.appIcon("org.gnome.gedit")).toBe("asset:/icons/gedit.png");
    expect(await bridge.appIcon("org.gnome.gedit")).toBe("asset:/icons/gedit.png");
    expect(await bridge.appIcon("none")).toBeNull();
    expect(await bridge.appIcon("none")).toBeNull();
    expect(fake.commands()).toEqual(["clipboard_history_app_icon", "clipboard_history_app_icon"]);
  });

  it("a failed icon or application name gives null", async () => {
    const fake = installFakeTransport("settings");
    const failing = () => {
      throw "The icon could not be read.";
    };
    fake.answer("clipboard_history_app_icon", failing);
    fake.answer("clipboard_application_name", failing);
    expect(await createClipboardBridge().appIcon("x")).toBeNull();
    expect(await clipboardSettings.appIcon("x")).toBeNull();
    expect(await clipboardSettings.applicationName("x")).toBeNull();
  });

  it("a page whose entry leaves out a nullable member is unexpected data", async () => {
    const fake = installFakeTransport("clipboard-history");
    const { facets: _, ...entry } = clipboardEntry({ sourceAppName: "Terminal" });
    fake.answer("clipboard_history_query", { entries: [entry], total: 1, revision: 9 });
    const page = await createClipboardBridge().query("", null);
    expect(page.entries[0].facets).toEqual([]);
    expect(fake.calls.at(-1)).toEqual(["clipboard_history_query", { query: "", filter: null, limit: 200 }]);
    const { color: __, ...withoutColor } = entry;
    fake.answer("clipboard_history_query", { entries: [withoutColor], total: 1, revision: 9 });
    expect(errorMessage(await createClipboardBridge().query("", null).catch((e) => e))).toBe(UNEXPECTED);
  });

  it("hands on change notices that fit and ignores the rest", async () => {
    const fake = installFakeTransport("library");
    const seen = vi.fn();
    createClipboardBridge().onChanged(seen);
    await vi.waitFor(() => expect(fake.listeners.size).toBe(1));
    fake.emit("clipboard-history-changed", { revision: 4 });
    fake.emit("clipboard-history-changed", { revision: "5" });
    fake.emit("clipboard-history-changed", null);
    expect(seen.mock.calls).toEqual([[4]]);
  });
});
