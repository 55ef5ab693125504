// The microphone picker's state outside the component: the device list read on opening
// and when the window gains focus (the latest answer wins), and the level test, polled
// every 80 ms while it runs, one read at a time, and stopped when the page is hidden or
// the picker goes away.
import { errorMessage, invoke, isNative } from "../ipc/bridge";
import { parse } from "../records/schema";
import { stateStore, withActions } from "../surfaces/stores";
import { MicrophonesSchema, MicrophoneTestSchema, nextLevel, POLL_MS, QUIET_AFTER_MS, QUIET_PEAK, TEST_SECONDS, type Microphone, type MicrophoneTest } from "./microphone";

export interface MicrophoneBridge {
  native: boolean;
  list(): Promise<unknown>;
  test(enabled: boolean): Promise<unknown>;
  status(): Promise<unknown>;
}

export function createMicrophoneBridge(): MicrophoneBridge {
  return {
    native: isNative(),
    list: () => invoke("list_microphones"),
    test: (enabled) => invoke("test_dictation_microphone", { enabled }),
    status: () => invoke("dictation_microphone_test_status"),
  };
}

export interface TestState {
  testing: boolean;
  level: number; // the shown level, 0..1
  peak: number;
  remaining: number; // seconds
  startedAt: number; // performance.now() when the test began
  quiet: boolean;
  ended: boolean; // the back end ended the test at its time limit
  error: string | null;
}
const IDLE: TestState = { testing: false, level: 0, peak: 0, remaining: TEST_SECONDS, startedAt: 0, quiet: false, ended: false, error: null };

export interface MicrophoneState {
  devices: Microphone[] | null;
  listError: string | null;
  test: TestState;
}

export function createMicrophoneStore(bridge: MicrophoneBridge) {
  const store = stateStore<MicrophoneState>({ devices: null, listError: null, test: IDLE });
  let latest = 0;
  let live = true;
  let generation = 0;
  let running = false;
  let poll: ReturnType<typeof setInterval> | null = null;

  function loadDevices() {
    if (!bridge.native) return store.set({ devices: [] });
    const request = ++latest;
    bridge.list().then(
      (v) => {
        if (!live || request !== latest) return;
        try {
          store.set({ devices: parse(MicrophonesSchema, v, "list_microphones"), listError: null });
        } catch (e) {
          store.set({ listError: errorMessage(e) });
        }
      },
      (e) => {
        if (!live || request !== latest) return;
        store.set({ devices: store.state.devices ?? [], listError: errorMessage(e) });
      },
    );
  }

  // The test's state changes here only: the poll starts when a test starts running and
  // ends when it stops.
  function setTest(change: (t: TestState) => TestState) {
    const was = store.state.test.testing;
    const test = change(store.state.test);
    store.set({ test });
    if (test.testing && !was) startPoll();
    else if (!test.testing && poll) {
      clearInterval(poll);
      poll = null;
    }
  }

  const apply = (status: MicrophoneTest) =>
    setTest((t) => {
      const level = nextLevel(t.level, status.level);
      const peak = Math.max(t.peak, status.level);
      const quiet = status.testing && performance.now() - t.startedAt >= QUIET_AFTER_MS && peak < QUIET_PEAK;
      const ended = t.testing && !status.testing && status.remainingSeconds <= 1;
      return { ...t, testing: status.testing, level, peak, quiet, ended: t.ended || ended, remaining: status.remainingSeconds, error: status.error };
    });

  // One read at a time, every 80 ms while the test runs.
  function startPoll() {
    if (poll) clearInterval(poll);
    const mine = generation;
    let reading = false;
    poll = setInterval(() => {
      if (reading) return;
      reading = true;
      bridge.status().then(
        (v) => {
          reading = false;
          if (mine !== generation) return;
          try {
            const status = parse(MicrophoneTestSchema, v, "dictation_microphone_test_status");
            apply(status);
            if (!status.testing) running = false;
          } catch (e) {
            setTest((t) => ({ ...t, error: errorMessage(e) }));
          }
        },
        (e) => {
          reading = false;
          if (mine === generation) setTest((t) => ({ ...t, error: errorMessage(e) }));
        },
      );
    }, POLL_MS);
  }

  async function stopTest() {
    const mine = ++generation;
    if (!running) return;
    running = false;
    setTest((t) => ({ ...t, testing: false, quiet: false }));
    try {
      await bridge.test(false);
    } catch (e) {
      if (mine === generation) setTest((t) => ({ ...t, error: errorMessage(e) }));
    }
  }

  async function startTest() {
    const mine = ++generation;
    running = true;
    setTest(() => ({ ...IDLE, testing: true, startedAt: performance.now() }));
    try {
      const status = parse(MicrophoneTestSchema, await bridge.test(true), "test_dictation_microphone");
      if (mine !== generation) return;
      apply(status);
      if (!status.testing) running = false;
    } catch (e) {
      if (mine !== generation) return;
      running = false;
      setTest(() => ({ ...IDLE, error: errorMessage(e) }));
    }
  }

  return withActions(store, {
    native: bridge.native,
    startTest,
    stopTest,
    start(): () => void {
      live = true;
      loadDevices();
      window.addEventListener("focus", loadDevices);
      const onHidden = () => document.visibilityState === "hidden" && void stopTest();
      document.addEventListener("visibilitychange", onHidden);
      window.addEventListener("pagehide", onHidden);
      return () => {
        live = false;
        window.removeEventListener("focus", loadDevices);
        document.removeEventListener("visibilitychange", onHidden);
        window.removeEventListener("pagehide", onHidden);
        void stopTest();
        if (poll) clearInterval(poll);
        poll = null;
      };
    },
  });
}
