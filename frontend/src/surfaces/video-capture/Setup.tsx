// The recording setup: what to record (a display, a window or an area), the microphone
// and webcam with their tests, the quality, cursor and countdown, and Record with the
// hint while it may not start.
import type { ComponentChildren } from "preact";
import { platformConventions } from "../../platform/conventions";
import { ChoiceRow, Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import type { Options, Sources, Status } from "../../records/video";
import { PICTURE_WIDTH, setupPicture } from "./picture";

// Whether Record may start, and the hint while it may not.
export function targetHint(options: Options, sources: Sources | null): string | null {
  if (options.target === "window") {
    return sources?.windows.some((w) => w.id === options.windowId) ? null : "Choose a window to record.";
  }
  if (!sources?.displays.some((d) => d.id === options.displayId)) return "Choose a display to record.";
  if (options.target === "area" && !options.region) return "Select an area to record.";
  return null;
}

const capitalized = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

interface SetupProps {
  camera: string | null;
  options: Options;
  status: Status | null;
  sources: Sources | null;
  busy: boolean;
  onChange: (next: Options) => void;
  onRefresh: () => void;
  onSelectArea: () => void;
  onTest: (kind: "microphone" | "camera", enabled: boolean) => void;
  onRecord: () => void;
}

const POSITIONS: [Options["cameraPosition"], string][] = [
  ["bottom-right", "Bottom right"],
  ["bottom-left", "Bottom left"],
  ["top-left", "Top left"],
  ["top-right", "Top right"],
];
const SIZES: [Options["cameraSize"], string][] = [
  ["small", "Small"],
  ["medium", "Medium"],
  ["large", "Large"],
];

// A microphone or camera: its list, whose first entry sends null, and its test button.
function DeviceRow(props: {
  label: string;
  name: string;
  fallback: string;
  devices: { id: string; name: string }[];
  value: string | null;
  busy: boolean;
  onChange: (id: string | null) => void;
  testing: boolean;
  test: [start: string, stop: string];
  onTest: (enabled: boolean) => void;
  children?: ComponentChildren;
}) {
  return (
    <Row label={props.label}>
      {props.children}
      <select
        aria-label={props.name}
        class="tm-select"
        disabled={props.busy}
        value={props.value ?? ""}
        onChange={(e) => props.onChange((e.target as HTMLSelectElement).value || null)}
      >
        <option value="">{props.fallback}</option>
        {props.devices.map((d) => (
          <option key={d.id} value={d.id}>
            {d.name}
          </option>
        ))}
      </select>
      <Button variant="outline" size="sm" disabled={props.busy} onClick={() => props.onTest(!props.testing)}>
        {props.testing ? props.test[1] : props.test[0]}
      </Button>
    </Row>
  );
}

// The chosen display with the target and the camera bubble drawn in it.
function SetupPicture({ options, sources }: { options: Options; sources: Sources | null }) {
  const picture = setupPicture(options, sources);
  return (
    <svg class="video-picture" width={PICTURE_WIDTH} height={picture.height} viewBox={`0 0 ${PICTURE_WIDTH} ${picture.height}`} aria-hidden="true">
      <rect class="video-picture-display" x={0.5} y={0.5} width={PICTURE_WIDTH - 1} height={picture.height - 1} rx={6} />
      {picture.target && (
        <rect
          class="video-picture-target"
          x={picture.target.x + 1}
          y={picture.target.y + 1}
          width={Math.max(0, picture.target.width - 2)}
          height={Math.max(0, picture.target.height - 2)}
          rx={5}
        />
      )}
      {picture.bubble && <circle class="video-picture-bubble" cx={picture.bubble.cx} cy={picture.bubble.cy} r={picture.bubble.diameter / 2} />}
    </svg>
  );
}

export function Setup({ camera, options, status, sources, busy, onChange, onRefresh, onSelectArea, onTest, onRecord }: SetupProps) {
  const set = (change: Partial<Options>) => onChange({ ...options, ...change });
  const hint = targetHint(options, sources);
  const appAudio = options.target === "window" && sources?.windowAudioScope !== "computer";
  const cameraNote =
    camera === "undetermined"
      ? `${capitalized(platformConventions().deviceName)} will ask to let Quorbit use your camera the first time you preview it or record with it. It’s only on while you do.`
      : camera === "denied"
        ? `Camera access is off for Quorbit. Allow it in ${platformConventions().systemSettings} › Privacy & Security › Camera.`
        : undefined;
  const caption =
    options.target === "area"
      ? options.region
        ? `${Math.round(options.region.width)} × ${Math.round(options.region.height)} selected`
        : "Draw the area you want to record."
      : options.target === "window"
        ? "Records this window, even behind other apps. For separate menus and dialogs, use Area or Screen."
        : null;
  return (
    <section class="video-setup">
      <div class="video-target">
        <SetupPicture options={options} sources={sources} />
        <div class="video-target-controls">
          <div class="video-segments" role="group" aria-label="Target">
            {(["screen", "window", "area"] as const).map((target) => (
              <button
                key={target}
                type="button"
                class="video-segment"
                aria-pressed={options.target === target}
                disabled={busy}
                onClick={() => set({ target })}
              >
                {target === "screen" ? "Screen" : target === "window" ? "Window" : "Area"}
              </button>
            ))}
            <Button variant="ghost" size="icon-sm" disabled={busy} onClick={onRefresh} aria-label="Refresh sources" title="Refresh sources">
              <Icons.RefreshCw size={14} />
            </Button>
          </div>
          {options.target === "window" ? (
            <select
              aria-label="Window"
              class="tm-select"
              disabled={busy}
              value={options.windowId ?? ""}
              onChange={(e) => set({ windowId: Number((e.target as HTMLSelectElement).value) })}
            >
              <option value="">Choose a window</option>
              {sources?.windows.map((w) => (
                <option key={w.id} value={w.id}>{`${w.app} — ${w.title || "Untitled window"}`}</option>
              ))}
            </select>
          ) : (
            <select
              aria-label="Display"
              class="tm-select"
              disabled={busy || options.target === "area"}
              value={options.displayId ?? ""}
              onChange={(e) => set({ displayId: Number((e.target as HTMLSelectElement).value), region: null })}
            >
              {sources?.displays.map((d) => (
                <option key={d.id} value={d.id}>{`${d.name} · ${d.width} × ${d.height}`}</option>
              ))}
            </select>
          )}
          {options.target === "area" && (
            <Button variant="outline" size="sm" disabled={busy} onClick={onSelectArea}>
              {options.region ? "Reselect Area" : "Select Area"}
            </Button>
          )}
          {caption && <p class="video-caption">{caption}</p>}
        </div>
      </div>
      <Group title="Audio">
        <SwitchRow label="Microphone" checked={options.microphone} disabled={busy} onChange={(microphone) => set({ microphone })} />
        {options.microphone && (
          <DeviceRow
            label="Input"
            name="Microphone input"
            fallback="System default"
            devices={sources?.microphones ?? []}
            value={options.microphoneId}
            busy={busy}
            onChange={(microphoneId) => set({ microphoneId })}
            testing={status?.microphoneTesting ?? false}
            test={["Test microphone", "Stop test"]}
            onTest={(enabled) => onTest("microphone", enabled)}
          >
            {status?.microphoneTesting && <meter min={0} max={1} value={status.microphoneLevel} />}
          </DeviceRow>
        )}
        <SwitchRow
          label={appAudio ? "App audio" : "Computer audio"}
          description={
            options.target === "window" && options.systemAudio
              ? appAudio
                ? "Includes sound from other windows of the same app."
                : "Includes sound from all apps playing through your default output device."
              : undefined
          }
          checked={options.systemAudio}
          disabled={busy}
          onChange={(systemAudio) => set({ systemAudio })}
        />
      </Group>
      <Group title="Camera">
        <SwitchRow label="Webcam" description={cameraNote} checked={options.webcam} disabled={busy} onChange={(webcam) => set({ webcam })} />
        {options.webcam && (
          <>
            <DeviceRow
              label="Camera"
              name="Camera"
              fallback="Default camera"
              devices={sources?.cameras ?? []}
              value={options.cameraId}
              busy={busy}
              onChange={(cameraId) => set({ cameraId })}
              testing={status?.cameraTesting ?? false}
              test={["Preview camera", "Stop preview"]}
              onTest={(enabled) => onTest("camera", enabled)}
            />
            {status?.cameraPreview && <img class="video-camera-preview" src={status.cameraPreview} alt="" />}
            <ChoiceRow label="Bubble position" value={options.cameraPosition} options={POSITIONS} disabled={busy} onChange={(cameraPosition) => set({ cameraPosition })} />
            <ChoiceRow label="Bubble size" value={options.cameraSize} options={SIZES} disabled={busy} onChange={(cameraSize) => set({ cameraSize })} />
          </>
        )}
      </Group>
      <Group title="Recording">
        <SwitchRow label="Show cursor" checked={options.showCursor} disabled={busy} onChange={(showCursor) => set({ showCursor })} />
        <ChoiceRow
          label="Quality"
          value={options.resolution}
          options={[
            ["1080p", "1080p"],
            ["original", "Original size"],
          ]}
          disabled={busy}
          onChange={(resolution) => set({ resolution })}
        />
        <ChoiceRow
          label="Countdown"
          value={options.countdown}
          options={[
            [0, "No countdown"],
            [3, "3 s countdown"],
            [5, "5 s countdown"],
          ]}
          disabled={busy}
          onChange={(countdown) => set({ countdown })}
        />
      </Group>
      <footer class="video-footer">
        {hint && <p class="video-hint">{hint}</p>}
        <Button disabled={busy || hint !== null} title="MP4 · 30 fps · saved on this device" onClick={onRecord}>
          <Icons.Circle size={12} class="video-record-dot" />
          Record
        </Button>
      </footer>
    </section>
  );
}
