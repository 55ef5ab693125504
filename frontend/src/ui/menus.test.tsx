// The popup menu's dismissal, against two menus on one page and a page key handler:
// each way to close a menu closes it and leaves the rest of the page alone.
import { cleanup, fireEvent, render, screen, waitFor } from "@testing-library/preact";
import { useState } from "preact/hooks";
import { afterEach, describe, expect, it, vi } from "vitest";
import { useMenu } from "./menus";

afterEach(cleanup);

function Menu({ name }: { name: string }) {
  const { open, setOpen, root } = useMenu();
  return (
    <div ref={root}>
      <button type="button" aria-expanded={open} onClick={() => setOpen(!open)}>
        {name}
      </button>
      {open ? (
        <ul role="menu" aria-label={name}>
          <li>
            <button type="button">{`${name} item`}</button>
          </li>
        </ul>
      ) : null}
    </div>
  );
}

function Page({ onPageEscape }: { onPageEscape: () => void }) {
  const [dialog, setDialog] = useState(false);
  return (
    <div onKeyDown={(e) => e.key === "Escape" && onPageEscape()}>
      <Menu name="First" />
      <Menu name="Second" />
      <button type="button" onClick={() => setDialog(true)}>
        Elsewhere
      </button>
      {/* A dialog opened by something other than a click, a shortcut or the back end. */}
      <button type="button" hidden onFocus={() => setDialog(true)} data-testid="open-dialog" />
      {dialog ? <div role="dialog" aria-modal="true" /> : null}
    </div>
  );
}

const menus = () => screen.queryAllByRole("menu").map((m) => m.getAttribute("aria-label"));

describe("an open popup menu", () => {
  it.each([
    ["Escape, which the page does not also get", (escape: () => void) => {
      fireEvent.keyDown(screen.getByRole("button", { name: "First item" }), { key: "Escape" });
      expect(escape).not.toHaveBeenCalled();
    }],
    ["a press outside it", () => fireEvent.pointerDown(screen.getByRole("button", { name: "Elsewhere" }))],
    ["the window losing the focus", () => fireEvent.blur(window)],
    ["another menu opening from the keyboard", () => {
      fireEvent.click(screen.getByRole("button", { name: "Second" }));
      expect(menus()).toEqual(["Second"]);
    }],
  ])("closes on %s", (_, close) => {
    const escape = vi.fn();
    render(<Page onPageEscape={escape} />);
    fireEvent.click(screen.getByRole("button", { name: "First" }));
    expect(menus()).toEqual(["First"]);
    close(escape);
    expect(menus()).not.toContain("First");
  });

  it("stays open on a press inside it and closes when a modal dialog appears", async () => {
    render(<Page onPageEscape={() => {}} />);
    fireEvent.click(screen.getByRole("button", { name: "First" }));
    fireEvent.pointerDown(screen.getByRole("button", { name: "First item" }));
    expect(menus()).toEqual(["First"]);
    fireEvent.focus(screen.getByTestId("open-dialog"));
    await waitFor(() => expect(menus()).toEqual([]));
  });

  it("closes on Escape pressed as soon as it is drawn, before the page has idled", async () => {
    render(<Page onPageEscape={() => {}} />);
    // A plain click and key press, as a browser delivers them: nothing here waits for
    // the effects that run after the page paints.
    screen.getByRole("button", { name: "First" }).click();
    await new Promise<void>((resolve) => queueMicrotask(resolve));
    await new Promise<void>((resolve) => queueMicrotask(resolve));
    expect(menus()).toEqual(["First"]);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape", bubbles: true }));
    await waitFor(() => expect(menus()).toEqual([]), { timeout: 50 });
  });

  it("lets Escape through to the page once no menu is open", () => {
    const escape = vi.fn();
    render(<Page onPageEscape={escape} />);
    fireEvent.click(screen.getByRole("button", { name: "First" }));
    fireEvent.click(screen.getByRole("button", { name: "First" }));
    fireEvent.keyDown(screen.getByRole("button", { name: "First" }), { key: "Escape" });
    expect(escape).toHaveBeenCalledOnce();
  });
});
