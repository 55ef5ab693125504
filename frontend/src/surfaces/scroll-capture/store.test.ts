import { describe, expect, it, vi } from "vitest";
import {
  PREPARE_TIMEOUT_MS,
  createBarController,
  mainButton,
  readSnapshot,
  subtitle,
  title,
  windowHeight,
  type BarBridge,
  type Control,
  type Snapshot,
} from "./store";

const snap = (over: Partial<Snapshot> = {}): Snapshot => ({
  phase: "ready",
  mode: "automatic",
  width: 600,
  height: 500,
  frames: 0,
  previewDataUrl: "data:image/png;base64,AAAA",
  message: "m",
  canAuto: true,
  needsHelp: false,
  ...over,
});

function deferred<T>() {
  let resolve!: (v: T) => void;
  let reject!: (e: unknown) => void;
  const promise = new Promise<T>((res, rej) => {
    resolve = res;
    reject = rej;
  });
  return { promise, resolve, reject };
}

function fakeBridge(get: () => Promise<unknown>) {
  const sent: Control[] = [];
  let handler: ((p: unknown) => void) | null = null;
  let answer = deferred<void>();
  const bridge: BarBridge = {
    get,
    control: (c) => {
      sent.push(c);
      return answer.promise;
    },
    resize: vi.fn(async () => {}),
    openAccessibility: async () => {},
    listen: async (h) => {
      handler = h;
      return () => (handler = null);
    },
  };
  return {
    bridge,
    sent,
    emit: (p: unknown) => handler?.(p),
    answerControl: () => {
      answer.resolve();
      answer = deferred<void>();
    },
  };
}

const timers = () => {
  const pending: Array<{ fn: () => void; ms: number }> = [];
  return {
    pending,
    setTimeout: (fn: () => void, ms: number) => pending.push({ fn, ms }),
    clearTimeout: () => {},
    setInterval: () => 0,
    clearInterval: () => {},
  };
};

const flush = () => new Promise((r) => setTimeout(r, 0));

describe("the bar's snapshot record", () => {
  it.each([
    ["a whole record", snap(), true],
    ["an empty preview", snap({ previewDataUrl: "" }), false],
    ["a JPEG preview", snap({ previewDataUrl: "data:image/jpeg;base64,AA" }), false],
    ["an unknown phase", { ...snap(), phase: "done" }, false],
    ["a zero width", snap({ width: 0 }), false],
    ["negative frames", snap({ frames: -1 }), false],
    ["needsHelp missing", (({ needsHelp: _, ...rest }) => rest)(snap()), true],
    ["needsHelp not a bool", { ...snap(), needsHelp: "yes" }, false],
  ])("%s", (_name, value, ok) => {
    expect(readSnapshot(value) !== null).toBe(ok);
  });
});

describe("loading", () => {
  it("takes an event that arrives before the first reply over that reply", async () => {
    const reply = deferred<unknown>();
    const f = fakeBridge(() => reply.promise);
    const bar = createBarController(f.bridge, timers());
    const loading = bar.start();
    await flush();
    f.emit(snap({ phase: "capturing", frames: 3 }));
    reply.resolve(snap({ phase: "ready" }));
    await loading;
    expect(bar.state.snapshot?.phase).toBe("capturing");
  });

  it("ignores events that fail the record and reports a reply that fails it", async () => {
    const f = fakeBridge(async () => ({ phase: "ready" }));
    const bar = createBarController(f.bridge, timers());
    const loading = bar.start();
    await flush();
    f.emit({ nonsense: true });
    await loading;
    expect(bar.state.snapshot).toBeNull();
    expect(bar.state.error).toBe(
      "Quorbit could not read the capture status. Finish to keep the captured portion, then try again.",
    );
  });

  it("offers Cancel once ten seconds pass without a record", async () => {
    const t = timers();
    const bar = createBarController(fakeBridge(() => new Promise(() => {})).bridge, t);
    void bar.start();
    const timer = t.pending.find((p) => p.ms === PREPARE_TIMEOUT_MS);
    expect(timer).toBeDefined();
    timer!.fn();
    expect(bar.state.preparingTooLong).toBe(true);
  });
});

describe("controls", () => {
  it("starts in manual when automatic scrolling is unavailable, even for an automatic record", async () => {
    const f = fakeBridge(async () => snap({ canAuto: false, mode: "automatic" }));
    const bar = createBarController(f.bridge, timers());
    await bar.start();
    const sending = bar.proceed();
    f.answerControl();
    await sending;
    expect(f.sent).toEqual(["manual"]);
  });

  it("sends one control for two quick clicks", async () => {
    const f = fakeBridge(async () => snap());
    const bar = createBarController(f.bridge, timers());
    await bar.start();
    const first = bar.proceed();
    const second = bar.proceed();
    f.answerControl();
    await Promise.all([first, second]);
    expect(f.sent).toEqual(["automatic"]);
    expect(bar.state.busy).toBe(false);
  });

  it("sends nothing while finishing, and Escape finishes without repeats", async () => {
    const f = fakeBridge(async () => snap({ phase: "finishing" }));
    const bar = createBarController(f.bridge, timers());
    await bar.start();
    await bar.send("pause");
    bar.key({ key: "Escape", repeat: true });
    bar.key({ key: "Escape", repeat: false });
    expect(f.sent).toEqual(["finish"]);
  });
});

describe("what the bar shows", () => {
  it.each([
    [snap({ phase: "ready" }), "Scroll capture", "Start", "No frames captured yet · Esc cancels"],
    [snap({ phase: "capturing", frames: 2, height: 12345 }), "Capturing", "Pause", "12,345 px captured"],
    [snap({ phase: "capturing", mode: "manual", frames: 2 }), "Scroll manually", "Pause", "500 px captured"],
    [snap({ phase: "paused", frames: 2, needsHelp: true }), "Needs attention", "Retry", "500 px captured"],
    [snap({ phase: "paused", frames: 2 }), "Paused", "Resume", "500 px captured · Esc finishes"],
    [snap({ phase: "waiting", frames: 2 }), "Waiting to continue…", "Pause", "500 px captured"],
    [null, "Preparing capture…", undefined, "No frames captured yet"],
  ])("%#", (s, heading, button, line) => {
    const state = {
      snapshot: s,
      error: null,
      busy: false,
      previewOpen: false,
      chosenMode: null,
      settingsOpened: false,
      preparingTooLong: false,
    };
    expect(title(state)).toBe(heading);
    expect(mainButton(state)?.label).toBe(button);
    expect(subtitle(state, "en-US")).toBe(line);
  });

  it.each([
    [10, 48],
    [100.2, 101],
    [5000, 620],
    [0, null],
    [Number.NaN, null],
  ])("asks for a height of %s as %s", (measured, asked) => {
    expect(windowHeight(measured)).toBe(asked);
  });
});
