// The floating recording controls: a small bar polled every 250 ms after each answer,
// showing the countdown ring, or the elapsed time with mute, pause/resume, delete (after
// a confirming second click) and stop, or "Saving…"/"Deleting…". One action at a time.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, invokeChecked, isNative } from "../ipc/bridge";
import { Button } from "../ui/controls";
import { ControlsStatusSchema, type ControlsStatus } from "./video/records";
import { formatElapsed } from "./video/trim";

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
  return (
    <div class="recording-controls" data-filled={filled} title="Drag to move">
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
          <span>Starting in {status.countdownRemaining}</span>
          <Button size="sm" variant="outline" onClick={() => send("cancel")}>
            Cancel recording
          </Button>
        </>
      )}
      {running && (
        <>
          <span class="recording-time">
            {status.phase === "recording" ? "Recording" : "Paused"} {formatElapsed(status.elapsedSeconds)}
          </span>
          {showMeter && (
            <span class="recording-meter" aria-hidden="true">
              {[0.15, 0.4, 0.65].map((threshold) => (
                <i key={threshold} data-on={level >= threshold} />
              ))}
            </span>
          )}
          {status.microphone && (
            <Button size="sm" variant="ghost" onClick={() => send("mute", !status.muted)}>
              {status.muted ? "Unmute microphone" : "Mute microphone"}
            </Button>
          )}
          <Button size="sm" variant="ghost" onClick={() => send(status.phase === "paused" ? "resume" : "pause")}>
            {status.phase === "paused" ? "Resume recording" : "Pause recording"}
          </Button>
          <Button
            size="sm"
            variant="ghost"
            title={confirming ? "Click again to delete this recording" : undefined}
            onClick={() => {
              if (confirming) {
                setConfirming(false);
                void send("discard");
              } else {
                setConfirming(true);
              }
            }}
          >
            {confirming ? "Delete?" : "Delete recording"}
          </Button>
          <Button size="sm" onClick={() => send("stop")}>
            Stop and save
          </Button>
        </>
      )}
      {status.phase === "finalizing" && <span>{status.discarding ? "Deleting…" : "Saving…"}</span>}
      {failure && (
        <span role="alert" title={failure.detail}>
          {failure.summary}: {failure.detail}
        </span>
      )}
    </div>
  );
}
