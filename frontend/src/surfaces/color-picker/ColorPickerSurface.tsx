// The colour picker page: the frozen display drawn over the whole window, a loupe that
// magnifies the pixels around the pointer with the colour under it, a click to pick and
// Escape to cancel. The back end names each pick by its generation; this page answers
// picker_ready once it has drawn (or failed), so the panel shows either way.
import { useCallback, useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, listen, ownWindow } from "../../ipc/bridge";
import { ColorPickerInfoSchema as InfoSchema } from "../../records/capture";
import type { SurfaceProps } from "../types";
import { colorAt, LOUPE, nextZoom, pixelAt, readoutPosition, ZOOM_START } from "./picker";

interface Shown {
  generation: number;
  width: number;
  height: number;
  bytes: Uint8Array;
}

// Resolves after n animation frames, or after `limit` milliseconds: a panel staged
// hidden (off-screen, or transparent under a compositor) gets no frames until it is
// presented, and it is presented only after this page says it is ready.
const frames = (n: number, limit = 100) =>
  new Promise<void>((resolve) => {
    const step = (left: number) => (left === 0 ? resolve() : requestAnimationFrame(() => step(left - 1)));
    step(n);
    setTimeout(resolve, limit);
  });

export function ColorPickerSurface(_: SurfaceProps) {
  const canvas = useRef<HTMLCanvasElement>(null);
  const loupe = useRef<HTMLCanvasElement>(null);
  const shown = useRef<Shown | null>(null);
  const load = useRef(0);
  const busy = useRef(false);
  const [session, setSession] = useState<Shown | null>(null);
  const [error, setError] = useState<string | null>(null);
  const [pointer, setPointer] = useState<{ x: number; y: number } | null>(null);
  const [zoom, setZoom] = useState(ZOOM_START);
  const [finishing, setFinishing] = useState(false);

  const open = useCallback(async () => {
    const first = InfoSchema.read(await invoke("get_color_picker"), "get_color_picker");
    if (!first || first.generation === shown.current?.generation) return;
    const mine = ++load.current;
    shown.current = null;
    setSession(null);
    setPointer(null);
    setError(null);
    try {
      const reply = await invoke("get_color_picker_pixels", { generation: first.generation });
      if (mine !== load.current) return;
      const bytes = reply instanceof Uint8Array ? reply : null;
      if (!bytes || bytes.length !== first.width * first.height * 4)
        throw new Error("The display image could not be loaded. Press Escape to cancel and try again.");
      const target = canvas.current;
      const context = target?.getContext("2d", { colorSpace: "srgb" });
      if (!target || !context) throw new Error("The color picker could not show the display.");
      target.width = first.width;
      target.height = first.height;
      context.putImageData(new ImageData(new Uint8ClampedArray(bytes), first.width, first.height), 0, 0);
      const next: Shown = { generation: first.generation, width: first.width, height: first.height, bytes };
      shown.current = next;
      setSession(next);
      const again = InfoSchema.read(await invoke("get_color_picker"), "get_color_picker");
      const at = again && again.generation === first.generation ? again.pointer : first.pointer;
      if (mine === load.current) setPointer(at);
    } catch (e) {
      if (mine === load.current) setError(errorMessage(e));
    }
    if (mine !== load.current) return;
    await frames(2);
    await invoke("picker_ready", { generation: first.generation }).catch((e) => console.warn("picker_ready", e));
    window.focus();
  }, []);

  useEffect(() => {
    void open().catch((e) => setError(errorMessage(e)));
    const offs = [
      listen("color-picker-open", () => void open().catch((e) => setError(errorMessage(e))), ownWindow()),
      listen(
        "color-picker-closed",
        () => {
          load.current += 1;
          shown.current = null;
          setSession(null);
          setPointer(null);
          setError(null);
          if (canvas.current) canvas.current.width = canvas.current.height = 0;
        },
        ownWindow(),
      ),
    ];
    const onKey = (event: KeyboardEvent) => {
      if (event.key !== "Escape") return;
      void invoke("cancel_color_picker", { generation: shown.current?.generation ?? null }).catch((e) =>
        setError(errorMessage(e)),
      );
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      offs.forEach((off) => void off.then((f) => f()).catch(() => {}));
    };
  }, [open]);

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
    frame.current = requestAnimationFrame(() => setPointer(at));
  };

  const onDown = async (event: PointerEvent) => {
    const s = shown.current;
    const image = canvas.current;
    if (event.button !== 0 || !s || !image || busy.current) return;
    busy.current = true;
    setFinishing(true);
    const pixel = pixelAt({ x: event.clientX, y: event.clientY }, image.getBoundingClientRect(), s);
    try {
      await invoke("finish_color_picker", { generation: s.generation, x: pixel.x, y: pixel.y });
    } catch (e) {
      setError(errorMessage(e));
    } finally {
      busy.current = false;
      setFinishing(false);
    }
  };

  const onWheel = (event: WheelEvent) => {
    event.preventDefault();
    setZoom((z) => nextZoom(z, event.deltaY));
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
      onPointerDown={(e) => void onDown(e)}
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
