// The editor surface: loads the compiled annotation geometry, makes the page's store and
// shows the editor.
// Text annotations are set in Nunito semibold; the native text measuring reads the same
// font files from the embedded build, so sizes agree with what the page draws.
import "@fontsource/nunito/600.css";
import "@fontsource/nunito/700.css";
import { useEffect, useState } from "preact/hooks";
import { encodePng } from "../../ui/png-encoder";
import { primaryShortcutLabel } from "../../shortcuts/keyboard";
import { createEditorBridge } from "./bridge";
import { flattenToPng } from "./canvas/flatten-client";
import { measureText } from "./canvas/text";
import { EditorPage } from "./EditorPage";
import { loadGeometry, type Geometry } from "./geometry/geometry";
import { createEditorStore, type EditorStore } from "./store";
import { drawFrame, layout, paletteOf, type BeautifySettings } from "./beautify/frame";
import type { Shot } from "./model";
import "./editor.css";

function canvasOf(image: CanvasImageSource, width: number, height: number): HTMLCanvasElement {
  const canvas = document.createElement("canvas");
  canvas.width = width;
  canvas.height = height;
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("The picture could not be prepared.");
  ctx.drawImage(image, 0, 0);
  return canvas;
}

// The colours of a picture for the "From image" background, from a 24 × 24 reduction.
function palette(image: CanvasImageSource): string[] {
  const canvas = document.createElement("canvas");
  canvas.width = 24;
  canvas.height = 24;
  const ctx = canvas.getContext("2d", { willReadFrequently: true });
  if (!ctx) return [];
  try {
    ctx.drawImage(image, 0, 0, 24, 24);
    return paletteOf(ctx.getImageData(0, 0, 24, 24).data);
  } catch (error) {
    console.error("Could not sample the screenshot's colours", error);
    return [];
  }
}

function framePicture(base: Shot, settings: BeautifySettings, scale: number): HTMLCanvasElement {
  const { width, height } = base.pixelSize;
  const out = layout(width, height, settings);
  const canvas = document.createElement("canvas");
  canvas.width = Math.max(1, Math.round(out.width * scale));
  canvas.height = Math.max(1, Math.round(out.height * scale));
  const ctx = canvas.getContext("2d");
  if (!ctx) throw new Error("The background could not be drawn.");
  drawFrame(ctx, base.image, width, height, settings, settings.background.kind === "image" ? palette(base.image) : [], scale);
  return canvas;
}

export function makeEditorStore(geometry: Geometry): EditorStore {
  geometry.measure = measureText;
  // Text is measured in the fallback family until Nunito has loaded: sizes kept from then
  // are measured again.
  document.fonts?.addEventListener?.("loadingdone", () => geometry.invalidate());
  return createEditorStore(createEditorBridge(), {
    geometry,
    render: (doc) => {
      const started = performance.now();
      const encoded = flattenToPng(doc, geometry);
      // The page-thread part of starting a flattened image (it is drawn on a worker).
      performance.measure("editor-flatten", { start: started });
      return encoded;
    },
    pngOf: (image, width, height) => encodePng(canvasOf(image, width, height)),
    cut: (image, r) => {
      const canvas = document.createElement("canvas");
      canvas.width = r.width;
      canvas.height = r.height;
      const ctx = canvas.getContext("2d");
      if (!ctx) throw new Error("The selected region could not be cropped.");
      ctx.drawImage(image, r.x, r.y, r.width, r.height, 0, 0, r.width, r.height);
      return canvas;
    },
    saveShortcut: primaryShortcutLabel("S"),
    framePicture,
    storage: (() => {
      try {
        return window.localStorage;
      } catch {
        return null;
      }
    })(),
    download: (url, name) => {
      const a = document.createElement("a");
      a.href = url;
      a.download = name;
      a.click();
    },
    writeClipboard: async (url) => {
      const blob = await (await fetch(url)).blob();
      await navigator.clipboard.write([new ClipboardItem({ [blob.type]: blob })]);
    },
  });
}

export function CaptureSurface() {
  const [ready, setReady] = useState<{ store: EditorStore; geometry: Geometry } | null>(null);
  const [failed, setFailed] = useState(false);
  useEffect(() => {
    loadGeometry().then(
      (geometry) => {
        const store = makeEditorStore(geometry);
        // The page's store, for the browser tests and for looking into a running editor.
        (window as unknown as { __quorbitEditor?: EditorStore }).__quorbitEditor = store;
        setReady({ store, geometry });
      },
      (error) => {
        console.error("The annotation geometry could not be loaded", error);
        setFailed(true);
      },
    );
  }, []);
  if (failed) return <main class="qe-editor"><p role="alert">The editor could not be started.</p></main>;
  if (!ready) return <main class="qe-editor" aria-busy="true" />;
  return <EditorPage store={ready.store} geometry={ready.geometry} />;
}
