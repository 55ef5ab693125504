import { describe, expect, it } from "vitest";
import { CONVENTIONS, fillTemplate, platformFromString, validateConventions, dialogOrder } from "../platform/conventions";
import { applyHighlight, nearestSwatch } from "./highlight";
import { allowsContextMenu } from "./guards";
import { cn } from "../ui/cn";
import { SYMBOL_MAP, SYMBOL_NAMES, weightOf } from "../ui/icons";

describe("conventions", () => {
  it("loads strictly and carries the Linux capabilities", () => {
    expect(CONVENTIONS.linux.capabilities).toEqual({
      windowCapture: true,
      appleIntelligence: false,
      dictationMicrophone: true,
      copyFiles: true,
      shareItems: false,
    });
    const extra = structuredClone(CONVENTIONS) as unknown as Record<string, Record<string, unknown>>;
    extra.macos.trash = { ...(extra.macos.trash as object), bin: "x" };
    expect(() => validateConventions(extra)).toThrow("macos.trash: unknown bin");
    const missing = structuredClone(CONVENTIONS) as unknown as Record<string, Record<string, unknown>>;
    delete missing.windows.dialogPrimaryFirst;
    expect(() => validateConventions(missing)).toThrow("windows: missing dialogPrimaryFirst");
  });

  it.each([
    ["MacIntel", "macos"],
    ["Win32", "windows"],
    ["Linux x86_64", "linux"],
    ["macintel", "macos"],
    ["", null],
  ])("platform %s is %s", (s, p) => expect(platformFromString(s)).toBe(p));

  it("fills placeholders and orders dialog buttons", () => {
    expect(fillTemplate("Move {count} items to Trash?", { count: 3 })).toBe("Move 3 items to Trash?");
    expect(fillTemplate("Move {count} items to Trash?", {})).toBe("Move {count} items to Trash?");
    expect(dialogOrder("Cancel", ["Save", "Delete"], "linux")).toEqual(["Cancel", "Save", "Delete"]);
    expect(dialogOrder("Cancel", ["Save", "Delete"], "windows")).toEqual(["Delete", "Save", "Cancel"]);
  });
});

describe("highlight", () => {
  it("applies a swatch and clears everything else", () => {
    const root = document.createElement("div");
    applyHighlight("purple", root);
    expect(root.getAttribute("data-highlight")).toBe("purple");
    expect(root.style.getPropertyValue("--tm-highlight-dark")).toBe("#bf5af2");
    applyHighlight("magenta", root);
    expect(root.getAttribute("data-highlight")).toBe("system");
    expect(root.style.getPropertyValue("--tm-highlight-dark")).toBe("");
  });

  it.each([
    ["#808080", "graphite"],
    ["#0A84FF", "blue"],
    ["rgb(255, 69, 58)", "red"],
    ["color(srgb 1 0.62 0.04)", "orange"],
    ["#cafa36", "yellow"],
    ["#00ffd5", null],
    ["teal", null],
  ])("nearest swatch of %s is %s", (c, s) => expect(nearestSwatch(c)).toBe(s));
});

describe("small helpers", () => {
  it("cn joins names and lets the later utility win", () => {
    expect(cn("p-2", false, ["text-sm", null], "p-4", "text-lg", "text-muted")).toBe("p-4 text-lg text-muted");
  });

  it("icon weights follow the stroke width", () => {
    expect([1.5, 2, 2.2, 2.5, 3, Number.NaN].map(weightOf)).toEqual([
      "regular",
      "medium",
      "medium",
      "semibold",
      "bold",
      "medium",
    ]);
    expect(Object.keys(SYMBOL_MAP)).toHaveLength(94);
    // Every symbol and filled variant once: the list the back end warms at launch.
    expect(Object.values(SYMBOL_MAP).filter((e) => e.filled)).toHaveLength(22);
    expect(SYMBOL_NAMES).toHaveLength(107);
    expect(SYMBOL_NAMES).toEqual([...new Set(SYMBOL_NAMES)].sort());
    // Names that share one symbol draw the same glyph.
    for (const [a, b] of [
      ["Download", "Save"],
      ["FolderDown", "FolderOpen"],
      ["Lock", "LockKeyhole"],
      ["Settings2", "SlidersHorizontal"],
      ["Share", "Upload"],
    ] as const)
      expect(SYMBOL_MAP[a].symbol).toBe(SYMBOL_MAP[b].symbol);
  });

  it("the context menu shows only over selected text or editable fields", () => {
    document.body.innerHTML = '<p id="p">plain</p><input id="i"><div id="d" contenteditable="false"></div>';
    const at = (id: string) => ({ target: document.getElementById(id) }) as unknown as Event;
    expect(allowsContextMenu(at("p"))).toBe(false);
    expect(allowsContextMenu(at("i"))).toBe(true);
    expect(allowsContextMenu(at("d"))).toBe(false);
  });
});
