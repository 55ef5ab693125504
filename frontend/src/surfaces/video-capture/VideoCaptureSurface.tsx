// The video window: the recording setup (Setup), the countdown and the running
// recording, and the finished recording's preview with its trim editor (VideoPreview).
// The state and every call live in the store; this page draws it and forwards input.
import { useMemo } from "preact/hooks";
import { platformConventions } from "../../platform/conventions";
import { Button } from "../../ui/controls";
import { formatDuration } from "../../ui/duration";
import "../../setup/setup.css";
import "./video.css";
import { useStarted, useStoreChanges } from "../stores";
import { createVideoBridge } from "./bridge";
import { Setup } from "./Setup";
import { createVideoStore } from "./store";
import { VideoPreview } from "./VideoPreview";

export function VideoCaptureSurface() {
  const store = useMemo(() => createVideoStore(createVideoBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const { status, sources, error, busy, note, camera } = store.state;
  const native = store.native;
  const options = store.options();
  const control = store.control;

  const phase = status?.phase ?? "idle";
  return (
    <main class="video-capture" data-phase={phase}>
      {error && (
        <div role="alert" class="video-alert">
          {error}
          {!status && native && (
            <Button size="sm" variant="outline" onClick={store.dismissError}>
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
          onChange={store.configure}
          onRefresh={store.refreshSources}
          onSelectArea={store.selectArea}
          onTest={store.test}
          onRecord={store.record}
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
          <p class="video-elapsed">{formatDuration(status.elapsedSeconds)}</p>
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
              onExport={(start, end, muted) => store.exportVideo(status.result!.id, start, end, muted)}
              onDrag={(id) => store.drag(id)}
              onReveal={(id) => store.reveal(id)}
              onLibrary={() => store.openLibrary()}
            />
            <div class="video-actions">
              <Button
                variant="destructive"
                disabled={busy}
                onClick={() => store.discard(status.result!.id)}
              >
                Delete recording
              </Button>
              <Button variant="outline" disabled={busy} onClick={() => control("cancel")}>
                New recording
              </Button>
            </div>
          </section>
        ) : (
          <p>The recording finished but its saved file could not be loaded.</p>
        ))}
      {note && <p class="video-note">{note}</p>}
    </main>
  );
}
