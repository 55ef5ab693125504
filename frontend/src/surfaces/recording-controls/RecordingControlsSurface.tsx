// The floating recording controls: a small bar, moved by a drag anywhere but on its
// buttons, polled every 250 ms after each answer, showing the countdown ring, or the
// elapsed time with mute, pause/resume, delete (after a confirming second click) and
// stop, or "Saving…"/"Deleting…". The polling and the actions are the store's.
import type { ComponentChildren } from "preact";
import { useMemo } from "preact/hooks";
import { formatDuration } from "../../ui/duration";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { useStarted, useStoreChanges } from "../stores";
import { createRecordingControlsBridge } from "./bridge";
import { createRecordingControlsStore } from "./store";

const ACTIVE = new Set(["countdown", "recording", "paused", "finalizing"]);

function backdrop(): string | null {
  return new URLSearchParams(window.location.search).get("backdrop");
}

export function RecordingControlsSurface() {
  const store = useMemo(() => createRecordingControlsStore(createRecordingControlsBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const { status, failure, confirming } = store.state;
  const send = (action: string, muted?: boolean) => void store.send(action, muted);

  const filled = backdrop() === "hud" || backdrop() === "glass";
  if (!status || !ACTIVE.has(status.phase)) return <div class="recording-controls" data-filled={filled} />;
  const running = status.phase === "recording" || status.phase === "paused";
  const showMeter = status.microphone && !status.muted && status.phase === "recording" && !(filled && (failure || confirming));
  const level = status.microphoneLevel;
  // A failure shows after the bar's text, before the running controls.
  const alert = failure && (
    <span class="recording-label" role="alert" title={failure.detail}>
      {failure.summary}: {failure.detail}
    </span>
  );
  // The bar is 344 points wide: the running controls are icons, named by their label and
  // tooltip.
  const icon = (label: string, glyph: ComponentChildren, run: () => void, variant: "ghost" | "destructive" = "ghost") => (
    <Button size="icon-sm" variant={variant} aria-label={label} title={label} onClick={run}>
      {glyph}
    </Button>
  );
  return (
    <div
      class="recording-controls"
      data-filled={filled}
      title="Drag to move"
      onPointerDown={(e) => {
        if (e.button === 0 && !(e.target as Element).closest("button")) store.drag();
      }}
    >
      {status.phase === "countdown" && (
        <>
          <svg class="recording-ring" viewBox="0 0 36 36" aria-hidden="true">
            <circle cx="18" cy="18" r="15" fill="none" stroke="currentColor" stroke-opacity="0.2" stroke-width="4" />
            <circle
              cx="18"
              cy="18"
              r="15"
              fill="none"
              stroke="currentColor"
              stroke-width="4"
              pathLength={1}
              stroke-dasharray={`${status.countdown > 0 ? Math.max(0, status.countdownRemaining - 1) / status.countdown : 0} 1`}
            />
          </svg>
          <span class="recording-label">Starting in {status.countdownRemaining}</span>
          <Button size="sm" variant="outline" onClick={() => send("cancel")}>
            Cancel recording
          </Button>
        </>
      )}
      {running && (
        <>
          <span class="recording-time" data-phase={status.phase}>
            {status.phase === "recording" ? "Recording" : "Paused"} {formatDuration(status.elapsedSeconds)}
          </span>
          {showMeter && (
            <span class="recording-meter" aria-hidden="true">
              {[0.15, 0.4, 0.65].map((threshold) => (
                <i key={threshold} data-on={level >= threshold} />
              ))}
            </span>
          )}
          {alert}
          {status.microphone &&
            icon(status.muted ? "Unmute microphone" : "Mute microphone", status.muted ? <Icons.MicOff size={16} /> : <Icons.Mic size={16} />, () =>
              send("mute", !status.muted),
            )}
          {status.phase === "paused"
            ? icon("Resume recording", <Icons.Play size={16} />, () => send("resume"))
            : icon("Pause recording", <Icons.Pause size={16} />, () => send("pause"))}
          {confirming ? (
            <Button
              size="sm"
              variant="destructive"
              title="Click again to delete this recording"
              onClick={store.confirmDelete}
            >
              Delete?
            </Button>
          ) : (
            icon("Delete recording", <Icons.Trash2 size={16} />, store.askDelete)
          )}
          {icon("Stop and save", <Icons.Square size={14} class="recording-stop" />, () => send("stop"), "destructive")}
        </>
      )}
      {status.phase === "finalizing" && <span class="recording-label">{status.discarding ? "Deleting…" : "Saving…"}</span>}
      {!running && alert}
    </div>
  );
}
