// The shortcut recorder row in a page, clicked and typed at as a browser delivers it (no
// waiting for the effects that run after the page paints): the key right after
// recording starts goes to the recorder, and the key right after it ends to the page.
import { cleanup, render, screen } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ShortcutRecorderRow } from "./ShortcutRecorder";

afterEach(cleanup);

const turns = async (n = 3) => {
  for (let i = 0; i < n; ++i) await new Promise<void>((resolve) => queueMicrotask(resolve));
};

describe("the shortcut recorder row", () => {
  it("takes the first key once recording shows and hands the next one back to the page", async () => {
    const page = vi.fn((e: KeyboardEvent) => e.defaultPrevented);
    window.addEventListener("keydown", page);
    try {
      render(<ShortcutRecorderRow label="Capture Area" binding={null} defaultBinding={null} clearable={false} save={vi.fn(async () => null)} onError={vi.fn()} />);
      const field = screen.getByRole("button", { name: "Capture Area shortcut" });
      field.click();
      await turns();
      expect(field.dataset.recording).toBe("recording");
      const escape = () => window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", code: "Escape", cancelable: true }));
      escape();
      expect(page).not.toHaveBeenCalled();
      await turns();
      expect(field.dataset.recording).toBeUndefined();
      escape();
      expect(page.mock.results.map((r) => r.value)).toEqual([false]);
    } finally {
      window.removeEventListener("keydown", page);
    }
  });
});
