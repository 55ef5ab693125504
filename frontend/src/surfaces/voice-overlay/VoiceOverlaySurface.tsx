// The voice overlay page, shown in the transparent window "voice-overlay-shared" where no
// native HUD exists: it polls the take's frame every 33 ms after each answer, announces
// a new take (voice_overlay_ready) and its first painted frame (voice_overlay_shown),
// draws the pointer trail and the selection over the whole window in the frame's
// coordinates, and shows the pill. The frame check, the pill's placement and its text
// live in voice-overlay/frame.ts.
import { useEffect, useRef, useState } from "preact/hooks";
import { invoke } from "../../ipc/bridge";
import type { SurfaceProps } from "../types";
import {
  checkFrame,
  type Frame,
  pillContent,
  type Placement,
  placePill,
  segmentOpacity,
  takeKey,
} from "./frame";

const POLL_MS = 33;

function brandColour(): string {
  return getComputedStyle(document.documentElement).getPropertyValue("--tm-brand-line").trim() || "#cafa36";
}

function draw(canvas: HTMLCanvasElement, frame: Frame | null) {
  const width = canvas.clientWidth;
  const height = canvas.clientHeight;
  canvas.width = width;
  canvas.height = height;
  const context = canvas.getContext("2d");
  if (!context) return;
  context.clearRect(0, 0, width, height);
  if (!frame || width === 0 || height === 0) return;
  const scale = Math.max(frame.width / width, frame.height / height) || 1;
  context.setTransform(width / frame.width, 0, 0, height / frame.height, 0, 0);
  context.strokeStyle = brandColour();
  context.lineWidth = 2.5 * scale;
  context.lineCap = "round";
  frame.trail.forEach((point, i) => {
    const previous = frame.trail[i - 1];
    if (!previous) return;
    context.globalAlpha = segmentOpacity(i + 1, frame.trail.length);
    context.beginPath();
    context.moveTo(previous.x, previous.y);
    context.lineTo(point.x, point.y);
    context.stroke();
  });
  context.globalAlpha = 1;
  const selection = frame.selection;
  if (!selection) return;
  context.setLineDash([6 * scale, 4 * scale]);
  context.beginPath();
  if (frame.shape === "circle") {
    context.ellipse(
      selection.x + selection.width / 2,
      selection.y + selection.height / 2,
      selection.width / 2,
      selection.height / 2,
      0,
      0,
      Math.PI * 2,
    );
  } else {
    context.roundRect(selection.x, selection.y, selection.width, selection.height, 3 * scale);
  }
  context.stroke();
}

export function VoiceOverlaySurface(_: SurfaceProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const [frame, setFrame] = useState<Frame | null>(null);
  const announced = useRef<string | null>(null);
  const ready = useRef<string | null>(null);
  const shown = useRef<string | null>(null);
  const placement = useRef<Placement | null>(null);

  useEffect(() => {
    let alive = true;
    let timer: ReturnType<typeof setTimeout> | undefined;
    const poll = async () => {
      let next: Frame | null = null;
      try {
        next = checkFrame(await invoke("get_voice_gesture"));
      } catch {
        next = null;
      }
      if (!alive) return;
      setFrame(next);
      if (next && takeKey(next) !== announced.current) {
        const key = takeKey(next);
        announced.current = key;
        invoke("voice_overlay_ready", { takeId: next.take_id ?? "" })
          .then(() => {
            if (announced.current === key) ready.current = key;
          })
          .catch(() => {
            if (announced.current === key) announced.current = null;
          });
      }
      timer = setTimeout(poll, POLL_MS);
    };
    void poll();
    return () => {
      alive = false;
      if (timer) clearTimeout(timer);
    };
  }, []);

  const aspectMatches =
    frame !== null &&
    window.innerHeight > 0 &&
    Math.abs(window.innerWidth / window.innerHeight - frame.width / frame.height) < 0.01;

  useEffect(() => {
    if (canvas.current) draw(canvas.current, frame);
    if (!frame || !aspectMatches) return;
    const key = takeKey(frame);
    if (ready.current !== key || shown.current === key) return;
    shown.current = key;
    let sent = false;
    const announce = () => {
      if (sent) return;
      sent = true;
      invoke("voice_overlay_shown", { takeId: frame.take_id ?? "" }).catch(() => undefined);
    };
    requestAnimationFrame(() => requestAnimationFrame(announce));
    setTimeout(announce, 50);
  }, [frame, aspectMatches]);

  const scale = frame ? Math.max(frame.width / window.innerWidth, frame.height / window.innerHeight) || 1 : 1;
  const pill = frame && aspectMatches ? pillContent(frame) : null;
  if (frame && pill) placement.current = placePill(frame, placement.current, scale);
  const top = placement.current?.top ?? false;
  return (
    <div class="tm-voice-overlay">
      <canvas ref={canvas} class="tm-voice-overlay-canvas" />
      {pill && (
        <div
          class={`tm-voice-pill tm-voice-pill-${pill.kind}${pill.glow ? " tm-voice-pill-glow" : ""}`}
          style={top ? { top: "56px" } : { bottom: "64px" }}
          role="status"
          aria-label={pill.accessibleLabel}
        >
          <span class="tm-voice-pill-badge" />
          {pill.levels.map((level, i) => (
            <span
              key={i}
              class="tm-voice-pill-bar"
              style={{ height: `${3 + level * 21}px`, opacity: 0.35 + level * 0.65 }}
            />
          ))}
          <span class="tm-voice-pill-label">{pill.label}</span>
          {pill.time && <span class="tm-voice-pill-time">{pill.time}</span>}
        </div>
      )}
    </div>
  );
}
