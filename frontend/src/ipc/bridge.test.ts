import { afterEach, describe, expect, it, vi } from "vitest";
import {
  errorMessage,
  FALLBACK_MESSAGE,
  invoke,
  isNative,
  listen,
  listenUntilDisposed,
  mediaUrl,
  RecordValidationError,
} from "./bridge";
import { installFakeTransport } from "./fake-transport";
import { mediaPath, readMarker, setTransport, WebKitTransport } from "./transport";

afterEach(() => setTransport(null));

describe("errorMessage", () => {
  it.each([
    ["   ", FALLBACK_MESSAGE],
    ["  The folder is gone  ", "The folder is gone"],
    [new Error(" boom "), "boom"],
    [new Error("  "), FALLBACK_MESSAGE],
    [{ message: " from object " }, "from object"],
    [{ message: 5 }, FALLBACK_MESSAGE],
    [null, FALLBACK_MESSAGE],
    [new RecordValidationError("x"), `Quorbit received data it didn't expect. ${FALLBACK_MESSAGE}`],
  ])("%o gives %s", (error, text) => {
    expect(errorMessage(error)).toBe(text);
  });
  it("uses the caller's fallback", () => {
    expect(errorMessage(undefined, "Could not open the library.")).toBe("Could not open the library.");
  });
});

describe("the bridge", () => {
  it("outside the shell is not native and listens to nothing", async () => {
    expect(isNative()).toBe(false);
    const off = await listen("x", () => {});
    off();
    await expect(invoke("get_settings")).rejects.toThrow();
  });

  it("passes a command's sentence through unchanged", async () => {
    const fake = installFakeTransport();
    fake.answer("fails", () => {
      throw "  The folder is gone  ";
    });
    await expect(invoke("fails")).rejects.toBe("  The folder is gone  ");
    expect(errorMessage(await invoke("fails").catch((e) => e))).toBe("The folder is gone");
  });

  it("registers for one window or any window", async () => {
    const fake = installFakeTransport("library");
    await listen("capture-ready", () => {}, { kind: "window", label: "library" });
    await listen("settings-changed", () => {});
    expect(fake.calls).toEqual([
      ["shell:event.listen", { event: "capture-ready", target: "library" }],
      ["shell:event.listen", { event: "settings-changed", target: null }],
    ]);
  });

  it("a remover called before the registration completes leaves no listener", async () => {
    const fake = installFakeTransport();
    fake.hold();
    const seen = vi.fn();
    const remove = listenUntilDisposed("clipboard-history-changed", seen);
    remove();
    await vi.waitFor(() => expect(fake.calls).toHaveLength(1));
    fake.release();
    await vi.waitFor(() => expect(fake.calls.some(([c]) => c === "shell:event.unlisten")).toBe(true));
    expect(fake.handlers.size).toBe(0);
    expect(fake.listeners.size).toBe(0);
  });

  it("a live subscription hands payloads on until removed", async () => {
    const fake = installFakeTransport();
    const seen = vi.fn();
    const remove = listenUntilDisposed("clipboard-history-changed", seen);
    await vi.waitFor(() => expect(fake.handlers.size).toBe(1));
    fake.emit("clipboard-history-changed", { revision: 3 });
    remove();
    fake.emit("clipboard-history-changed", { revision: 4 });
    expect(seen.mock.calls).toEqual([[{ revision: 3 }]]);
  });

  it("a failed registration is written to the console and the remover still works", async () => {
    const fake = installFakeTransport();
    fake.transport.invoke = () => Promise.reject(new Error("no stream"));
    const console_ = vi.spyOn(console, "error").mockImplementation(() => {});
    const remove = listenUntilDisposed("clipboard-palette-shown", () => {});
    await vi.waitFor(() => expect(console_).toHaveBeenCalledWith("Could not subscribe to clipboard-palette-shown", expect.any(Error)));
    remove();
    console_.mockRestore();
  });
});

describe("media addresses", () => {
  it.each([
    ["quorbit-video://localhost/tok/id/thumbnail", "/tok/id/thumbnail"],
    ["http://quorbit-video.localhost/tok/id/gallery?rev=2", "/tok/id/gallery?rev=2"],
    ["quorbit-video://localhost", "/"],
    ["https://example.com/quorbit-video://localhost/x", null],
    ["quorbit-video://elsewhere/x", null],
  ])("%s has the path %s", (url, path) => {
    expect(mediaPath(url)).toBe(path);
  });

  it("is the URL itself outside the shell", () => {
    expect(mediaUrl("quorbit-video://localhost/tok/id/original")).toBe("quorbit-video://localhost/tok/id/original");
  });
});

describe("media addresses in a GTK window", () => {
  const handler = { postMessage: async () => JSON.stringify({ ok: true }) };

  it("go to the media server the fragment names, other addresses unchanged", () => {
    const t = new WebKitTransport({ label: "library", key: "k", media: "http://127.0.0.1:4100" }, handler);
    expect(t.mediaUrl("quorbit-video://localhost/tok/id/hash/video")).toBe("http://127.0.0.1:4100/tok/id/hash/video");
    expect(t.mediaUrl("http://quorbit-video.localhost/tok/id/thumbnail")).toBe("http://127.0.0.1:4100/tok/id/thumbnail");
    expect(t.mediaUrl("https://example.com/a.png")).toBe("https://example.com/a.png");
  });

  it("stay on the scheme when the shell has no media server", () => {
    const t = new WebKitTransport({ label: "library", key: "k", media: null }, handler);
    expect(t.mediaUrl("quorbit-video://localhost/tok/id/original")).toBe("quorbit-video://localhost/tok/id/original");
  });

  it.each([
    ["#window=library&key=k&media=http%3A%2F%2F127.0.0.1%3A4100", "http://127.0.0.1:4100"],
    ["#window=library&key=k&media=http%3A%2F%2Fevil.example%3A4100", null],
    ["#window=library&key=k&media=http%3A%2F%2F127.0.0.1%3A4100%2Fx", null],
    ["#window=library&key=k", null],
  ])("the fragment %s names the media server %s", (hash, media) => {
    window.location.hash = hash;
    expect(readMarker()?.media).toBe(media);
    window.location.hash = "";
  });
});

describe("answers in a GTK window", () => {
  it.each([
    ["a value", JSON.stringify({ ok: true, value: { rows: [1, 2] } }), { resolves: { rows: [1, 2] } }],
    ["no value", JSON.stringify({ ok: true }), { resolves: null }],
    ["a failure, its sentence unchanged", JSON.stringify({ ok: false, error: "No such entry." }), { rejects: "No such entry." }],
    ["text that is not JSON", "{ok", { rejects: "The answer could not be read." }],
    ["JSON that is no answer", "7", { rejects: "The answer could not be read." }],
    ["an object instead of its text", { ok: true, value: 1 }, { rejects: "The answer could not be read." }],
  ])("are read from the JSON text the shell answers: %s", async (_, answer, outcome) => {
    const t = new WebKitTransport({ label: "palette", key: "k", media: null }, { postMessage: async () => answer });
    if ("resolves" in outcome) await expect(t.invoke("clipboard_history_query", {})).resolves.toEqual(outcome.resolves);
    else await expect(t.invoke("clipboard_history_query", {})).rejects.toBe(outcome.rejects);
  });
});

describe("answers of bytes in a GTK window", () => {
  afterEach(() => vi.unstubAllGlobals());

  it("are fetched in their parts from the path the shell names and joined in order", async () => {
    const fetched: string[] = [];
    vi.stubGlobal("fetch", async (path: string) => {
      fetched.push(path);
      const part = Number(path.split("/").pop());
      return new Response(new Uint8Array([part * 10, part * 10 + 1]));
    });
    const t = new WebKitTransport({ label: "color-picker", key: "k", media: null }, {
      postMessage: async () => JSON.stringify({ ok: true, fetch: "/shell/answer/abc", parts: 3 }),
    });
    expect(Array.from((await t.invoke("get_color_picker_pixels", {})) as Uint8Array)).toEqual([0, 1, 10, 11, 20, 21]);
    expect(fetched.sort()).toEqual(["/shell/answer/abc/0", "/shell/answer/abc/1", "/shell/answer/abc/2"]);
  });

  it.each([
    ["a path of the shell's that is not an answer", "/shell/asset?path=/etc/passwd", 1, 200],
    ["an address elsewhere", "https://example.com/shell/answer/abc", 1, 200],
    ["no count of parts", "/shell/answer/abc", undefined, 200],
    ["an answer already taken", "/shell/answer/abc", 2, 404],
  ])("fail for %s", async (_, path, parts, status) => {
    vi.stubGlobal("fetch", async () => new Response("x", { status }));
    const t = new WebKitTransport({ label: "color-picker", key: "k", media: null }, {
      postMessage: async () => JSON.stringify({ ok: true, fetch: path, parts }),
    });
    await expect(t.invoke("get_color_picker_pixels", {})).rejects.toBe("The answer could not be read.");
  });
});
