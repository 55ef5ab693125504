// The microphone picker and its level test, for Voice › Microphone in settings and the
// tour's voice slide. The device list is read on opening and when the window gains focus
// (the latest answer wins); a running test is polled every 80 ms, one read at a time, and
// stops when the picker stops being active, the page is hidden or the picker goes away.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative } from "../ipc/bridge";
import { platformConventions } from "../platform/conventions";
import { parse } from "../records/schema";
import { Button } from "../ui/controls";
import {
  LISTENING,
  MicrophonesSchema,
  MicrophoneTestSchema,
  microphoneOptions,
  nextLevel,
  NOT_CONNECTED,
  PEAK_SHOWN_ABOVE,
  pickerDescription,
  POLL_MS,
  QUIET_AFTER_MS,
  QUIET_PEAK,
  quietHint,
  TEST_ENDED,
  TEST_SECONDS,
  type Microphone,
  type MicrophoneTest,
  type PickerForm,
} from "./microphone";
import { Row } from "./rows";

function useMicrophones(): [Microphone[] | null, string | null] {
  const [devices, setDevices] = useState<Microphone[] | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  useEffect(() => {
    let live = true;
    const load = () => {
      if (!isNative()) return setDevices([]);
      const request = ++latest.current;
      invoke("list_microphones").then(
        (v) => {
          if (!live || request !== latest.current) return;
          try {
            setDevices(parse(MicrophonesSchema, v, "list_microphones"));
            setError(null);
          } catch (e) {
            setError(errorMessage(e));
          }
        },
        (e) => {
          if (!live || request !== latest.current) return;
          setDevices((d) => d ?? []);
          setError(errorMessage(e));
        },
      );
    };
    load();
    window.addEventListener("focus", load);
    return () => {
      live = false;
      window.removeEventListener("focus", load);
    };
  }, []);
  return [devices, error];
}

interface TestState {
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

// The level test: start, stop, and the poll of its status while it runs.
function useMicrophoneTest(active: boolean) {
  const [test, setTest] = useState<TestState>(IDLE);
  const generation = useRef(0);
  const running = useRef(false);

  const apply = (status: MicrophoneTest) =>
    setTest((t) => {
      const level = nextLevel(t.level, status.level);
      const peak = Math.max(t.peak, status.level);
      const quiet = status.testing && performance.now() - t.startedAt >= QUIET_AFTER_MS && peak < QUIET_PEAK;
      const ended = t.testing && !status.testing && status.remainingSeconds <= 1;
      return { ...t, testing: status.testing, level, peak, quiet, ended: t.ended || ended, remaining: status.remainingSeconds, error: status.error };
    });

  const stop = async () => {
    const mine = ++generation.current;
    if (!running.current) return;
    running.current = false;
    setTest((t) => ({ ...t, testing: false, quiet: false }));
    try {
      await invoke("test_dictation_microphone", { enabled: false });
    } catch (e) {
      if (mine === generation.current) setTest((t) => ({ ...t, error: errorMessage(e) }));
    }
  };

  const start = async () => {
    const mine = ++generation.current;
    running.current = true;
    setTest({ ...IDLE, testing: true, startedAt: performance.now() });
    try {
      const status = parse(MicrophoneTestSchema, await invoke("test_dictation_microphone", { enabled: true }), "test_dictation_microphone");
      if (mine !== generation.current) return;
      apply(status);
      if (!status.testing) running.current = false;
    } catch (e) {
      if (mine !== generation.current) return;
      running.current = false;
      setTest({ ...IDLE, error: errorMessage(e) });
    }
  };

  // The poll: one read at a time, every 80 ms while the test runs.
  useEffect(() => {
    if (!test.testing) return;
    const mine = generation.current;
    let reading = false;
    const timer = setInterval(() => {
      if (reading) return;
      reading = true;
      invoke("dictation_microphone_test_status").then(
        (v) => {
          reading = false;
          if (mine !== generation.current) return;
          try {
            const status = parse(MicrophoneTestSchema, v, "dictation_microphone_test_status");
            apply(status);
            if (!status.testing) running.current = false;
          } catch (e) {
            setTest((t) => ({ ...t, error: errorMessage(e) }));
          }
        },
        (e) => {
          reading = false;
          if (mine === generation.current) setTest((t) => ({ ...t, error: errorMessage(e) }));
        },
      );
    }, POLL_MS);
    return () => clearInterval(timer);
  }, [test.testing]);

  // Not active, hidden or gone: the test stops.
  useEffect(() => {
    if (!active) void stop();
  }, [active]);
  useEffect(() => {
    const onHidden = () => document.visibilityState === "hidden" && void stop();
    document.addEventListener("visibilitychange", onHidden);
    window.addEventListener("pagehide", onHidden);
    return () => {
      document.removeEventListener("visibilitychange", onHidden);
      window.removeEventListener("pagehide", onHidden);
      void stop();
    };
  }, []);

  return { test, start, stop };
}

export function MicrophonePicker({
  form,
  active,
  value,
  disabled,
  onChange,
}: {
  form: PickerForm;
  active: boolean;
  value: string | null; // the saved microphone id, null for the system default
  disabled?: boolean;
  onChange: (id: string | null) => Promise<unknown>;
}) {
  const [devices, listError] = useMicrophones();
  const { test, start, stop } = useMicrophoneTest(active);
  const systemSettings = platformConventions().systemSettings;
  const options = microphoneOptions(devices ?? [], devices === null ? null : value);
  const missing = devices !== null && value !== null && !devices.some((d) => d.id === value);

  // Changing the microphone during a test stops it, saves the choice and tests again.
  const choose = async (picked: string) => {
    if (picked === NOT_CONNECTED) return;
    const wasTesting = test.testing;
    if (wasTesting) await stop();
    await onChange(picked === "" ? null : picked);
    if (wasTesting) await start();
  };

  const note = test.error
    ? null
    : test.quiet
      ? quietHint(systemSettings)
      : test.ended
        ? TEST_ENDED
        : test.testing && form === "settings"
          ? LISTENING
          : null;
  return (
    <>
      <Row label="Dictation input" description={pickerDescription(devices, value, form, systemSettings)}>
        <select
          aria-label="Dictation input"
          class="tm-select"
          disabled={disabled || devices === null || !isNative()}
          value={missing ? NOT_CONNECTED : (value ?? "")}
          onChange={(e) => void choose((e.currentTarget as HTMLSelectElement).value)}
        >
          {options.map(([v, label]) => (
            <option key={v} value={v}>
              {label}
            </option>
          ))}
        </select>
      </Row>
      <Row label="Input level" description={note ?? undefined}>
        <div class="tm-meter" role="meter" aria-label="Input level" aria-valuemin={0} aria-valuemax={1} aria-valuenow={test.level}>
          <span class="tm-meter-fill" style={{ width: `${Math.round(test.level * 100)}%` }} />
          {test.peak > PEAK_SHOWN_ABOVE ? <span class="tm-meter-peak" style={{ left: `${Math.round(test.peak * 100)}%` }} /> : null}
        </div>
        {test.testing ? <span class="tm-setting-unit">{Math.ceil(test.remaining)} s</span> : null}
        <Button size="sm" variant="outline" disabled={disabled || !isNative()} onClick={() => void (test.testing ? stop() : start())}>
          {test.testing ? "Stop" : "Test"}
        </Button>
      </Row>
      {listError ? (
        <p role="alert" class="tm-setting-error">
          {listError}
        </p>
      ) : null}
      {test.error ? (
        <p role="alert" class="tm-setting-error">
          {test.error}
        </p>
      ) : null}
    </>
  );
}
