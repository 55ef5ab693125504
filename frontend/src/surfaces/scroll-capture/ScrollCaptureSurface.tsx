// The scrolling capture bar: the session's status, the mode switch, Start / Pause /
// Resume / Retry, Finish, the message and a growing preview. The state lives in the
// store (scroll-capture/store.ts); this page renders it and reports its height.
import { useEffect, useMemo, useRef, useState } from "preact/hooks";
import { isNative } from "../../ipc/bridge";
import { nativeBridge } from "./bridge";
import {
  createScrollCaptureStore,
  demoBridge,
  dot,
  mainButton,
  showsMessage,
  started,
  subtitle,
  title,
  type ScrollCaptureStore,
  type BarState,
} from "./store";

// A drawn sample page (560 × 800) for the demonstration bridge.
function samplePage(): string {
  const canvas = document.createElement("canvas");
  canvas.width = 560;
  canvas.height = 800;
  const g = canvas.getContext("2d");
  if (!g) return "data:image/png;base64,";
  g.fillStyle = "#f4f5f7";
  g.fillRect(0, 0, 560, 800);
  g.fillStyle = "#2d6cdf";
  g.fillRect(0, 0, 560, 64);
  g.fillStyle = "#c9ced6";
  for (let y = 96; y < 780; y += 36) g.fillRect(32, y, 200 + ((y * 37) % 280), 14);
  return canvas.toDataURL("image/png");
}

function useBarState(bar: ScrollCaptureStore): BarState {
  const [, setTick] = useState(0);
  useEffect(() => {
    const off = bar.subscribe(() => setTick((n) => n + 1));
    return () => {
      off();
    };
  }, [bar]);
  return bar.state;
}

export function ScrollCaptureSurface() {
  const bar = useMemo(() => createScrollCaptureStore(isNative() ? nativeBridge() : demoBridge(samplePage)), []);
  return <ScrollCaptureBar bar={bar} />;
}

export function ScrollCaptureBar({ bar }: { bar: ScrollCaptureStore }) {
  const state = useBarState(bar);
  const root = useRef<HTMLDivElement>(null);
  const previewBox = useRef<HTMLDivElement>(null);

  useEffect(() => {
    void bar.start();
    const onKey = (e: KeyboardEvent) => bar.key(e);
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      bar.dispose();
    };
  }, [bar]);

  useEffect(() => {
    if (!root.current || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => {
      if (root.current) bar.measured(root.current.getBoundingClientRect().height);
    });
    observer.observe(root.current);
    return () => observer.disconnect();
  }, [bar]);

  const s = state.snapshot;
  const finishing = s?.phase === "finishing";
  const stitched = started(s);
  const scrollPreview = () => {
    const box = previewBox.current;
    if (box) box.scrollTop = box.scrollHeight;
  };
  useEffect(scrollPreview, [s?.height, state.previewOpen]);

  const main = mainButton(state);
  const modeSwitch = s && (s.phase === "ready" || s.phase === "paused");
  const startMode = state.chosenMode ?? (s?.canAuto ? s.mode : "manual");

  return (
    <div ref={root} class="scroll-capture" data-phase={s?.phase ?? "loading"}>
      <header class="scroll-capture-header">
        {s && !stitched && (
          <button
            class="scroll-capture-cancel"
            title="Cancel without saving (Esc)"
            disabled={state.busy || finishing}
            onClick={() => void bar.send("finish")}
          >
            Cancel
          </button>
        )}
        {modeSwitch && (
          <div class="scroll-capture-modes" role="group" aria-label="Capture mode">
            <button
              aria-pressed={startMode === "automatic"}
              title={s.canAuto ? "Quorbit scrolls for you" : "Auto needs Accessibility permission"}
              disabled={state.busy || !s.canAuto}
              onClick={() => bar.choose("automatic")}
            >
              Auto
            </button>
            <button
              aria-pressed={startMode === "manual"}
              title="You scroll, slowly"
              disabled={state.busy}
              onClick={() => bar.choose("manual")}
            >
              Manual
            </button>
          </div>
        )}
        <div class="scroll-capture-status" title="Drag to move capture controls">
          <span class={`scroll-capture-dot scroll-capture-dot-${dot(state)}`} />
          <div>
            <div class="scroll-capture-title">{title(state)}</div>
            <div class="scroll-capture-subtitle">{subtitle(state)}</div>
          </div>
        </div>
        {stitched && (
          <button aria-pressed={state.previewOpen} onClick={() => bar.togglePreview()}>
            Preview
          </button>
        )}
        {main && (
          <button
            class="scroll-capture-main"
            disabled={state.busy}
            onClick={() => void (main.control === "pause" ? bar.send("pause") : bar.proceed())}
          >
            {main.label}
          </button>
        )}
        {stitched && (
          <button
            title="Finish and keep the captured portion (Esc)"
            disabled={state.busy || finishing}
            onClick={() => void bar.send("finish")}
          >
            Finish
          </button>
        )}
      </header>
      {!s && !state.error && (
        <div class="scroll-capture-message">
          {state.preparingTooLong ? (
            <>
              <p>The capture is taking longer than usual to start.</p>
              <button onClick={() => void bar.send("finish")}>Cancel</button>
            </>
          ) : (
            <p role="status">Preparing capture…</p>
          )}
        </div>
      )}
      {showsMessage(state) && (
        <div class="scroll-capture-message">
          {state.error && <p role="alert">{state.error}</p>}
          {s && (
            <p>
              {s.phase === "ready" ? "Start at the top. Keep fixed headers and scrollbars outside your selection." : s.message}
            </p>
          )}
          {s?.phase === "ready" && !s.canAuto && (
            <p>
              {state.settingsOpened
                ? "Turn on Quorbit in Accessibility, and Auto will be ready here."
                : "Auto needs Accessibility permission. Start in Manual to scroll yourself."}{" "}
              <button onClick={() => void bar.openSettings()}>Open Settings</button>
            </p>
          )}
        </div>
      )}
      {stitched && state.previewOpen && s && (
        <section class="scroll-capture-preview">
          <div>
            Captured so far{" "}
            <span>
              {s.width.toLocaleString()} × {s.height.toLocaleString()} px
            </span>
          </div>
          <div ref={previewBox} class="scroll-capture-preview-box" style={{ height: "256px", overflowY: "auto" }}>
            <img src={s.previewDataUrl} alt="Stitched screenshot so far" onLoad={scrollPreview} />
          </div>
        </section>
      )}
    </div>
  );
}
