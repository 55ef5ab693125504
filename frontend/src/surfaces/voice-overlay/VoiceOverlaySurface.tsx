// The voice overlay page, shown in the transparent window "voice-overlay-shared" where no
// native HUD exists: it draws the pointer trail and the selection over the whole window
// in the frame's coordinates, and shows the pill. The polling and the announcements are
// the store's (store.ts); the frame check, the pill's placement and its text live in
// frame.ts.
import { useEffect, useMemo, useRef } from "preact/hooks";
import type { SurfaceProps } from "../types";
import { useStarted, useStoreChanges } from "../stores";
import { createVoiceOverlayBridge } from "./bridge";
import { type Frame, pillContent, type Placement, placePill, segmentOpacity } from "./frame";
import { createVoiceOverlayStore } from "./store";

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
  const store = useMemo(() => createVoiceOverlayStore(createVoiceOverlayBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const frame = store.state.frame;
  const placement = useRef<Placement | null>(null);

  const aspectMatches =
    frame !== null &&
    window.innerHeight > 0 &&
    Math.abs(window.innerWidth / window.innerHeight - frame.width / frame.height) < 0.01;

  useEffect(() => {
    if (canvas.current) draw(canvas.current, frame);
    if (frame && aspectMatches) store.drawn(frame);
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
