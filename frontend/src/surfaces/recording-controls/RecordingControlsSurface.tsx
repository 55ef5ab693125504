// The floating recording controls: a small bar, moved by a drag anywhere but on its
// buttons, polled every 250 ms after each answer, showing the countdown ring, or the
// elapsed time with mute, pause/resume, delete (after a confirming second click) and
// stop, or "Saving…"/"Deleting…". One action at a time.
import type { ComponentChildren } from "preact";
import { useEffect, useRef, useState } from "preact/hooks";
import { currentWindow, errorMessage, invoke, invokeChecked, isNative } from "../../ipc/bridge";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { ControlsStatusSchema, type ControlsStatus } from "../../records/video";
import { formatDuration } from "../../ui/duration";

const POLL_MS = 250;
const FAILURE_MS = 4000;
const CONFIRM_MS = 3000;
const ACTIVE = new Set(["countdown", "recording", "paused", "finalizing"]);
const SUMMARY: Record<string, string> = {
  pause: "Couldn't pause",
  resume: "Couldn't resume",
  stop: "Couldn't stop",
  discard: "Couldn't delete",
  cancel: "Couldn't cancel",
  mute: "Couldn't change mic",
};

function backdrop(): string | null {
  return new URLSearchParams(window.location.search).get("backdrop");
}

export function RecordingControlsSurface() {
  const [status, setStatus] = useState<ControlsStatus | null>(null);
  const [failure, setFailure] = useState<{ summary: string; detail: string } | null>(null);
  const [confirming, setConfirming] = useState(false);
  const sending = useRef(false);
  const refresh = useRef<() => void>(() => {});

  useEffect(() => {
    if (!isNative()) return;
    let stopped = false;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      clearTimeout(timer);
      try {
        const next = await invokeChecked("recording_controls_status", {}, ControlsStatusSchema);
        if (!stopped) setStatus(next);
      } catch (e) {
        console.error("Recording status failed:", e);
      }
      if (!stopped) timer = setTimeout(poll, POLL_MS);
    };
    refresh.current = () => void poll();
    void poll();
    return () => {
      stopped = true;
      clearTimeout(timer);
    };
  }, []);

  useEffect(() => {
    if (!confirming) return;
    const t = setTimeout(() => setConfirming(false), CONFIRM_MS);
    return () => clearTimeout(t);
  }, [confirming]);
  useEffect(() => {
    if (!failure) return;
    const t = setTimeout(() => setFailure(null), FAILURE_MS);
    return () => clearTimeout(t);
  }, [failure]);

  async function send(action: string, muted?: boolean) {
    if (sending.current) return;
    sending.current = true;
    try {
      await invoke("recording_controls_action", muted === undefined ? { action } : { action, muted });
    } catch (e) {
      setFailure({ summary: SUMMARY[action] ?? "Couldn't stop", detail: errorMessage(e, "Please try again.") });
    } finally {
      sending.current = false;
      refresh.current();
    }
  }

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
        if (e.button === 0 && !(e.target as Element).closest("button")) void currentWindow.startDragging().catch(() => {});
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
              onClick={() => {
                setConfirming(false);
                void send("discard");
              }}
            >
              Delete?
            </Button>
          ) : (
            icon("Delete recording", <Icons.Trash2 size={16} />, () => setConfirming(true))
          )}
          {icon("Stop and save", <Icons.Square size={14} class="recording-stop" />, () => send("stop"), "destructive")}
        </>
      )}
      {status.phase === "finalizing" && <span class="recording-label">{status.discarding ? "Deleting…" : "Saving…"}</span>}
      {!running && alert}
    </div>
  );
}
