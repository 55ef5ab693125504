// The annotation editor page: toolbar, the three stacked canvases (image, annotations,
// overlay), the text editor, the crop bar, the status bar and the accessible list. The
// document and every rule live in the store; this file renders it and forwards input.
import { createContext } from "preact";
import { useContext, useEffect, useLayoutEffect, useMemo, useRef, useState } from "preact/hooks";
import { isPrimaryModifier, primaryShortcutLabel, redoLabel } from "../../shortcuts/keyboard";
import type { Geometry } from "./geometry/geometry";
import type { Annotation, Point } from "./model";
import { DEFAULT_ACCENT, drawCropBox, drawSelection, drawTarget } from "./canvas/overlays";
import { renderAnnotations } from "./canvas/render";
import { pixelated } from "./canvas/pixelate";
import { textBox } from "./canvas/text";
import {
  clampZoom,
  countText,
  cropHandleAt,
  fitScale,
  resizeCrop,
  TOOL_KEYS,
  TOOLBAR,
  toolHint,
  toolTitle,
  zoomIn,
  zoomOut,
  ZOOM_STEPS,
  type CropHandle,
} from "./tools";
import type { EditorState, EditorStore } from "./store";
import { describeAnnotation } from "./describe";
import { Inspector } from "./Inspector";
import { ASPECTS, layout, PRESETS, type BeautifySettings } from "./beautify/frame";
import { ImageExportDialog } from "../../ui/image-export";
import { useMenuDismissal } from "../../ui/menus";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { shareLinks } from "../../ipc/share";
import { useShareLink } from "../../ui/share-link";
import { platformConventions } from "../../platform/conventions";
import { invoke } from "../../ipc/bridge";
import { createAssistant } from "./assistant";
import { AssistantBar, AssistantContext } from "./AssistantBar";

export const StoreContext = createContext<EditorStore | null>(null);

function useEditor(): [EditorStore, EditorState] {
  const store = useContext(StoreContext)!;
  const [state, setState] = useState(store.state);
  useEffect(() => {
    setState(store.state);
    const off = store.subscribe(setState);
    return () => {
      off();
    };
  }, [store]);
  return [store, state];
}

interface View {
  scale: number; // CSS pixels per image pixel
  ox: number; // image origin in the viewport, CSS pixels
  oy: number;
}

function viewOf(state: EditorState, viewport: { width: number; height: number }, pan: Point): View | null {
  const size = state.document.shot?.pixelSize;
  if (!size || !viewport.width) return null;
  const dpr = window.devicePixelRatio || 1;
  const scale = state.zoom === "fit" ? Math.max(0.01, fitScale(viewport, size)) : state.zoom / dpr;
  const ox = Math.max(16, (viewport.width - size.width * scale) / 2) + pan.x;
  const oy = Math.max(16, (viewport.height - size.height * scale) / 2) + pan.y;
  return { scale, ox, oy };
}

function prepare(canvas: HTMLCanvasElement | null, viewport: { width: number; height: number }, view: View) {
  if (!canvas) return null;
  const dpr = window.devicePixelRatio || 1;
  const w = Math.round(viewport.width * dpr);
  const h = Math.round(viewport.height * dpr);
  if (canvas.width !== w || canvas.height !== h) {
    canvas.width = w;
    canvas.height = h;
  }
  const ctx = canvas.getContext("2d");
  if (!ctx) return null;
  ctx.setTransform(1, 0, 0, 1, 0, 0);
  ctx.clearRect(0, 0, w, h);
  ctx.setTransform(view.scale * dpr, 0, 0, view.scale * dpr, view.ox * dpr, view.oy * dpr);
  return ctx;
}

function accentColour(): string {
  const value = getComputedStyle(document.documentElement).getPropertyValue("--accent").trim();
  return value || DEFAULT_ACCENT;
}

function Canvases({ geometry }: { geometry: Geometry }) {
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

  // The image layer: only when the picture, the zoom or the viewport change.
  useEffect(() => {
    if (!view || !shot) return;
    const ctx = prepare(imageCanvas.current, viewport, view);
    if (!ctx) return;
    ctx.imageSmoothingEnabled = view.scale < 1;
    ctx.drawImage(shot.image, 0, 0, shot.pixelSize.width, shot.pixelSize.height);
  }, [shot, view?.scale, view?.ox, view?.oy, viewport]);

  // The annotation layer, with a moved or reshaped annotation in place of its original.
  const interaction = state.interaction;
  const shown = useMemo(() => {
    const list = shown_doc.annotations;
    if (interaction?.kind === "move") return list.map((a) => (a.id === interaction.preview.id ? interaction.preview : a));
    if (interaction?.kind === "create" && interaction.preview) return [...list, interaction.preview];
    return list;
  }, [shown_doc.annotations, interaction]);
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
  useEffect(() => {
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

  // The overlay: target, crop box and selection.
  const selected = shown.find((a) => a.id === state.selectedId) ?? null;
  useEffect(() => {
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
      {state.textEdit && view ? <TextEditor view={view} /> : null}
    </div>
  );
}

function TextEditor({ view }: { view: View }) {
  const [store, state] = useEditor();
  const edit = state.textEdit!;
  const current = state.document.annotations.find((a) => a.id === edit.editingId);
  const [value, setValue] = useState(current?.text ?? "");
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => ref.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  const size = (current?.font_size ?? 18 / edit.scale) * view.scale;
  const box = textBox(value || " ", size);
  const at = current ? { x: current.x!, y: current.y! } : edit.at;
  return (
    <textarea
      ref={ref}
      class="qe-text-editor"
      aria-label="Text"
      title="Enter to finish · Shift+Enter for a new line · Esc to cancel"
      value={value}
      style={{
        left: `${view.ox + at.x * view.scale}px`,
        top: `${view.oy + at.y * view.scale}px`,
        width: `${Math.max(80, box.width)}px`,
        height: `${box.height}px`,
        font: `600 ${size}px Nunito, sans-serif`,
        padding: `${box.pad / 2}px ${box.pad}px`,
        borderRadius: `${0.28 * box.height}px`,
      }}
      onInput={(e) => setValue((e.target as HTMLTextAreaElement).value)}
      onKeyDown={(e) => {
        if (e.isComposing) return;
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          store.commitText(value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          store.cancelInteraction();
        }
        e.stopPropagation();
      }}
      onBlur={() => store.state.textEdit && store.commitText(value)}
    />
  );
}

function Toolbar({ onShareLink }: { onShareLink: () => void }) {
  const [store, state] = useEditor();
  const file = useRef<HTMLInputElement>(null);
  const [menu, setMenu] = useState<"share" | "more" | null>(null);
  // Each menu's dismissal closes only that menu, not one opened in its place.
  const closeMenu = (which: "share" | "more") => () => setMenu((open) => (open === which ? null : open));
  const shareMenu = useMenuDismissal<HTMLSpanElement>(menu === "share", closeMenu("share"));
  const moreMenu = useMenuDismissal<HTMLSpanElement>(menu === "more", closeMenu("more"));
  const disabled = !!state.mode || !state.document.shot;
  const primary = (key: string, shift = false) => primaryShortcutLabel(key, shift);
  const folder = state.saveFolder ?? "folder";
  const changed = !!state.opened && state.document !== state.opened;
  return (
    <header class="qe-toolbar" role="toolbar" aria-label="Editor tools">
      <input
        ref={file}
        type="file"
        accept="image/png,image/jpeg,image/webp"
        hidden
        onChange={(e) => {
          const f = (e.target as HTMLInputElement).files?.[0];
          if (f) void store.lifecycle.openFile(f);
          (e.target as HTMLInputElement).value = "";
        }}
      />
      <button type="button" class="qe-button" onClick={() => file.current?.click()}>
        Open image
      </button>
      <button type="button" class="qe-button" disabled={disabled || !store.canUndo()} title={`Undo (${primary("Z")})`} onClick={store.undo}>
        Undo
      </button>
      <button type="button" class="qe-button" disabled={disabled || !store.canRedo()} title={`Redo (${redoLabel()})`} onClick={store.redo}>
        Redo
      </button>
      <span class="qe-group" role="radiogroup" aria-label="Tool">
        {TOOLBAR.map((tool) => (
          <button
            key={tool}
            type="button"
            role="radio"
            aria-checked={state.tool === tool}
            class="qe-button qe-tool"
            disabled={disabled}
            title={toolTitle(tool)}
            data-tool={tool}
            onClick={() => store.setTool(tool)}
          >
            {tool[0].toUpperCase() + tool.slice(1)}
          </button>
        ))}
      </span>
      <button
        type="button"
        class="qe-button"
        disabled={disabled || (state.document.shot?.pixelSize.width ?? 0) < 2 || (state.document.shot?.pixelSize.height ?? 0) < 2}
        onClick={() => {
          const size = state.document.shot!.pixelSize;
          const crop = state.selection?.rect ?? { x: 0, y: 0, width: size.width, height: size.height };
          store.update((s) => ({ ...s, mode: "crop", crop, interaction: null, selectedId: null }));
        }}
      >
        Crop
      </button>
      <button
        type="button"
        class="qe-button"
        disabled={disabled}
        title="Beautify: a background, padding and rounded corners"
        onClick={() => store.openBeautify()}
      >
        Beautify
      </button>
      {state.selection ? (
        <>
          <button type="button" class="qe-button" title="Crop to target (Return)" onClick={() => store.cropTo(state.selection!.rect)}>
            Crop to target
          </button>
          <button type="button" class="qe-button" title="Clear target (Esc)" onClick={() => store.setTarget(null)}>
            Clear target
          </button>
        </>
      ) : null}
      {/* Copy and the two menus stay together at the right end, also when the toolbar
          wraps, so that each menu opens inside the window. */}
      <span class="qe-toolbar-end">
        <button type="button" class="qe-button" disabled={disabled} title={`Copy image (${primary("C")})`} onClick={() => void store.lifecycle.copy()}>
          Copy
        </button>
        <span class="qe-menu" ref={shareMenu}>
          <button type="button" class="qe-button" aria-haspopup="menu" aria-expanded={menu === "share"} onClick={() => setMenu(menu === "share" ? null : "share")}>
            Share
          </button>
          {menu === "share" ? (
            <div role="menu" class="qe-menu-list" onClick={() => setMenu(null)}>
              <button role="menuitem" type="button" onClick={onShareLink}>
                Copy Share Link
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.saveToFolder()}>
                Save to {folder}
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.exportImage()}>
                Export… <kbd>{primary("S", true)}</kbd>
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.share()}>
                {platformConventions().shareWith}
              </button>
            </div>
          ) : null}
        </span>
        <span class="qe-menu" ref={moreMenu}>
          <button
            type="button"
            class="qe-button"
            aria-haspopup="menu"
            aria-expanded={menu === "more"}
            onClick={() => {
              if (menu !== "more") void store.lifecycle.refreshOriginal();
              setMenu(menu === "more" ? null : "more");
            }}
          >
            More actions
          </button>
          {menu === "more" ? (
            <div role="menu" class="qe-menu-list" onClick={() => setMenu(null)}>
              <button role="menuitem" type="button" disabled={!changed} onClick={() => store.lifecycle.discardChanges()}>
                Discard Changes
              </button>
              {state.hasOriginal ? (
                <button role="menuitem" type="button" onClick={() => void store.lifecycle.revert()}>
                  Revert to Original
                </button>
              ) : null}
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.showInLibrary()}>
                Show in Library
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.openSettings()}>
                Settings…
              </button>
              <button role="menuitem" type="button" onClick={() => void store.lifecycle.trash()}>
                Move to Trash
              </button>
            </div>
          ) : null}
        </span>
      </span>
    </header>
  );
}

function CropBar() {
  const [store, state] = useEditor();
  const crop = state.crop!;
  const size = state.document.shot!.pixelSize;
  const field = (label: "Width" | "Height", value: number, max: number, set: (v: number) => void) => {
    const valid = Number.isInteger(value) && value >= 2 && value <= max;
    return (
      <label>
        {label}{" "}
        <input
          type="number"
          min={2}
          max={max}
          value={value}
          aria-invalid={!valid}
          onInput={(e) => set(Number((e.target as HTMLInputElement).value))}
        />
      </label>
    );
  };
  const valid = [crop.width, crop.height].every(Number.isInteger) && crop.width >= 2 && crop.height >= 2 && crop.width <= size.width && crop.height <= size.height;
  return (
    <div class="qe-cropbar" role="group" aria-label="Crop">
      {field("Width", crop.width, size.width, (v) => store.update((s) => ({ ...s, crop: { ...crop, width: v } })))}
      {field("Height", crop.height, size.height, (v) => store.update((s) => ({ ...s, crop: { ...crop, height: v } })))}
      <button type="button" class="qe-button" onClick={() => store.update((s) => ({ ...s, mode: null, crop: null }))}>
        Cancel crop
      </button>
      <button type="button" class="qe-button" disabled={!valid} onClick={() => store.cropTo(crop)}>
        Save crop
      </button>
    </div>
  );
}

const RATIO_NAMES: Record<string, string> = {
  auto: "Auto",
  "1:1": "Square (1:1)",
  "4:3": "4:3",
  "3:2": "3:2",
  "16:9": "Wide (16:9)",
  "4:5": "Portrait (4:5)",
  "9:16": "Story (9:16)",
};

function BeautifyPanel() {
  const [store, state] = useEditor();
  const settings = state.beautify!.settings;
  const base = state.document.shot?.framing?.base.pixelSize ?? state.document.shot!.pixelSize;
  const out = layout(base.width, base.height, settings);
  const change = (patch: Partial<BeautifySettings>) => store.changeBeautify({ ...settings, ...patch });
  const background = settings.background.kind === "preset" ? settings.background.id : settings.background.kind;
  const slider = (label: string, key: "padding" | "cornerRadius" | "shadow", max: number, step: number, unit: string) => (
    <label class="qe-field">
      {label}
      <input type="range" min={0} max={max} step={step} value={settings[key]} onInput={(e) => change({ [key]: Number((e.target as HTMLInputElement).value) })} />
      <span>
        {settings[key]}
        {unit}
      </span>
    </label>
  );
  return (
    <aside class="qe-beautify" aria-label="Beautify">
      <h2>Beautify</h2>
      <p data-testid="beautify-size">
        {out.width} × {out.height}
      </p>
      <fieldset>
        <legend>Background</legend>
        <select
          aria-label="Background"
          value={background}
          onChange={(e) => {
            const v = (e.target as HTMLSelectElement).value;
            if (v === "image" || v === "none") change({ background: { kind: v } });
            else if (v === "solid") change({ background: { kind: "solid", color: "#ffffff" } });
            else change({ background: { kind: "preset", id: v } });
          }}
        >
          <option value="image">From image</option>
          {PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
          <option value="none">Transparent</option>
          <option value="solid">Custom colour</option>
        </select>
        {settings.background.kind === "solid" ? (
          <input
            type="color"
            aria-label="Custom colour"
            value={settings.background.color}
            onInput={(e) => change({ background: { kind: "solid", color: (e.target as HTMLInputElement).value.toLowerCase() } })}
          />
        ) : null}
      </fieldset>
      <fieldset>
        <legend>Layout</legend>
        {slider("Padding", "padding", 40, 1, "%")}
        {slider("Corners", "cornerRadius", 40, 1, " pt")}
        {slider("Shadow", "shadow", 100, 5, "%")}
        <label class="qe-field">
          Window
          <select value={settings.frame} onChange={(e) => change({ frame: (e.target as HTMLSelectElement).value as BeautifySettings["frame"] })}>
            <option value="none">None</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </select>
        </label>
        <label class="qe-field">
          Ratio
          <select value={settings.aspect} onChange={(e) => change({ aspect: (e.target as HTMLSelectElement).value as BeautifySettings["aspect"] })}>
            {ASPECTS.map((a) => (
              <option key={a} value={a}>
                {RATIO_NAMES[a]}
              </option>
            ))}
          </select>
        </label>
      </fieldset>
      <div class="qe-row">
        {state.document.shot?.framing ? (
          <button type="button" class="qe-button" title="Remove the background" onClick={() => store.removeBeautify()}>
            Remove
          </button>
        ) : null}
        <button type="button" class="qe-button" title="Cancel (Esc)" onClick={() => store.closeBeautify()}>
          Cancel
        </button>
        <button type="button" class="qe-button" title={`Apply (Return or ${primaryShortcutLabel("S")})`} onClick={() => store.applyBeautify(settings)}>
          Apply
        </button>
      </div>
    </aside>
  );
}

function StatusBar() {
  const [store, state] = useEditor();
  const shot = state.document.shot;
  const message = state.status?.text ?? (shot ? toolHint(state.tool) : "Open an image to get started.");
  const dpr = window.devicePixelRatio || 1;
  const factor = state.zoom === "fit" ? null : state.zoom;
  const setZoom = (z: "fit" | number) => !state.interaction && store.update((s) => ({ ...s, zoom: z }));
  const current = factor ?? 1;
  return (
    <footer class="qe-status">
      <span role={state.status?.error ? "alert" : "status"} class={state.status?.error ? "qe-error" : ""} data-testid="editor-status">
        {message}
      </span>
      <span class="qe-spacer" />
      {shot ? <span data-testid="editor-count">{countText(state.document.annotations.length, shot.pixelSize)}</span> : null}
      <button type="button" class="qe-button" aria-label="Zoom out" disabled={!shot} onClick={() => setZoom(zoomOut(current))}>
        −
      </button>
      <select
        aria-label="Zoom"
        value={factor === null ? "fit" : String(factor)}
        onChange={(e) => {
          const v = (e.target as HTMLSelectElement).value;
          setZoom(v === "fit" ? "fit" : Number(v));
        }}
      >
        <option value="fit">Fit{shot ? ` (${Math.round(dpr * 100 * Math.max(0.01, fitScale({ width: window.innerWidth, height: window.innerHeight - 90 }, shot.pixelSize)))}%)` : ""}</option>
        {ZOOM_STEPS.map((z) => (
          <option key={z} value={String(z)}>
            {Math.round(z * 100)}%
          </option>
        ))}
        {factor !== null && !ZOOM_STEPS.includes(factor) ? <option value={String(factor)}>{Math.round(factor * 100)}%</option> : null}
      </select>
      <button type="button" class="qe-button" aria-label="Zoom in" disabled={!shot} onClick={() => setZoom(zoomIn(current))}>
        +
      </button>
    </footer>
  );
}

function AnnotationList() {
  const [store, state] = useEditor();
  return (
    <ul class="qe-a11y-list" aria-label="Annotations">
      {state.document.annotations.map((a: Annotation) => {
        const description = describeAnnotation(a);
        return (
          <li key={a.id}>
            <button type="button" aria-current={a.id === state.selectedId} onClick={() => store.update((s) => ({ ...s, selectedId: a.id }))}>
              Select {description}
            </button>
            <button
              type="button"
              onClick={() => store.commit({ ...state.document, annotations: state.document.annotations.filter((x) => x.id !== a.id) }, null, { selectedId: null })}
            >
              Delete {description}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

// Keys of the editor root (see the table of the page's keys).
function useKeys(store: EditorStore) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey) return;
      const s = store.state;
      if (s.mode === "export") return; // the dialog has the keys
      const target = e.target as HTMLElement | null;
      const inField = !!target?.closest?.("input, textarea, select, [contenteditable]");
      const primary = isPrimaryModifier(e);
      const key = e.key.toLowerCase();
      const act = (run: () => void) => {
        e.preventDefault();
        run();
      };
      if (primary && key === "s" && !e.shiftKey && s.mode === "beautify" && s.beautify) return act(() => store.applyBeautify(s.beautify!.settings));
      if (primary && key === "s") return act(() => (e.shiftKey ? void store.lifecycle.exportImage() : s.mode === "crop" && s.crop ? store.cropTo(s.crop) : void store.lifecycle.save()));
      if (primary && key === "w") return act(() => void store.lifecycle.close());
      if (inField) return;
      if (primary && (key === "+" || key === "=")) return act(() => store.update((st) => ({ ...st, zoom: zoomIn(st.zoom === "fit" ? 1 : st.zoom) })));
      if (primary && key === "-") return act(() => store.update((st) => ({ ...st, zoom: zoomOut(st.zoom === "fit" ? 1 : st.zoom) })));
      if (primary && key === "0") return act(() => store.update((st) => ({ ...st, zoom: 1 })));
      if (s.mode === "beautify" && s.beautify) {
        if (e.key === "Escape") return act(() => store.closeBeautify());
        if (e.key === "Enter") return act(() => store.applyBeautify(s.beautify!.settings));
        return;
      }
      if (s.mode === "crop") {
        if (e.key === "Escape") return act(() => store.update((st) => ({ ...st, mode: null, crop: null })));
        if (e.key === "Enter" && s.crop) return act(() => store.cropTo(s.crop!));
        return e.preventDefault();
      }
      if (primary && key === "z") return act(() => (e.shiftKey ? store.redo() : store.undo()));
      if (primary && key === "y") return act(() => store.redo());
      if (primary && key === "c") return act(() => void store.lifecycle.copy());
      if (primary && (e.key === "Backspace" || e.key === "Delete")) return act(() => void store.lifecycle.trash());
      if (primary || e.metaKey || e.ctrlKey) return;
      if (e.key === "Escape") return act(() => store.escape());
      if (e.key === "Enter" && !e.shiftKey && s.selection) return act(() => store.cropTo(s.selection!.rect));
      if (e.key === "Delete" || e.key === "Backspace") return act(() => store.deleteSelected());
      const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (arrows[e.key] && (s.selectedId || s.selection)) return act(() => store.nudge(...arrows[e.key], e.shiftKey));
      if (!e.repeat && TOOL_KEYS[key] && !e.shiftKey) return act(() => store.setTool(TOOL_KEYS[key]));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);
}

export function EditorPage({ store, geometry }: { store: EditorStore; geometry: Geometry }) {
  useKeys(store);
  const assistant = useMemo(() => createAssistant(store), [store]);
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    void assistant.connect().then((disconnect) => {
      if (gone) disconnect();
      else off = disconnect;
    });
    return () => {
      gone = true;
      off?.();
    };
  }, [assistant]);
  useEffect(() => {
    let off: (() => void) | null = null;
    let gone = false;
    void store.lifecycle.start().then((remove) => {
      if (gone) remove();
      else off = remove;
    });
    const onFocus = () => void store.lifecycle.refreshFolder();
    window.addEventListener("focus", onFocus);
    return () => {
      gone = true;
      off?.();
      window.removeEventListener("focus", onFocus);
    };
  }, [store]);
  return (
    <StoreContext.Provider value={store}>
      <AssistantContext.Provider value={assistant}>
        <EditorBody geometry={geometry} />
      </AssistantContext.Provider>
    </StoreContext.Provider>
  );
}

function localStorageOrNull(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

function EditorBody({ geometry }: { geometry: Geometry }) {
  const [store, state] = useEditor();
  const file = useRef<HTMLInputElement>(null);
  const notices = useNotices();
  const links = useShareLink(shareLinks, notices);
  const shareLink = () => {
    if (!store.lifecycle.canShare()) return;
    links.share(async () => {
      const { dataUrl, sourceId } = await store.lifecycle.sharePicture();
      return invoke("create_share", { dataUrl, sourceId });
    });
  };
  return (
    <main class="qe-editor" data-surface="editor">
      <Toolbar onShareLink={shareLink} />
      {state.mode === "crop" && state.crop ? <CropBar /> : null}
      {state.mode === "beautify" && state.beautify ? <BeautifyPanel /> : null}
      {!state.mode && !state.interaction && !state.textEdit && store.selected() ? (
        <Inspector key={state.selectedId} store={store} annotation={store.selected()!} storage={localStorageOrNull()} />
      ) : null}
      {state.document.shot || state.loading ? (
        <Canvases geometry={geometry} />
      ) : (
        <section class="qe-empty">
          <h1>No Image</h1>
          <p>Open an image or capture your screen to get started.</p>
          <input
            ref={file}
            type="file"
            accept="image/png,image/jpeg,image/webp"
            hidden
            onChange={(e) => {
              const f = (e.target as HTMLInputElement).files?.[0];
              if (f) void store.lifecycle.openFile(f);
            }}
          />
          <button type="button" class="qe-button" onClick={() => file.current?.click()}>
            Open Image…
          </button>
        </section>
      )}
      {state.document.shot ? <AssistantBar /> : null}
      <StatusBar />
      <AnnotationList />
      {state.mode === "export" ? (
        <ImageExportDialog
          onExport={(choice) => store.lifecycle.exportWith(choice)}
          onClose={() => store.lifecycle.closeExport()}
          estimateBytes={(choice) => store.lifecycle.estimate(choice)}
        />
      ) : null}
      {links.dialog}
      <NoticeViewport notices={notices} />
    </main>
  );
}
