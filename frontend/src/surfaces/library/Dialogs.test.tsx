// The library's dialogs opened by a plain click, as a browser delivers it: what is typed
// as soon as one is drawn reaches it, with nothing that runs after the page paints.
import { cleanup, render, screen } from "@testing-library/preact";
import type { ComponentChildren } from "preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { ConfirmDialog, NameDialog } from "./Dialogs";

afterEach(cleanup);

function Opener({ dialog }: { dialog: ComponentChildren }) {
  const [open, setOpen] = useState(false);
  return (
    <div>
      <button type="button" onClick={() => setOpen(true)}>
        Open
      </button>
      {open ? dialog : null}
    </div>
  );
}

async function openByClick(dialog: ComponentChildren) {
  render(<Opener dialog={dialog} />);
  screen.getByRole("button", { name: "Open" }).click();
  // Two turns of the microtask queue: the click's render, and no later effects.
  await new Promise<void>((resolve) => queueMicrotask(resolve));
  await new Promise<void>((resolve) => queueMicrotask(resolve));
}

describe("a library dialog, as soon as it is drawn", () => {
  it("the question has the focus on its answer and hears Escape", async () => {
    const answer = vi.fn();
    await openByClick(<ConfirmDialog asked={{ message: "Move 1 item to the Trash?", action: "Move to Trash", answer }} />);
    expect(document.activeElement).toBe(screen.getByRole("button", { name: "Move to Trash" }));
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(answer).toHaveBeenCalledWith(false);
  });

  it("the name dialog has its old name selected for typing over", async () => {
    await openByClick(<NameDialog title="Rename Folder" value="Receipts" onCancel={() => {}} onDone={() => {}} />);
    const field = screen.getByRole("textbox", { name: "Folder name" }) as HTMLInputElement;
    expect([field.selectionStart, field.selectionEnd]).toEqual([0, "Receipts".length]);
  });
});
