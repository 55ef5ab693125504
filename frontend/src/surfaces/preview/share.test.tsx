// "Copy share link" on a web preview card: the consent question first (its Escape does
// not dismiss the card), then create_preview_share; the card says whether the link was
// copied, and only the newest request's outcome shows.
import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { PreviewBridge } from "../../ipc/preview";
import { SHARING_CONSENT_KEY } from "../../ui/share-link";
import { PreviewSurface } from "./PreviewSurface";

function fakeBridge(share: (id: string) => Promise<boolean>) {
  const none = async () => () => {};
  return {
    get: vi.fn(async () => ({ kind: "text" as const, id: "t1", text: "captured words" })),
    notice: vi.fn(async () => null),
    action: vi.fn(async () => undefined),
    share: vi.fn(share),
    saveFolder: vi.fn(async () => "Pictures"),
    ready: vi.fn(async () => {}),
    entering: vi.fn(async () => {}),
    subscribe: none,
    subscribeCapture: none,
    subscribeHover: none,
    subscribeLeave: none,
    startDragging: vi.fn(async () => {}),
    resizePin: vi.fn(async () => {}),
  } as unknown as PreviewBridge & { share: ReturnType<typeof vi.fn>; action: ReturnType<typeof vi.fn> };
}

const settle = () => act(() => new Promise((r) => setTimeout(r, 0)));

beforeEach(() => localStorage.clear());
afterEach(() => cleanup());

describe("a preview card's share link", () => {
  it("asks once, keeps the card on Escape, and then shares without asking", async () => {
    const bridge = fakeBridge(async () => true);
    render(<PreviewSurface id="t1" pinned bridge={bridge} />);
    await settle();
    fireEvent.click(screen.getByText("Copy share link"));
    expect(screen.getByText("Create a share link?")).toBeTruthy();
    expect(screen.getByText(/Quorbit uploads this text/)).toBeTruthy();
    fireEvent.keyDown(window, { key: "Escape" });
    await settle();
    expect(bridge.action).not.toHaveBeenCalled();
    expect(screen.queryByText("Create a share link?")).toBeNull();

    fireEvent.click(screen.getByText("Copy share link"));
    fireEvent.click(screen.getByText("Create Link"));
    await settle();
    expect(bridge.share).toHaveBeenCalledWith("t1");
    expect(localStorage.getItem(SHARING_CONSENT_KEY)).toBe("1");
    expect(screen.getByText("Link copied")).toBeTruthy();
  });

  it("says where to find a link that could not be copied, and shows a failure's sentence", async () => {
    localStorage.setItem(SHARING_CONSENT_KEY, "1");
    const answers: Array<() => Promise<boolean>> = [
      async () => false,
      async () => Promise.reject({ message: "This text is too large to share." }),
    ];
    const bridge = fakeBridge(() => answers.shift()!());
    render(<PreviewSurface id="t1" pinned bridge={bridge} />);
    await settle();
    fireEvent.click(screen.getByText("Copy share link"));
    await settle();
    expect(screen.getByText("Link created. Copy it from Library → Shared.")).toBeTruthy();
    fireEvent.click(screen.getByText("Copy share link"));
    await settle();
    expect(screen.getByRole("alert").textContent).toBe("This text is too large to share.");
  });
});
