// The colour picker page: the frozen display drawn over the whole window, a loupe that
// magnifies the pixels around the pointer with the colour under it, a click to pick and
// Escape to cancel. The pick's state and commands are the store's (store.ts).
import { useEffect, useMemo, useRef } from "preact/hooks";
import type { SurfaceProps } from "../types";
import { useStarted, useStoreChanges } from "../stores";
import { createColorPickerBridge } from "./bridge";
import { colorAt, LOUPE, pixelAt, readoutPosition } from "./picker";
import { createColorPickerStore, type PickerDisplay } from "./store";

// The display drawn into the page's canvas at its own size.
function canvasDisplay(canvas: { current: HTMLCanvasElement | null }): PickerDisplay {
  return {
    show(bytes, width, height) {
      const target = canvas.current;
      const context = target?.getContext("2d", { colorSpace: "srgb" });
      if (!target || !context) throw new Error("The color picker could not show the display.");
      target.width = width;
      target.height = height;
      // A view of the bytes, not a copy of them.
      const pixels = new Uint8ClampedArray(bytes.buffer as ArrayBuffer, bytes.byteOffset, bytes.length);
      context.putImageData(new ImageData(pixels, width, height), 0, 0);
    },
    clear() {
      if (canvas.current) canvas.current.width = canvas.current.height = 0;
    },
  };
}

export function ColorPickerSurface(_: SurfaceProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const loupe = useRef<HTMLCanvasElement>(null);
  const store = useMemo(() => createColorPickerStore(createColorPickerBridge(), canvasDisplay(canvas)), []);
  useStarted(store);
  useStoreChanges(store);
  const { session, error, pointer, zoom, finishing } = store.state;

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => event.key === "Escape" && store.cancel();
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  // The loupe: the pixels around the pointed one, enlarged without smoothing.
  useEffect(() => {
    const s = session;
    const target = loupe.current;
    const image = canvas.current;
    if (!s || !pointer || !target || !image) return;
    const ratio = window.devicePixelRatio || 1;
    target.width = LOUPE * ratio;
    target.height = LOUPE * ratio;
    const context = target.getContext("2d");
    if (!context) return;
    const box = image.getBoundingClientRect();
    const pixel = pixelAt(pointer, box, s);
    const span = LOUPE / zoom;
    context.imageSmoothingEnabled = false;
    context.fillStyle = "#202020";
    context.fillRect(0, 0, target.width, target.height);
    context.drawImage(image, pixel.x + 0.5 - span / 2, pixel.y + 0.5 - span / 2, span, span, 0, 0, target.width, target.height);
    const cell = zoom * ratio;
    const middle = (target.width - cell) / 2;
    context.lineWidth = 3 * ratio;
    context.strokeStyle = "#000";
    context.strokeRect(middle, middle, cell, cell);
    context.lineWidth = ratio;
    context.strokeStyle = "#fff";
    context.strokeRect(middle, middle, cell, cell);
  }, [session, pointer, zoom]);

  const frame = useRef(0);
  const onMove = (event: PointerEvent) => {
    const at = { x: event.clientX, y: event.clientY };
    cancelAnimationFrame(frame.current);
    frame.current = requestAnimationFrame(() => store.pointTo(at));
  };

  const onDown = (event: PointerEvent) => {
    const image = canvas.current;
    if (event.button !== 0 || !session || !image) return;
    void store.pick(pixelAt({ x: event.clientX, y: event.clientY }, image.getBoundingClientRect(), session));
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    store.zoomBy(event.deltaY);
  };

  const view = { width: window.innerWidth, height: window.innerHeight };
  const readout =
    session && pointer ? (() => {
      const image = canvas.current;
      const pixel = image ? pixelAt(pointer, image.getBoundingClientRect(), session) : { x: 0, y: 0 };
      return { ...colorAt(session.bytes, session.width, pixel.x, pixel.y), at: readoutPosition(pointer, view) };
    })() : null;

  return (
    <main
      class="tm-color-picker"
      aria-label="Color picker"
      aria-busy={finishing}
      style={{ cursor: session ? "none" : "default" }}
      onPointerMove={onMove}
      onPointerDown={onDown}
      onWheel={onWheel}
    >
      <canvas ref={canvas} class="tm-color-picker-display" />
      {session && pointer ? (
        <canvas
          ref={loupe}
          class="tm-color-picker-loupe"
          style={{ left: `${pointer.x - LOUPE / 2}px`, top: `${pointer.y - LOUPE / 2}px` }}
        />
      ) : null}
      {readout ? (
        <div class="tm-color-picker-readout" style={{ left: `${readout.at.left}px`, top: `${readout.at.top}px` }}>
          <strong>{readout.hex}</strong>
          <span>{`${readout.rgb.join(", ")} · ${zoom}×`}</span>
        </div>
      ) : null}
      {!session && !error ? <p class="tm-color-picker-loading">Loading display…</p> : null}
      <p class="tm-color-picker-status" role={error ? "alert" : "status"}>
        {error ?? "Click to pick a color · Scroll to zoom · Esc to cancel"}
      </p>
    </main>
  );
}
