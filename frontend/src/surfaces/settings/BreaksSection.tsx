// The break reminders in General: eye and movement breaks, their intervals and lengths,
// Try Now, and pausing them.
import type { JSX } from "preact";
import { platformConventions } from "../../platform/conventions";
import { ChoiceRow, Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { EYE_LENGTHS, eyeLengthLabel, INTERVALS, intervalLabel, MOVEMENT_LENGTHS, movementLengthLabel } from "./options";
import type { SectionProps } from "./sections";

export function Breaks({ settings, store, breaks, refreshBreaks }: SectionProps) {
  const config = settings.break_reminders;
  const save = async (patch: Partial<typeof config>) => {
    await store.setSetting("break_reminders", { ...config, ...patch });
    await refreshBreaks();
  };
  const control = async (action: string) => {
    try {
      await store.controlBreaks(action);
    } catch (e) {
      store.showError(e);
    }
    await refreshBreaks();
  };
  const paused = breaks?.paused ?? false;
  const tryNow = (action: string) => (
    <Button size="sm" variant="outline" disabled={paused} onClick={() => void control(action)}>
      Try Now
    </Button>
  );
  return (
    <Group title="Breaks">
      <BreakKind
        kind="Eye"
        on={config.eyes_enabled}
        line="Look at something about 20 feet away."
        interval={config.eye_interval_minutes}
        length={config.eye_duration_seconds}
        lengths={EYE_LENGTHS.map((v) => [v, eyeLengthLabel(v)])}
        onToggle={(v) => void save({ eyes_enabled: v })}
        onInterval={(v) => void save({ eye_interval_minutes: v })}
        onLength={(v) => void save({ eye_duration_seconds: v })}
        tryNow={tryNow("eyes")}
      />
      <BreakKind
        kind="Movement"
        on={config.movement_enabled}
        line="Stand up and move around for a few minutes."
        interval={config.movement_interval_minutes}
        length={config.movement_duration_seconds}
        lengths={MOVEMENT_LENGTHS.map((v) => [v, movementLengthLabel(v)])}
        onToggle={(v) => void save({ movement_enabled: v })}
        onInterval={(v) => void save({ movement_interval_minutes: v })}
        onLength={(v) => void save({ movement_duration_seconds: v })}
        tryNow={tryNow("movement")}
      />
      {config.eyes_enabled || config.movement_enabled ? (
        <>
          <SwitchRow label="Count time away as a break" checked={config.accounts_for_inactivity} onChange={(v) => void save({ accounts_for_inactivity: v })} />
          <SwitchRow
            label="Play a gentle sound"
            description={settings.play_feedback ? undefined : `Off while ${platformConventions().playFeedback} is off in Capture.`}
            checked={settings.play_feedback && config.plays_sound}
            disabled={!settings.play_feedback}
            onChange={(v) => void save({ plays_sound: v })}
          />
          <Row label="Pause breaks" description={breaks?.status}>
            {paused ? (
              <Button size="sm" variant="outline" onClick={() => void control("resume")}>
                Resume
              </Button>
            ) : (
              <select
                aria-label="Pause breaks"
                class="tm-select"
                value=""
                onChange={(e) => {
                  const v = (e.currentTarget as HTMLSelectElement).value;
                  if (v) void control(v);
                }}
              >
                <option value="">Pause…</option>
                <option value="pause_hour">For 1 hour</option>
                <option value="pause_tomorrow">Until tomorrow</option>
              </select>
            )}
          </Row>
        </>
      ) : null}
    </Group>
  );
}

// One kind of break: its switch and, while on, its interval and length with Try Now.
function BreakKind(p: {
  kind: "Eye" | "Movement";
  on: boolean;
  line: string;
  interval: number;
  length: number;
  lengths: [number, string][];
  onToggle: (on: boolean) => void;
  onInterval: (minutes: number) => void;
  onLength: (seconds: number) => void;
  tryNow: JSX.Element;
}) {
  const name = `${p.kind} break`;
  return (
    <>
      <SwitchRow label={`${p.kind} breaks`} description={p.line} checked={p.on} onChange={p.onToggle} />
      {p.on ? (
        <>
          <ChoiceRow label={`${name} every`} value={p.interval} options={INTERVALS.map((m) => [m, intervalLabel(m)])} onChange={p.onInterval} />
          <Row label={`${name} length`}>
            <select aria-label={`${name} length`} class="tm-select" value={String(p.length)} onChange={(e) => p.onLength(Number((e.currentTarget as HTMLSelectElement).value))}>
              {p.lengths.map(([v, label]) => (
                <option key={v} value={String(v)}>
                  {label}
                </option>
              ))}
            </select>
            {p.tryNow}
          </Row>
        </>
      ) : null}
    </>
  );
}
