// The palette drawn from a real store over a scripted bridge: its pictures load from the
// store's file addresses, the applications' and agents' icons come from the store's icon
// lookup, and a secret row shows its application's icon, never its thumbnail.
import { cleanup, render, waitFor } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { setTransport } from "../../ipc/transport";
import type { ClipboardDetail } from "../../records/clipboard";
import { clipboardEntry } from "../../records/test-records";
import { ClipboardPalette } from "./ClipboardPalette";
import { createClipboardHistoryStore, type ClipboardHistoryStore, type PageBridge } from "./store";

const ICONS: Record<string, string> = {
  "org.gnome.Terminal": "asset:/icons/terminal.png",
  "com.anthropic.claude-code": "asset:/icons/claude.png",
};

const entries = [
  clipboardEntry({ id: "shot", kind: "image", preview: "Image", thumbnailPath: "/data/thumbs/shot.png", sourceBundleId: "org.gnome.Shotwell" }),
  clipboardEntry({ id: "key", preview: "••••", isSecret: true, thumbnailPath: "/data/thumbs/key.png", sourceBundleId: "org.gnome.Terminal" }),
  clipboardEntry({ id: "note", preview: "a note", agentSession: "claude-code", sourceBundleId: "org.gnome.Terminal" }),
];

function fakeBridge() {
  const detail = (id: string): ClipboardDetail => ({
    id,
    text: null,
    omittedCharacters: 0,
    imagePath: id === "shot" ? "/data/images/shot.png" : null,
    filePaths: null,
    width: null,
    height: null,
  });
  return {
    query: vi.fn(async () => ({ entries, total: entries.length, revision: 1 })),
    detail: vi.fn(async (id: string) => detail(id)),
    paste: vi.fn(async () => ({ outcome: "pasted" as const, message: null })),
    copy: vi.fn(async () => {}),
    openAccessibilitySettings: vi.fn(async () => {}),
    setPinned: vi.fn(async () => {}),
    remove: vi.fn(async () => {}),
    saveToLibrary: vi.fn(async () => ({ ok: true, message: null })),
    dismiss: vi.fn(async () => {}),
    appIcon: vi.fn(async (id: string) => ICONS[id] ?? null),
  } satisfies PageBridge;
}

// The addresses of the images drawn in the row of the entry with that preview.
const rowImages = (preview: string) =>
  [...document.querySelectorAll(`[role="option"][aria-label^="${preview}."] img`)].map((img) => img.getAttribute("src"));

let store: ClipboardHistoryStore | null = null;

afterEach(() => {
  store?.stop();
  store = null;
  cleanup();
  setTransport(null);
});

describe("clipboard palette pictures and icons", () => {
  it("loads thumbnails and pictures through the shell's file addresses and icons through the store", async () => {
    installFakeTransport("clipboard-palette");
    const bridge = fakeBridge();
    store = createClipboardHistoryStore(bridge);
    store.start();
    const { container } = render(<ClipboardPalette store={store} />);

    await waitFor(() => expect(rowImages("a note")).toEqual(["asset:/icons/terminal.png", "asset:/icons/claude.png"]));
    expect(rowImages("Image")).toEqual(["asset:/data/thumbs/shot.png"]);
    expect(rowImages("••••")).toEqual(["asset:/icons/terminal.png"]);
    expect(bridge.appIcon).toHaveBeenCalledWith("com.anthropic.claudefordesktop");

    // The first entry is selected: its preview is the stored picture, not the thumbnail.
    await waitFor(() => expect(container.querySelector(".tm-clip-picture")?.getAttribute("src")).toBe("asset:/data/images/shot.png"));
  });
});

describe("clipboard palette keys", () => {
  const press = (key: string, repeat = false) => window.dispatchEvent(new KeyboardEvent("keydown", { key, code: key, repeat }));

  it("ignores a held key's repeats but not a press marked repeated whose release went elsewhere", async () => {
    installFakeTransport("clipboard-palette");
    const bridge = fakeBridge();
    store = createClipboardHistoryStore(bridge);
    store.start();
    render(<ClipboardPalette store={store} />);
    await waitFor(() => expect(rowImages("a note")).toHaveLength(2));

    store.applyEvent("shown");
    press("Escape");
    press("Escape", true); // held: the same showing saw it go down
    expect(bridge.dismiss).toHaveBeenCalledTimes(1);

    // Hidden on that press, the palette never saw the release; WebKit marks the next
    // showing's first Escape as repeated.
    store.applyEvent("hidden");
    store.applyEvent("shown");
    press("Escape", true);
    expect(bridge.dismiss).toHaveBeenCalledTimes(2);
  });
});
