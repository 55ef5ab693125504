import { describe, expect, it, vi } from "vitest";
import { boot, LOAD_FAILURE } from "./boot";
import { route } from "./router";

describe("route", () => {
  it.each([
    ["?surface=bogus", "editor", "CaptureSurface", {}],
    ["", "editor", "CaptureSurface", {}],
    ["?surface=Library", "editor", "CaptureSurface", {}],
    ["?surface=pinned&id=abc", "pinned", "PreviewSurface", { id: "abc", pinned: true }],
    ["?surface=preview&id=p1", "preview", "PreviewSurface", { id: "p1" }],
    ["?surface=preview&prepared&id=p1", "preview", "PreparedPreviewSurface", {}],
    ["?surface=quick-peek&id=q", "quick-peek", "QuickPeekSurface", { id: "q" }],
    ["?surface=clipboard-history", "clipboard-history", "ClipboardHistorySurface", {}],
  ])("%s loads %s through %s", (search, surface, module, props) => {
    const r = route(search);
    expect(r.surface).toBe(surface);
    expect(r.module).toBe(module);
    expect(r.props).toEqual(props);
    expect(typeof r.load).toBe("function");
  });
});

describe("boot", () => {
  function page() {
    document.documentElement.removeAttribute("data-surface");
    document.body.innerHTML = '<div id="root"></div>';
  }

  it("draws the surface and marks the root", async () => {
    page();
    await boot("?surface=pinned&id=abc&captions=1&backdrop=sidebar");
    const root = document.documentElement;
    expect(root.getAttribute("data-surface")).toBe("pinned");
    expect(root.getAttribute("data-captions")).toBe("true");
    expect(root.getAttribute("data-backdrop")).toBe("sidebar");
    expect(root.getAttribute("data-highlight")).toBe("system");
    expect(document.querySelector(".tm-preview-pinned")).not.toBeNull();
    // Let the card's effects run before the page goes away.
    await new Promise((resolve) => setTimeout(resolve, 100));
  });

  it("shows one sentence when the surface module cannot load", async () => {
    page();
    const error = vi.spyOn(console, "error").mockImplementation(() => {});
    await boot("?surface=library", document, (search) => ({
      ...route(search),
      load: () => Promise.reject(new Error("chunk missing")),
    }));
    expect(document.getElementById("root")?.textContent).toBe(LOAD_FAILURE);
    expect(error).toHaveBeenCalledWith("Could not load this window", expect.any(Error));
  });

  it("stops when the mount element is missing", async () => {
    document.body.innerHTML = "";
    await expect(boot("?surface=editor")).rejects.toThrow("Quorbit root element is missing");
  });
});
