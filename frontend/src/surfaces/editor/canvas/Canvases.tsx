// The editor's three stacked canvases (the picture, the annotations, the overlay of
// selection, crop and targets), drawn from the store, and the pointer input on them.
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import type { Geometry } from "../geometry/geometry";
import type { Annotation, Point } from "../model";
import { DEFAULT_ACCENT, drawCropBox, drawSelection, drawTarget } from "./overlays";
import { renderAnnotations } from "./render";
import { pixelated } from "./pixelate";
import { clampZoom, cropHandleAt, resizeCrop, type CropHandle } from "../tools";
import { AssistantContext } from "../AssistantBar";
import { useEditor } from "../context";
import { accentColour, prepare, viewOf } from "./view";
import { TextEditor } from "./TextEditor";

export function Canvases({ geometry }: { geometry: Geometry }) {
  const assistant = useContext(AssistantContext);
  const [store, state] = useEditor();
  const host = useRef<HTMLDivElement>(null);
  const imageCanvas = useRef<HTMLCanvasElement>(null);
  const annotationCanvas = useRef<HTMLCanvasElement>(null);
  const overlayCanvas = useRef<HTMLCanvasElement>(null);
  const [viewport, setViewport] = useState({ width: 0, height: 0 });
  const [pan, setPan] = useState<Point>({ x: 0, y: 0 });
  const [accent, setAccent] = useState(DEFAULT_ACCENT);
  const panning = useRef<{ from: Point; pan: Point } | null>(null);
  const space = useRef(false);
  const shown_doc = state.beautify?.preview ?? state.document;
  const shot = shown_doc.shot;
  const view = viewOf({ ...state, document: shown_doc }, viewport, pan);

  useLayoutEffect(() => {
    const el = host.current!;
    const observer = new ResizeObserver(() => setViewport({ width: el.clientWidth, height: el.clientHeight }));
    observer.observe(el);
    setViewport({ width: el.clientWidth, height: el.clientHeight });
    // The accent follows the system: read again when the window gains focus, becomes
    // visible or the colour scheme changes.
    const refresh = () => setAccent(accentColour());
    refresh();
    const scheme = window.matchMedia?.("(prefers-color-scheme: dark)");
    window.addEventListener("focus", refresh);
    document.addEventListener("visibilitychange", refresh);
    scheme?.addEventListener?.("change", refresh);
    return () => {
      observer.disconnect();
      window.removeEventListener("focus", refresh);
      document.removeEventListener("visibilitychange", refresh);
      scheme?.removeEventListener?.("change", refresh);
    };
  }, []);

  // The three layers are drawn as the page's render ends, before it paints: a frame never
  // shows them apart from the page's own elements (a label committed with Return would
  // be missing for a frame, the text field gone and the label not yet drawn).
  // The image layer: only when the picture, the zoom or the viewport change.
  useLayoutEffect(() => {
    if (!view || !shot) return;
    const ctx = prepare(imageCanvas.current, viewport, view);
    if (!ctx) return;
    ctx.imageSmoothingEnabled = view.scale < 1;
    ctx.drawImage(shot.image, 0, 0, shot.pixelSize.width, shot.pixelSize.height);
  }, [shot, view?.scale, view?.ox, view?.oy, viewport]);

  // The annotation layer, with a moved or reshaped annotation in place of its original.
  const interaction = state.interaction;
  // A text being typed again is the field's to show.
  const editing = state.textEdit?.editingId ?? null;
  const shown = useMemo(() => {
    const list = editing ? shown_doc.annotations.filter((a) => a.id !== editing) : shown_doc.annotations;
    if (interaction?.kind === "move") return list.map((a) => (a.id === interaction.preview.id ? interaction.preview : a));
    if (interaction?.kind === "create" && interaction.preview) return [...list, interaction.preview];
    return list;
  }, [shown_doc.annotations, interaction, editing]);
  // Fading in: one redraw per frame while an appearance is under way, none after.
  const [frameAt, setFrameAt] = useState(0);
  useEffect(() => {
    if (!store.appearance.active(performance.now())) return;
    const id = requestAnimationFrame((t) => setFrameAt(t));
    return () => cancelAnimationFrame(id);
  });
  // While one annotation is dragged, the others are drawn once into two layers (below
  // and above it) and each frame only copies them around the moving one.
  const still = useRef<{ key: unknown[]; below: HTMLCanvasElement; above: HTMLCanvasElement } | null>(null);
  useLayoutEffect(() => {
    if (!view || !shot) return;
    const started = performance.now();
    const ctx = prepare(annotationCanvas.current, viewport, view);
    if (!ctx) return;
    const list = shown_doc.annotations;
    const needsPixels = shown.some((a) => a.kind === "pixelate");
    const options = {
      scale: view.scale,
      image: shot.pixelSize,
      geometry,
      pixelated: needsPixels ? pixelated(shot.image, shot.pixelSize.width, shot.pixelSize.height) : null,
      progress: (a: Annotation) => store.appearance.progress(a.id, performance.now()),
    };
    try {
      const moving = interaction?.kind === "move" ? list.findIndex((a) => a.id === interaction.preview.id) : -1;
      if (moving < 0) {
        still.current = null;
        renderAnnotations(ctx, shown, options);
      } else {
        const key = [list, moving, view.scale, view.ox, view.oy, ctx.canvas.width, ctx.canvas.height];
        if (!still.current || still.current.key.some((v, i) => v !== key[i])) {
          const layer = (part: typeof list) => {
            const canvas = document.createElement("canvas");
            canvas.width = ctx.canvas.width;
            canvas.height = ctx.canvas.height;
            const c = canvas.getContext("2d");
            if (!c) throw new Error("The annotation layer could not be rendered.");
            c.setTransform(ctx.getTransform());
            renderAnnotations(c, part, options);
            return canvas;
          };
          still.current = { key, below: layer(list.slice(0, moving)), above: layer(list.slice(moving + 1)) };
        }
        const transform = ctx.getTransform();
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.drawImage(still.current.below, 0, 0);
        ctx.setTransform(transform);
        renderAnnotations(ctx, [shown[moving]], options);
        ctx.setTransform(1, 0, 0, 1, 0, 0);
        ctx.drawImage(still.current.above, 0, 0);
      }
    } catch (error) {
      store.update((s) => ({ ...s, status: { text: (error as Error).message, error: true } }));
    }
    // Redraw times, for the browser's performance timeline and the canvas benchmark.
    performance.measure("editor-redraw", { start: started });
  }, [shown, view?.scale, view?.ox, view?.oy, viewport, shot, frameAt]);

  // The overlay: target, crop box and selection (while a text is typed, only its own).
  const typed = state.textEdit?.annotation;
  const typedBox = useMemo(() => typed && { ...typed, text: typed.text || " " }, [typed]);
  const selected = typedBox ?? shown.find((a) => a.id === state.selectedId) ?? null;
  useLayoutEffect(() => {
    if (!view || !shot) return;
    const started = performance.now();
    const ctx = prepare(overlayCanvas.current, viewport, view);
    if (!ctx) return;
    if (state.selection) drawTarget(ctx, state.selection.rect, state.selection.points, view.scale, accent);
    if (state.mode === "crop" && state.crop) drawCropBox(ctx, state.crop, shot.pixelSize, view.scale, accent);
    if (selected && !state.mode) drawSelection(ctx, selected, view.scale, geometry, accent);
    performance.measure("editor-redraw", { start: started });
  }, [selected, state.selection, state.crop, state.mode, view?.scale, view?.ox, view?.oy, viewport, accent, shot]);

  // Ctrl+wheel zooms the picture; the listener is not passive so the web view does not zoom.
  useEffect(() => {
    const el = host.current!;
    const onWheel = (e: WheelEvent) => {
      if (!e.ctrlKey || e.altKey) return;
      e.preventDefault();
      const s = store.state;
      if (!s.document.shot || s.interaction) return;
      const unit = e.deltaMode === 1 ? 16 : e.deltaMode === 2 ? el.clientHeight : 1;
      const d = Math.max(-200, Math.min(200, e.deltaY * unit));
      const dpr = window.devicePixelRatio || 1;
      const current = viewOf(s, { width: el.clientWidth, height: el.clientHeight }, pan);
      if (!current) return;
      const next = clampZoom(current.scale * dpr * Math.exp(-0.002 * d));
      // Keep the image point under the pointer in place.
      const box = el.getBoundingClientRect();
      const px = e.clientX - box.left;
      const py = e.clientY - box.top;
      const ix = (px - current.ox) / current.scale;
      const iy = (py - current.oy) / current.scale;
      store.update((st) => ({ ...st, zoom: next }));
      const after = viewOf({ ...s, zoom: next }, { width: el.clientWidth, height: el.clientHeight }, { x: 0, y: 0 })!;
      setPan({ x: px - ix * after.scale - after.ox, y: py - iy * after.scale - after.oy });
    };
    el.addEventListener("wheel", onWheel, { passive: false });
    const onKey = (e: KeyboardEvent) => {
      const field = (e.target as HTMLElement | null)?.closest?.("input, textarea, [contenteditable]");
      if (e.code === "Space" && !field && !e.ctrlKey && !e.metaKey) {
        space.current = e.type === "keydown";
        if (!space.current) panning.current = null;
      }
    };
    window.addEventListener("keydown", onKey);
    window.addEventListener("keyup", onKey);
    return () => {
      el.removeEventListener("wheel", onWheel);
      window.removeEventListener("keydown", onKey);
      window.removeEventListener("keyup", onKey);
    };
  }, [store, pan]);

  useEffect(() => setPan({ x: 0, y: 0 }), [state.zoom === "fit", shot]);

  const toImage = (e: PointerEvent): Point => {
    const box = overlayCanvas.current!.getBoundingClientRect();
    return { x: (e.clientX - box.left - view!.ox) / view!.scale, y: (e.clientY - box.top - view!.oy) / view!.scale };
  };

  const cropDrag = useRef<{ from: Point; box: { x: number; y: number; width: number; height: number }; inside: boolean; handle: CropHandle | null } | null>(null);

  const onPointerDown = (e: PointerEvent) => {
    if (!view || e.button !== 0) return;
    // No focus change from the press: a text field opened by it keeps the focus.
    e.preventDefault();
    (e.target as HTMLElement).setPointerCapture?.(e.pointerId);
    if (space.current) {
      panning.current = { from: { x: e.clientX, y: e.clientY }, pan };
      return;
    }
    const p = toImage(e);
    // While a voice take opens or records, a press drags the take's target instead of editing.
    if (assistant?.trail.active()) {
      assistant.trail.press(p, view.scale);
      return;
    }
    if (state.mode === "crop" && state.crop) {
      const c = state.crop;
      const handle = cropHandleAt(c, p, 11 / view.scale);
      const inside = p.x >= c.x && p.x <= c.x + c.width && p.y >= c.y && p.y <= c.y + c.height;
      cropDrag.current = { from: p, box: c, inside, handle };
      return;
    }
    store.lifecycle.pointerPressed();
    store.pointerDown(p, view.scale, e.detail);
  };
  const onPointerMove = (e: PointerEvent) => {
    if (panning.current) {
      const { from, pan: start } = panning.current;
      setPan({ x: start.x + e.clientX - from.x, y: start.y + e.clientY - from.y });
      return;
    }
    if (!view) return;
    const p = toImage(e);
    if (assistant && shot) {
      assistant.trail.move(p, shot.pixelSize);
      if (assistant.trail.trail.drag) {
        const box = assistant.trail.trail.box;
        store.setTarget(box);
        return;
      }
    }
    const drag = cropDrag.current;
    if (drag && shot) {
      if (Math.hypot(p.x - drag.from.x, p.y - drag.from.y) * view.scale < 3) return;
      const { width, height } = shot.pixelSize;
      let box;
      if (drag.handle) box = resizeCrop(drag.box, drag.handle, p, shot.pixelSize);
      else if (drag.inside) {
        const x = Math.round(Math.min(width - drag.box.width, Math.max(0, drag.box.x + p.x - drag.from.x)));
        const y = Math.round(Math.min(height - drag.box.height, Math.max(0, drag.box.y + p.y - drag.from.y)));
        box = { ...drag.box, x, y };
      } else {
        const x0 = Math.max(0, Math.min(drag.from.x, p.x));
        const y0 = Math.max(0, Math.min(drag.from.y, p.y));
        const x1 = Math.min(width, Math.max(drag.from.x, p.x));
        const y1 = Math.min(height, Math.max(drag.from.y, p.y));
        box = { x: Math.round(x0), y: Math.round(y0), width: Math.round(x1 - x0), height: Math.round(y1 - y0) };
      }
      store.update((s) => ({ ...s, crop: box }));
      return;
    }
    store.pointerMove(p);
  };
  const onPointerUp = () => {
    if (assistant?.trail.trail.drag) {
      assistant.trail.release();
      return;
    }
    if (panning.current) {
      panning.current = null;
      return;
    }
    if (cropDrag.current) {
      cropDrag.current = null;
      return;
    }
    store.pointerUp();
  };

  const cursor = space.current ? "grab" : state.tool === "select" ? "default" : "crosshair";
  return (
    <div ref={host} class="qe-viewport" data-testid="editor-viewport">
      <canvas ref={imageCanvas} class="qe-layer" aria-hidden="true" />
      <canvas ref={annotationCanvas} class="qe-layer" aria-hidden="true" />
      <canvas
        ref={overlayCanvas}
        class="qe-layer qe-overlay"
        data-testid="editor-overlay"
        style={{ cursor }}
        onPointerDown={onPointerDown}
        onPointerMove={onPointerMove}
        onPointerUp={onPointerUp}
        onPointerCancel={onPointerUp}
        onDblClick={() => state.mode === "crop" && state.crop && store.cropTo(state.crop)}
      />
      {state.textEdit && view ? <TextEditor view={view} geometry={geometry} /> : null}
    </div>
  );
}
