import { act, cleanup, fireEvent, render, screen } from "@testing-library/preact";
import { render as mount } from "preact";
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { createNoticeStore, type ShownNotice } from "./notices";
import { SHARING_CONSENT_KEY, ShareConsentDialog, useShareLink } from "./share-link";
import type { ShareLinks } from "../ipc/share";

const NOW = Date.UTC(2026, 0, 1);
const IN_THREE_DAYS = NOW / 1000 + 3 * 86400;

function setup(create: () => Promise<unknown>, bridge: ShareLinks = { open: vi.fn(async () => {}), copy: vi.fn(async () => {}) }) {
  let items: ShownNotice[] = [];
  const notices = createNoticeStore((next) => (items = next));
  let api: ReturnType<typeof useShareLink> | null = null;
  function Host() {
    api = useShareLink(bridge, notices);
    return <div>{api.dialog}</div>;
  }
  render(<Host />);
  return {
    bridge,
    notice: () => items.find((n) => n.id === "share-link"),
    share: (kind?: "image" | "text") => act(() => api!.share(create, kind)),
    settle: () => act(() => new Promise((r) => setTimeout(r, 0))),
    api: () => api!,
  };
}

beforeEach(() => {
  vi.useFakeTimers({ toFake: ["Date"] });
  vi.setSystemTime(NOW);
  localStorage.clear();
});
afterEach(() => {
  cleanup();
  vi.useRealTimers();
});

describe("useShareLink", () => {
  it("asks first; cancelling creates nothing", async () => {
    const create = vi.fn(async () => ({ id: "s1", copied: true, expires_at: IN_THREE_DAYS }));
    const s = setup(create);
    await s.share("text");
    expect(s.api().isAsking).toBe(true);
    expect(screen.getByText(/Quorbit uploads this text/)).toBeTruthy();
    fireEvent.click(screen.getByText("Cancel"));
    expect(s.api().isAsking).toBe(false);
    expect(create).not.toHaveBeenCalled();
    expect(localStorage.getItem(SHARING_CONSENT_KEY)).toBeNull();
  });

  it("confirming with the box on records consent, then copies the link and offers to open it", async () => {
    const create = vi.fn(async () => ({ id: "s1", copied: true, expires_at: IN_THREE_DAYS }));
    const s = setup(create);
    await s.share();
    fireEvent.click(screen.getByText("Create Link"));
    expect(s.notice()).toMatchObject({ tone: "progress", title: "Creating link…", description: "Uploading to Quorbit" });
    await s.settle();
    expect(localStorage.getItem(SHARING_CONSENT_KEY)).toBe("1");
    expect(s.notice()).toMatchObject({
      tone: "success",
      title: "Link copied",
      description: "Expires in 3 days. Anyone with the link can view it.",
    });
    s.notice()!.action!.onSelect();
    expect(s.bridge.open).toHaveBeenCalledWith("s1");
    // Later shares skip the dialog.
    await s.share();
    expect(s.api().isAsking).toBe(false);
    expect(create).toHaveBeenCalledTimes(2);
  });

  it("confirming with the box off shares without remembering", async () => {
    const s = setup(async () => ({ id: "s1", copied: true, expires_at: IN_THREE_DAYS }));
    await s.share();
    fireEvent.click(screen.getByRole("checkbox"));
    fireEvent.click(screen.getByText("Create Link"));
    await s.settle();
    expect(localStorage.getItem(SHARING_CONSENT_KEY)).toBeNull();
    expect(s.notice()?.title).toBe("Link copied");
  });

  it("a link that could not be copied offers Copy Link, and reports a failed copy", async () => {
    localStorage.setItem(SHARING_CONSENT_KEY, "1");
    const copy = vi.fn().mockResolvedValueOnce(null).mockRejectedValueOnce("This link has expired or is no longer available.");
    const s = setup(async () => ({ id: "s2", copied: false, expires_at: NOW / 1000 + 90 * 60 }), { open: vi.fn(), copy });
    await s.share();
    await s.settle();
    expect(s.notice()).toMatchObject({ tone: "info", title: "Link created", description: "Expires in 2 hours. It couldn’t be copied automatically." });
    const copyLink = s.notice()!.action!.onSelect;
    copyLink();
    await s.settle();
    expect(s.notice()).toMatchObject({ tone: "success", title: "Link copied", description: "Expires in 2 hours." });
    copyLink();
    await s.settle();
    expect(s.notice()).toMatchObject({ tone: "error", title: "Couldn’t copy the link", description: "This link has expired or is no longer available." });
  });

  it("a failure shows the sentence, or the connection advice, and Try Again repeats the same call", async () => {
    localStorage.setItem(SHARING_CONSENT_KEY, "1");
    const create = vi
      .fn()
      .mockRejectedValueOnce("The sharing service is busy. Try again in a minute.")
      .mockRejectedValueOnce("   ")
      .mockResolvedValueOnce({ id: "s3", copied: true, expires_at: IN_THREE_DAYS });
    const s = setup(create);
    await s.share();
    await s.settle();
    expect(s.notice()).toMatchObject({ tone: "error", title: "Couldn’t create a link", description: "The sharing service is busy. Try again in a minute." });
    s.notice()!.action!.onSelect();
    await s.settle();
    expect(s.notice()?.description).toBe("Check your connection and try again. Your item is still on this device.");
    s.notice()!.action!.onSelect();
    await s.settle();
    expect(s.notice()?.title).toBe("Link copied");
    expect(create).toHaveBeenCalledTimes(3);
  });

  it("ignores a share while one runs", async () => {
    localStorage.setItem(SHARING_CONSENT_KEY, "1");
    let finish: (v: unknown) => void = () => {};
    const create = vi.fn(() => new Promise((resolve) => (finish = resolve)));
    const s = setup(create);
    await s.share();
    expect(s.api().isSharing).toBe(true);
    await s.share();
    expect(create).toHaveBeenCalledTimes(1);
    finish({ id: "s4", copied: true, expires_at: IN_THREE_DAYS });
    await s.settle();
    expect(s.api().isSharing).toBe(false);
  });
});

describe("ShareConsentDialog", () => {
  it("cancels on an Escape pressed as soon as it is drawn", () => {
    // Mounted without act(), so nothing waits for the effects that run after painting.
    const onCancel = vi.fn();
    const root = document.body.appendChild(document.createElement("div"));
    mount(<ShareConsentDialog kind="text" onCancel={onCancel} onConfirm={vi.fn()} />, root);
    window.dispatchEvent(new KeyboardEvent("keydown", { key: "Escape" }));
    expect(onCancel).toHaveBeenCalledTimes(1);
    mount(null, root);
    root.remove();
  });
});
