import { afterEach, describe, expect, it, vi } from "vitest";
import { createCountdown, createNoticeStore, expiryText, noticeDuration, progressPercent, shareContentLabel } from "./notices";

afterEach(() => vi.useRealTimers());

describe("the notice store", () => {
  it("keeps the last three and replaces a notice with the same id in place", () => {
    const s = createNoticeStore(() => {});
    for (const title of ["a", "b", "c", "d"]) s.show({ tone: "info", title });
    expect(s.items.map((n) => n.title)).toEqual(["b", "c", "d"]);
    expect(s.items.map((n) => n.id)).toEqual(["notice-2", "notice-3", "notice-4"]);
    s.show({ id: "notice-3", tone: "error", title: "C!" });
    expect(s.items.map((n) => n.title)).toEqual(["b", "C!", "d"]);
  });

  it("dismiss calls the remembered callback once; remove and settle call nothing", () => {
    const s = createNoticeStore(() => {});
    const onDismiss = vi.fn();
    s.show({ id: "share-link", tone: "progress", title: "Creating link…", onDismiss });
    s.show({ id: "share-link", tone: "error", title: "Couldn’t create a link", onDismiss });
    s.settle("share-link"); // an error that replaced the spinner stays
    expect(s.items).toHaveLength(1);
    s.dismiss("share-link");
    s.dismiss("share-link");
    expect(onDismiss).toHaveBeenCalledTimes(1);
    s.show({ id: "p", tone: "progress", title: "Working" });
    s.settle("p");
    expect(s.items).toHaveLength(0);
  });
});

describe("notice timing", () => {
  it.each([
    [{ tone: "progress", title: "" }, Infinity],
    [{ tone: "error", title: "" }, 8000],
    [{ tone: "success", title: "", action: { label: "Open", onSelect() {} } }, 8000],
    [{ tone: "info", title: "" }, 4000],
  ])("%o stays %d ms", (notice, ms) => expect(noticeDuration(notice)).toBe(ms));

  it("counts down only while the window has focus", () => {
    vi.useFakeTimers();
    const expired = vi.fn();
    const c = createCountdown(4000, expired);
    vi.advanceTimersByTime(1000);
    c.pause("window");
    vi.advanceTimersByTime(10_000);
    expect(expired).not.toHaveBeenCalled();
    c.resume("window");
    vi.advanceTimersByTime(2999);
    expect(expired).not.toHaveBeenCalled();
    vi.advanceTimersByTime(1);
    expect(expired).toHaveBeenCalledTimes(1);
  });
});

describe("wording", () => {
  const now = 1_700_000_000_000;
  it.each([
    [0, "Expired"],
    [-5, "Expired"],
    [60, "Expires in 1 minute"],
    [61, "Expires in 2 minutes"],
    [90 * 60, "Expires in 2 hours"],
    [36 * 3600, "Expires in 2 days"],
  ])("%d seconds left: %s", (left, text) => expect(expiryText(now / 1000 + left, now)).toBe(text));

  it("progress bars and share labels", () => {
    expect(progressPercent({ value: 1, max: 0 })).toBeNull();
    expect(progressPercent({ value: 150, max: 100 })).toBe(100);
    expect(progressPercent({ value: 1, max: 3 })).toBe(33);
    expect(shareContentLabel("text/plain")).toBe("Text");
    expect(shareContentLabel("image/png")).toBe("Screenshot");
  });
});
