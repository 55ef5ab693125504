// The clipboard palette page's controller against a scripted bridge and fake timers.
import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import type { ClipboardEntry, PasteOutcome, SaveOutcome } from "../../records/clipboard";
import { handleKey } from "./ClipboardPalette";
import { createClipboardPage, pageRows, type PageBridge } from "./store";

const entry = (id: string, patch: Partial<ClipboardEntry> = {}): ClipboardEntry => ({
  id,
  kind: "text",
  facets: [],
  preview: `entry ${id}`,
  sourceAppName: null,
  sourceBundleId: null,
  agentSession: null,
  copiedAt: 0,
  isPinned: false,
  isSecret: false,
  color: null,
  thumbnailPath: null,
  byteCount: 1,
  fileCount: null,
  ...patch,
});

function fakeBridge(entries: ClipboardEntry[]) {
  const bridge = {
    query: vi.fn(async () => ({ entries, total: entries.length, revision: 1 })),
    detail: vi.fn(async (id: string) => ({ id, text: `text of ${id}`, omittedCharacters: 0, imagePath: null, filePaths: null, width: null, height: null })),
    paste: vi.fn(async (): Promise<PasteOutcome> => ({ outcome: "pasted", message: null })),
    copy: vi.fn(async () => {}),
    openAccessibilitySettings: vi.fn(async () => {}),
    setPinned: vi.fn(async () => {}),
    remove: vi.fn(async () => {}),
    saveToLibrary: vi.fn(async (): Promise<SaveOutcome> => ({ ok: true, message: null })),
    dismiss: vi.fn(async () => {}),
  };
  return bridge satisfies PageBridge;
}

const timers = {
  now: () => Date.now(),
  setTimeout: (fn: () => void, ms: number) => setTimeout(fn, ms),
  clearTimeout: (h: unknown) => clearTimeout(h as number),
  setInterval: (fn: () => void, ms: number) => setInterval(fn, ms),
  clearInterval: (h: unknown) => clearInterval(h as number),
};

const key = (k: string, mods: Partial<KeyboardEvent> = {}) => ({ key: k, isComposing: false, repeat: false, ctrlKey: false, altKey: false, metaKey: false, shiftKey: false, ...mods }) as KeyboardEvent;

async function started(entries: ClipboardEntry[]) {
  const bridge = fakeBridge(entries);
  const page = createClipboardPage(bridge, timers);
  page.start();
  await vi.runOnlyPendingTimersAsync();
  return { bridge, page };
}

describe("clipboard palette page", () => {
  beforeEach(() => vi.useFakeTimers());
  afterEach(() => vi.useRealTimers());

  it("sends one query 60 ms after the last keystroke and drops a late older reply", async () => {
    const { bridge, page } = await started([entry("a")]);
    bridge.query.mockClear();
    page.setQuery("h");
    await vi.advanceTimersByTimeAsync(40);
    page.setQuery("he");
    await vi.advanceTimersByTimeAsync(59);
    expect(bridge.query).not.toHaveBeenCalled();
    await vi.advanceTimersByTimeAsync(1);
    expect(bridge.query).toHaveBeenCalledTimes(1);
    expect(bridge.query).toHaveBeenLastCalledWith("he", "all", 200);

    let answerOld!: (v: unknown) => void;
    bridge.query.mockImplementationOnce(() => new Promise((r) => (answerOld = r as (v: unknown) => void)) as never);
    page.setFilter("link");
    await vi.advanceTimersByTimeAsync(60);
    page.setFilter("image");
    await vi.advanceTimersByTimeAsync(60);
    answerOld({ entries: [entry("old")], total: 1, revision: 9 });
    await vi.advanceTimersByTimeAsync(0);
    expect(page.state.entries.map((e) => e.id)).toEqual(["a"]);
  });

  it("reveals a secret on the first Return and pastes it on the second", async () => {
    const { bridge, page } = await started([entry("s", { isSecret: true })]);
    handleKey(page, key("Enter"), 520);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.paste).not.toHaveBeenCalled();
    expect(page.state.revealed.has("s")).toBe(true);
    handleKey(page, key("Enter"), 520);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.paste).toHaveBeenCalledWith("s", true);
  });

  it("pastes by number only when that many entries are listed", async () => {
    const { bridge, page } = await started([entry("a"), entry("b"), entry("c")]);
    expect(handleKey(page, key("4", { ctrlKey: true }), 520)).toBe(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.paste).not.toHaveBeenCalled();
    handleKey(page, key("3", { ctrlKey: true }), 520);
    await vi.advanceTimersByTimeAsync(0);
    expect(bridge.paste).toHaveBeenCalledWith("c", false);
  });

  it("selects the neighbour after a delete", async () => {
    const { page } = await started([entry("a"), entry("b"), entry("c")]);
    page.select("c");
    await page.remove();
    expect(page.state.selectedId).toBe("b");
    const only = await started([entry("x")]);
    await only.page.remove();
    expect(only.page.state.selectedId).toBeNull();
  });

  it("keeps a notice with an action and drops one without after 2800 ms", async () => {
    const { bridge, page } = await started([entry("a")]);
    bridge.paste.mockResolvedValueOnce({ outcome: "needsAccessibility", message: null });
    await page.paste(page.state.entries[0]);
    await vi.advanceTimersByTimeAsync(10_000);
    expect(page.state.notice?.action?.label).toBe("Open system settings");
    page.state.notice!.action!.run();
    expect(bridge.openAccessibilitySettings).toHaveBeenCalled();

    bridge.saveToLibrary.mockResolvedValueOnce({ ok: false, message: "A password or key can't be saved to the library." });
    await page.save();
    expect(page.state.notice).toMatchObject({ tone: "error", message: "A password or key can't be saved to the library." });
    await vi.advanceTimersByTimeAsync(2799);
    expect(page.state.notice).not.toBeNull();
    await vi.advanceTimersByTimeAsync(1);
    expect(page.state.notice).toBeNull();
  });

  it("resets on show and hide, and refreshes the clock on a change while hidden", async () => {
    const { bridge, page } = await started([entry("a"), entry("b")]);
    page.setQuery("zzz");
    page.select("b");
    page.applyEvent("hidden");
    expect(page.state).toMatchObject({ query: "", selectedId: null, visible: false, presentation: 1 });
    bridge.query.mockClear();
    vi.setSystemTime(Date.now() + 60_000);
    page.applyEvent("changed");
    expect(page.state.now).toBe(Date.now());
    expect(bridge.query).toHaveBeenCalledTimes(1);
    page.applyEvent("shown");
    expect(page.state).toMatchObject({ visible: true, presentation: 2 });
  });

  it("settles a showing only once the newest list is in, when a change replaced the showing's load", async () => {
    const { bridge, page } = await started([entry("old")]);
    const answers: Array<(v: unknown) => void> = [];
    bridge.query.mockImplementation(() => new Promise((r) => answers.push(r as (v: unknown) => void)) as never);
    page.applyEvent("shown");
    page.applyEvent("changed");
    let settled = false;
    void page.settled().then(() => (settled = true));
    answers[0]({ entries: [entry("old")], total: 1, revision: 1 });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    answers[1]({ entries: [entry("newest"), entry("old")], total: 2, revision: 2 });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
    expect(page.state.entries.map((e) => e.id)).toEqual(["newest", "old"]);
  });

  it("settles a showing at once when the hidden page holds the list of the last change", async () => {
    const { bridge, page } = await started([entry("old")]);
    page.applyEvent("hidden");
    page.applyEvent("changed");
    await vi.advanceTimersByTimeAsync(0);
    // The showing's own load is still on its way: the list the hidden page has is current.
    bridge.query.mockImplementation(() => new Promise(() => {}) as never);
    page.applyEvent("shown");
    let settled = false;
    void page.settled().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);

    // A change heard after the list came makes it stale until a newer answer.
    let answer!: (v: unknown) => void;
    bridge.query.mockImplementation(() => new Promise((r) => (answer = r as (v: unknown) => void)) as never);
    page.applyEvent("changed");
    settled = false;
    void page.settled().then(() => (settled = true));
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(false);
    answer({ entries: [entry("newest"), entry("old")], total: 2, revision: 3 });
    await vi.advanceTimersByTimeAsync(0);
    expect(settled).toBe(true);
  });

  it("moves one page by the list height", () => {
    expect(pageRows(520)).toBe(9);
    expect(pageRows(10)).toBe(1);
  });
});
