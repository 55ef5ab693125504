// The video window: the recording setup (target, inputs, quality, countdown), the
// countdown and the running recording, and the finished recording's preview with its
// trim editor (VideoPreview). The page only calls commands and polls the status every
// 500 ms after each answer; every decision is the back end's.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, invokeChecked, isNative } from "../ipc/bridge";
import { platformConventions } from "../platform/conventions";
import { Button } from "../ui/controls";
import {
  AreaSchema,
  DEFAULT_OPTIONS,
  SourcesSchema,
  StatusSchema,
  type Options,
  type SavedVideo,
  type Sources,
  type Status,
} from "./video/records";
import { VideoPreview } from "./video/VideoPreview";
import { formatElapsed } from "./video/trim";

const POLL_MS = 500;
const SAMPLE_MESSAGE = "Record and export videos in the Quorbit desktop app.";

// Whether Record may start, and the hint while it may not.
export function targetHint(options: Options, sources: Sources | null): string | null {
  if (options.target === "window") {
    return sources?.windows.some((w) => w.id === options.windowId) ? null : "Choose a window to record.";
  }
  if (!sources?.displays.some((d) => d.id === options.displayId)) return "Choose a display to record.";
  if (options.target === "area" && !options.region) return "Select an area to record.";
  return null;
}

export function VideoCaptureSurface() {
  const [status, setStatus] = useState<Status | null>(null);
  const [sources, setSources] = useState<Sources | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [busy, setBusy] = useState(false);
  const [note, setNote] = useState<string | null>(null);
  const actions = useRef(0);
  const native = isNative();

  // Polls the status; a reply to a poll that started before or during an action is
  // dropped, so the action's own reply wins.
  useEffect(() => {
    if (!native) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      const seen = actions.current;
      try {
        const next = await invokeChecked("video_status", {}, StatusSchema);
        if (!stopped && seen === actions.current) setStatus(next);
      } catch (e) {
        if (!stopped && seen === actions.current) setError(errorMessage(e));
      }
      if (!stopped) timer = setTimeout(poll, POLL_MS);
    };
    void poll();
    void invokeChecked("video_sources", {}, SourcesSchema).then(setSources, (e) => setError(errorMessage(e)));
    return () => {
      stopped = true;
      clearTimeout(timer);
      void invoke("video_test_microphone", { enabled: false }).catch((e) => console.error(e));
      void invoke("video_test_camera", { enabled: false }).catch((e) => console.error(e));
    };
  }, [native]);

  // The camera permission: asked on opening, every 2 s and when the window gains focus.
  const [camera, setCamera] = useState<string | null>(null);
  useEffect(() => {
    if (!native) return;
    const ask = () => void invoke<string>("get_camera_permission").then(setCamera, () => setCamera(null));
    ask();
    const timer = setInterval(ask, 2000);
    window.addEventListener("focus", ask);
    return () => {
      clearInterval(timer);
      window.removeEventListener("focus", ask);
    };
  }, [native]);

  const options = withDisplay(status?.options ?? DEFAULT_OPTIONS, sources);

  // One action at a time: the controls are off meanwhile, and its failure is shown.
  async function act(run: () => Promise<void>) {
    if (busy) return;
    actions.current += 1;
    setBusy(true);
    setError(null);
    setNote(null);
    try {
      if (!native) throw new Error(SAMPLE_MESSAGE);
      await run();
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      actions.current += 1;
      setBusy(false);
    }
  }
  const configure = (next: Options) =>
    act(async () => setStatus(await invokeChecked("video_configure", { options: next }, StatusSchema)));
  const control = (action: string, muted?: boolean) =>
    act(async () => {
      await invoke("video_control", muted === undefined ? { action } : { action, muted });
      setStatus(await invokeChecked("video_status", {}, StatusSchema));
    });

  const phase = status?.phase ?? "idle";
  return (
    <main class="video-capture" data-phase={phase}>
      {error && (
        <div role="alert" class="video-alert">
          {error}
          {!status && native && (
            <Button size="sm" variant="outline" onClick={() => setError(null)}>
              Retry
            </Button>
          )}
        </div>
      )}
      {(phase === "idle" || phase === "error") && (
        <Setup
          camera={camera}
          options={options}
          status={status}
          sources={sources}
          busy={busy}
          onChange={configure}
          onRefresh={() => act(async () => setSources(await invokeChecked("video_sources", {}, SourcesSchema)))}
          onSelectArea={() =>
            act(async () => {
              const area = await invokeChecked("video_select_area", {}, AreaSchema);
              if (!area) return;
              const next = { ...options, target: "area" as const, region: area.region, displayId: area.displayId };
              setStatus(await invokeChecked("video_configure", { options: next }, StatusSchema));
            })
          }
          onTest={(kind, enabled) =>
            act(async () =>
              setStatus(
                await invokeChecked(
                  kind === "microphone" ? "video_test_microphone" : "video_test_camera",
                  { enabled },
                  StatusSchema,
                ),
              ),
            )
          }
          onRecord={() =>
            act(async () => {
              await invoke("video_start", { options });
              setStatus(await invokeChecked("video_status", {}, StatusSchema));
            })
          }
        />
      )}
      {phase === "countdown" && (
        <section class="video-countdown">
          <p>Recording starts in</p>
          <p class="video-countdown-number">{Math.ceil(status?.countdownRemaining ?? 0)}</p>
          <Button variant="outline" disabled={busy} onClick={() => control("cancel")}>
            Cancel
          </Button>
        </section>
      )}
      {(phase === "recording" || phase === "paused") && status && (
        <section class="video-running">
          <p class="video-elapsed">{formatElapsed(status.elapsedSeconds)}</p>
          <p>
            {status.reason ??
              (phase === "paused"
                ? "Video and audio are paused."
                : `You can also pause or stop from the ${platformConventions().trayMenu}.`)}
          </p>
          {status.options.microphone && (
            <Button variant="outline" disabled={busy} onClick={() => control("mute", !status.muted)}>
              {status.muted ? "Unmute microphone" : "Mute microphone"}
            </Button>
          )}
          <Button variant="outline" disabled={busy} onClick={() => control(phase === "paused" ? "resume" : "pause")}>
            {phase === "paused" ? "Resume" : "Pause"}
          </Button>
          <Button disabled={busy} onClick={() => control("stop")}>
            Stop &amp; save
          </Button>
        </section>
      )}
      {phase === "finalizing" && <p class="video-saving">Saving your recording…</p>}
      {phase === "complete" &&
        (status?.result ? (
          <section class="video-complete">
            {status.reason && <p>{status.reason}</p>}
            <h2>Saved to library</h2>
            <VideoPreview
              video={status.result}
              busy={busy}
              onExport={(start, end, muted) =>
                invoke<SavedVideo | null>("video_export", { id: status.result!.id, startSeconds: start, endSeconds: end, muted })
              }
              onDrag={(id) => invoke("video_drag", { id })}
              onReveal={(id) => invoke("video_reveal", { id })}
              onLibrary={() => invoke("open_library")}
            />
            <Button
              variant="destructive"
              disabled={busy}
              onClick={() =>
                act(async () => {
                  setStatus(await invokeChecked("video_discard", { id: status.result!.id }, StatusSchema));
                  const trash = platformConventions().trash;
                  setNote(`Recording ${trash.moved}. You can restore it ${trash.fromLibrary}.`);
                })
              }
            >
              Delete recording
            </Button>
            <Button variant="outline" disabled={busy} onClick={() => control("cancel")}>
              New recording
            </Button>
          </section>
        ) : (
          <p>The recording finished but its saved file could not be loaded.</p>
        ))}
      {note && <p class="video-note">{note}</p>}
    </main>
  );
}

const capitalized = (word: string) => word.charAt(0).toUpperCase() + word.slice(1);

// The options with the first display filled in when they name none.
function withDisplay(options: Options, sources: Sources | null): Options {
  if (options.displayId !== null || !sources?.displays.length) return options;
  return { ...options, displayId: sources.displays[0].id };
}

function Toggle(props: { label: string; checked: boolean; disabled: boolean; onChange: (on: boolean) => void }) {
  return (
    <label>
      <input
        type="checkbox"
        checked={props.checked}
        disabled={props.disabled}
        onChange={(e) => props.onChange((e.target as HTMLInputElement).checked)}
      />
      {props.label}
    </label>
  );
}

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

function Setup({ camera, options, status, sources, busy, onChange, onRefresh, onSelectArea, onTest, onRecord }: SetupProps) {
  const set = (change: Partial<Options>) => onChange({ ...options, ...change });
  const hint = targetHint(options, sources);
  const appAudio = options.target === "window" && sources?.windowAudioScope !== "computer";
  return (
    <section class="video-setup">
      <div role="group" aria-label="Target">
        {(["screen", "window", "area"] as const).map((target) => (
          <Button
            key={target}
            variant={options.target === target ? "default" : "outline"}
            disabled={busy}
            onClick={() => set({ target })}
          >
            {target === "screen" ? "Screen" : target === "window" ? "Window" : "Area"}
          </Button>
        ))}
        <Button variant="ghost" disabled={busy} onClick={onRefresh} aria-label="Refresh sources">
          ↻
        </Button>
      </div>
      {options.target === "window" ? (
        <select
          aria-label="Window"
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
        <p>
          <Button variant="outline" disabled={busy} onClick={onSelectArea}>
            {options.region ? "Reselect Area" : "Select Area"}
          </Button>{" "}
          {options.region
            ? `${Math.round(options.region.width)} × ${Math.round(options.region.height)} selected`
            : "Draw the area you want to record."}
        </p>
      )}
      {options.target === "window" && (
        <p>Records this window, even behind other apps. For separate menus and dialogs, use Area or Screen.</p>
      )}
      <Toggle label="Microphone" checked={options.microphone} disabled={busy} onChange={(microphone) => set({ microphone })} />
      {options.microphone && (
        <div>
          <select
            aria-label="Microphone"
            disabled={busy}
            value={options.microphoneId ?? ""}
            onChange={(e) => set({ microphoneId: (e.target as HTMLSelectElement).value || null })}
          >
            <option value="">System default</option>
            {sources?.microphones.map((m) => (
              <option key={m.id} value={m.id}>
                {m.name}
              </option>
            ))}
          </select>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => onTest("microphone", !status?.microphoneTesting)}>
            {status?.microphoneTesting ? "Stop test" : "Test microphone"}
          </Button>
          {status?.microphoneTesting && <meter min={0} max={1} value={status.microphoneLevel} />}
        </div>
      )}
      <Toggle
        label={appAudio ? "App audio" : "Computer audio"}
        checked={options.systemAudio}
        disabled={busy}
        onChange={(systemAudio) => set({ systemAudio })}
      />
      {options.target === "window" && options.systemAudio && (
        <p>
          {appAudio
            ? "Includes sound from other windows of the same app."
            : "Includes sound from all apps playing through your default output device."}
        </p>
      )}
      <Toggle label="Webcam" checked={options.webcam} disabled={busy} onChange={(webcam) => set({ webcam })} />
      {camera === "undetermined" && (
        <p>
          {`${capitalized(platformConventions().deviceName)} will ask to let Quorbit use your camera the first time you preview it or record with it. It’s only on while you do.`}
        </p>
      )}
      {camera === "denied" && (
        <p>{`Camera access is off for Quorbit. Allow it in ${platformConventions().systemSettings} › Privacy & Security › Camera.`}</p>
      )}
      {options.webcam && (
        <div>
          <select
            aria-label="Camera"
            disabled={busy}
            value={options.cameraId ?? ""}
            onChange={(e) => set({ cameraId: (e.target as HTMLSelectElement).value || null })}
          >
            <option value="">Default camera</option>
            {sources?.cameras.map((c) => (
              <option key={c.id} value={c.id}>
                {c.name}
              </option>
            ))}
          </select>
          <Button variant="outline" size="sm" disabled={busy} onClick={() => onTest("camera", !status?.cameraTesting)}>
            {status?.cameraTesting ? "Stop preview" : "Preview camera"}
          </Button>
          {status?.cameraPreview && <img class="video-camera-preview" src={status.cameraPreview} alt="" />}
        </div>
      )}
      <Toggle label="Show cursor" checked={options.showCursor} disabled={busy} onChange={(showCursor) => set({ showCursor })} />
      <select
        aria-label="Quality"
        disabled={busy}
        value={options.resolution}
        onChange={(e) => set({ resolution: (e.target as HTMLSelectElement).value as Options["resolution"] })}
      >
        <option value="1080p">1080p</option>
        <option value="original">Original size</option>
      </select>
      <select
        aria-label="Countdown"
        disabled={busy}
        value={options.countdown}
        onChange={(e) => set({ countdown: Number((e.target as HTMLSelectElement).value) })}
      >
        <option value={0}>No countdown</option>
        <option value={3}>3 s countdown</option>
        <option value={5}>5 s countdown</option>
      </select>
      {hint && <p class="video-hint">{hint}</p>}
      <Button disabled={busy || hint !== null} title="MP4 · 30 fps · saved on this device" onClick={onRecord}>
        Record
      </Button>
    </section>
  );
}
