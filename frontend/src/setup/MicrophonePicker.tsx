// The microphone picker and its level test, for Voice › Microphone in settings and the
// tour's voice slide. The device list and the level test are the store's
// (microphoneStore.ts); the test also stops when the picker stops being active.
import { useEffect, useMemo } from "preact/hooks";
import { platformConventions } from "../platform/conventions";
import { useStarted, useStoreChanges } from "../surfaces/stores";
import { Button } from "../ui/controls";
import { LISTENING, microphoneOptions, NOT_CONNECTED, PEAK_SHOWN_ABOVE, pickerDescription, quietHint, TEST_ENDED, type PickerForm } from "./microphone";
import { createMicrophoneBridge, createMicrophoneStore } from "./microphoneStore";
import { Row } from "./rows";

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
  const store = useMemo(() => createMicrophoneStore(createMicrophoneBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  // Not active: the test stops.
  useEffect(() => {
    if (!active) void store.stopTest();
  }, [active, store]);
  const { devices, listError, test } = store.state;
  const { startTest: start, stopTest: stop } = store;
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
          disabled={disabled || devices === null || !store.native}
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
        <Button size="sm" variant="outline" disabled={disabled || !store.native} onClick={() => void (test.testing ? stop() : start())}>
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
