// Tiles dragged in the library page: in the desktop's window the drag of their files is
// handed to the desktop while the button is held, and a drop of those files back onto a
// sidebar folder files the items there instead of importing the copies; files a file
// manager drags in are imported, also after a drag of ours has ended.
import { cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it } from "vitest";
import { installFakeTransport } from "../../ipc/fake-transport";
import { CONVENTIONS } from "../../platform/conventions";
import { LibraryPage } from "./LibraryPage";
import { createLibraryStore } from "./store";
import { fakeBridge, summary } from "./testing";

afterEach(cleanup);

// jsdom measures nothing: the grid keeps its first size.
globalThis.ResizeObserver ??= class {
  observe() {}
  disconnect() {}
} as unknown as typeof ResizeObserver;

// A drag event as the web view delivers it, carrying these types (and data for them).
function dragEvent(type: string, data: Record<string, string> = {}) {
  const event = new Event(type, { bubbles: true, cancelable: true });
  const set: Record<string, string> = { ...data };
  Object.defineProperty(event, "dataTransfer", {
    value: {
      get types() {
        return Object.keys(set);
      },
      getData: (t: string) => set[t] ?? "",
      setData: (t: string, v: string) => void (set[t] = v),
      dropEffect: "none",
      set: set,
    },
  });
  return event as DragEvent & { dataTransfer: { set: Record<string, string> } };
}

const file = "file:///home/me/Pictures/receipt.png";

async function page(desktopDrags: boolean) {
  const shell = installFakeTransport("library");
  shell.answer("library_import_images", { job_id: "j", imported: 1, failed: 0, skipped: 0, cancelled: false, destination_folder_id: "f1", flattened_directories: [], results: [], error: null });
  const bridge = fakeBridge();
  bridge.all.push(summary(1, { kind: "image", title: "Receipt" }), summary(2, { kind: "text", title: "Note" }));
  bridge.folders.mockResolvedValue([{ id: "f1", name: "Receipts", parent_id: null, count: 0 }] as never);
  bridge.dragsFiles.mockReturnValue(desktopDrags);
  const store = createLibraryStore({ bridge: bridge as never, notify: () => {}, trash: CONVENTIONS.linux.trash, ask: { confirm: async () => true }, frame: (fn) => fn() });
  store.followDrags();
  await store.start();
  const view = render(<LibraryPage store={store} conventions={CONVENTIONS.linux} notify={() => {}} asked={null} shareLink={() => {}} />);
  const tile = await view.findByRole("option", { name: /^Receipt\./ });
  const folder = await view.findByRole("button", { name: /Receipts/ });
  const imports = () => shell.calls.filter(([c]) => c === "library_import_images").map(([, args]) => args);
  const find = (name: RegExp) => view.findByRole("option", { name });
  return { bridge, tile, folder, imports, find, shell };
}

describe("dragging tiles in the library window", () => {
  it("hands the drag to the desktop, and a drop of its files on a folder files the items", async () => {
    const { bridge, tile, folder, imports } = await page(true);
    const start = dragEvent("dragstart");
    tile.dispatchEvent(start);
    expect(start.defaultPrevented).toBe(true);
    expect(bridge.drag).toHaveBeenCalledWith([bridge.all[0].id]);
    // The desktop's drag comes back over the window as a list of file addresses.
    const over = dragEvent("dragover", { "text/uri-list": file });
    folder.dispatchEvent(over);
    expect(over.defaultPrevented).toBe(true);
    folder.dispatchEvent(dragEvent("drop", { "text/uri-list": file }));
    expect(bridge.moveItems).toHaveBeenCalledWith([bridge.all[0].id], "f1");
    expect(imports()).toEqual([]);
  });

  it("imports files a file manager drags in, also after a drag of ours, with the paths the window hands over", async () => {
    // Before: what happened to a drag of ours. Listed: the addresses the page can read
    // (WebKit gives none for files: the window hands them over).
    const cases = [
      { before: "the shell's end of the drag", listed: file },
      { before: "the button let go", listed: file },
      { before: "nothing", listed: "" },
    ];
    for (const { before, listed } of cases) {
      const { bridge, tile, folder, imports, shell } = await page(true);
      shell.answer("shell:window.dropped_files", ["/home/me/Pictures/receipt.png"]);
      if (before !== "nothing") tile.dispatchEvent(dragEvent("dragstart"));
      if (before === "the button let go") window.dispatchEvent(new MouseEvent("mouseup"));
      else bridge.endDrag();
      folder.dispatchEvent(dragEvent("dragenter", { "text/uri-list": listed }));
      folder.dispatchEvent(dragEvent("drop", { "text/uri-list": listed }));
      await expect.poll(imports, { message: before }).toHaveLength(1);
      expect(imports()[0]).toMatchObject({ request: { paths: ["/home/me/Pictures/receipt.png"], destination: { kind: "existing", folder_id: "f1" } } });
      expect(bridge.moveItems, before).not.toHaveBeenCalled();
      cleanup();
    }
  });

  it("shows where a file manager's drag imports while it is over a place that takes it, and not once it has left", async () => {
    const { tile, folder } = await page(true);
    const grid = tile.closest("[role=listbox]")!;
    const label = folder.querySelector(".tm-lib-side-label")!;
    const heading = document.querySelector(".tm-lib-side-heading")!;
    const hint = () => document.querySelector("[role=status]")?.textContent ?? null;
    const lit = () => folder.getAttribute("data-drop") === "true";
    // The web view enters the next element before it leaves the last one.
    const moves: { to: Element | null; from: Element | null; shown: string | null; row: boolean; where: string }[] = [
      { to: grid, from: null, shown: "Import into All Items", row: false, where: "into the grid" },
      { to: tile, from: grid, shown: "Import into All Items", row: false, where: "on over a tile" },
      { to: null, from: tile, shown: null, row: false, where: "out of the window from the tile" },
      { to: folder, from: null, shown: "Import into Receipts", row: true, where: "onto a folder" },
      { to: label, from: folder, shown: "Import into Receipts", row: true, where: "over the folder's name" },
      { to: heading, from: label, shown: null, row: false, where: "on to the sidebar's heading" },
      { to: label, from: heading, shown: "Import into Receipts", row: true, where: "back over the folder's name" },
      { to: null, from: label, shown: null, row: false, where: "out of the window from the folder" },
    ];
    const files = { "text/uri-list": "" };
    for (const { to, from, shown, row, where } of moves) {
      to?.dispatchEvent(dragEvent("dragenter", files));
      from?.dispatchEvent(dragEvent("dragleave", files));
      await new Promise((r) => setTimeout(r));
      expect([hint(), lit()], where).toEqual([shown, row]);
    }
  });

  it("moves the tiles inside the page in a browser, and tiles that have no file", async () => {
    for (const [where, desktopDrags, title] of [["a browser", false, "Receipt"], ["the desktop", true, "Note"]] as const) {
      const { bridge, folder, find } = await page(desktopDrags);
      const start = dragEvent("dragstart");
      (await find(new RegExp(`^${title}\\.`))).dispatchEvent(start);
      expect(start.defaultPrevented, where).toBe(false);
      expect(bridge.drag, where).not.toHaveBeenCalled();
      folder.dispatchEvent(dragEvent("dragenter", start.dataTransfer.set));
      folder.dispatchEvent(dragEvent("drop", start.dataTransfer.set));
      expect(bridge.moveItems, where).toHaveBeenCalledWith([bridge.all.find((i) => i.title === title)!.id], "f1");
      cleanup();
    }
  });
});
