// The capture's life in the editor page: opening it (with edits stored earlier), opening
// image files, publishing a flattened preview with the stored edits after each change,
// saving, closing, trash, discard and revert; the picture's ways out are in output.ts.
import { errorMessage } from "../../ipc/bridge";
import type { EditorCapture } from "../../records/capture";
import type { EditorBridge } from "./bridge";
import type { Geometry } from "./geometry/geometry";
import { documentsEqual } from "./history";
import type { Annotation, EditorDocument, Shot } from "./model";
import { decodeDataUrl, readOpenedEdits, type DecodedImage } from "./opened";
import type { EditorState } from "./store";
import { imageFileSize, MAX_IMAGE_PIXELS } from "./image-header";
import { frame, readSettings, type BeautifySettings } from "./beautify/frame";
import { createPictureOutput } from "./output";

export const PREVIEW_DELAY_MS = 250;
const OPEN_FAILED = "This image could not be opened. Choose a PNG, JPEG or WebP image.";

export interface LifecycleDeps {
  decode?: (dataUrl: string) => Promise<DecodedImage>;
  render?: (doc: EditorDocument) => Promise<string>; // flattened PNG data URL
  pngOf?: (image: CanvasImageSource, width: number, height: number) => Promise<string>;
  saveShortcut?: string; // "Ctrl+S"
  download?: (dataUrl: string, name: string) => void;
  writeClipboard?: (dataUrl: string) => Promise<void>;
  // The framed picture of a base shot at a scale (1 for the document, less for previews).
  framePicture?: (base: Shot, settings: BeautifySettings, scale: number) => CanvasImageSource;
}

export interface Context {
  get(): EditorState;
  set(s: EditorState): void;
  replaceDocument(doc: EditorDocument, extra?: Partial<EditorState>): void;
  commit(next: EditorDocument, key?: string | null, extra?: Partial<EditorState>): void;
  geometry: Geometry;
  deps: LifecycleDeps;
}

export function createLifecycle(bridge: EditorBridge, ctx: Context) {
  const deps = ctx.deps;
  let loadNumber = 0;
  let owed = false;
  let pending = false; // a publish job waits
  let timer: ReturnType<typeof setTimeout> | null = null;
  let pointerHeld = false;
  let chain: Promise<void> = Promise.resolve();
  let revision = 0;
  let openedFromEdits = false;
  const basePng = new WeakMap<object, Promise<string>>();
  let flattened: { doc: EditorDocument; url: Promise<string> } | null = null;

  const state = () => ctx.get();
  const status = (text: string, error = false) => ctx.set({ ...state(), status: { text, error } });
  const decode = (url: string) => (deps.decode ?? decodeDataUrl)(url);

  function render(doc: EditorDocument): Promise<string> {
    if (flattened && flattened.doc === doc) return flattened.url;
    if (!deps.render) return Promise.reject(new Error("The image could not be rendered."));
    const url = deps.render(doc);
    flattened = { doc, url };
    url.catch(() => {
      if (flattened?.url === url) flattened = null;
    });
    return url;
  }

  const publishes = () => {
    const s = state();
    return bridge.isNative && !!s.captureId && s.document.shot?.provenance?.captureId === s.captureId;
  };

  function sendOwed(value: boolean) {
    if (owed === value) return;
    owed = value;
    bridge.invoke("set_editor_preview_owed", { isOwed: value }).catch(() => {});
  }

  function baseMarker(shot: Shot): Promise<unknown> {
    const base = shot.framing?.base ?? shot;
    const s = state();
    if (s.opened?.shot && base.image === s.opened.shot.image) return Promise.resolve(openedFromEdits ? "opened_edits" : "opened");
    if (s.original?.shot && base.image === s.original.shot.image) return Promise.resolve("original");
    let png = basePng.get(base.image as object);
    if (!png) {
      png = deps.pngOf ? deps.pngOf(base.image, base.pixelSize.width, base.pixelSize.height) : Promise.reject(new Error("no encoder"));
      basePng.set(base.image as object, png);
    }
    return png.then((data_url) => ({ edited: { data_url } }));
  }

  async function storedEdits(doc: EditorDocument) {
    const beautify = doc.shot?.framing?.settings ?? null;
    if (!doc.annotations.length && !beautify) return null;
    return {
      base: await baseMarker(doc.shot!),
      document: { version: 1, annotations: doc.annotations, beautify },
    };
  }

  async function publish(doc: EditorDocument) {
    try {
      const dataUrl = await render(doc);
      const edits = await storedEdits(doc);
      const s = state();
      const base = s.opened && documentsEqual(doc, s.opened) ? "opened" : s.original && documentsEqual(doc, s.original) ? "original" : "edited";
      revision += 1;
      await bridge.invoke("update_editor_preview", { dataUrl, revision, base, edits });
    } catch (error) {
      console.error("Could not update the thumbnail", error);
      status("Could not update the thumbnail. Your edits remain in the editor.", true);
    }
  }

  function runJob() {
    if (timer) clearTimeout(timer);
    timer = null;
    if (!pending) return chain;
    pending = false;
    const doc = state().document;
    chain = chain
      .then(() => publish(doc))
      .then(() => {
        if (!pending && !timer) sendOwed(false);
      });
    return chain;
  }

  function documentChanged() {
    if (!publishes()) return;
    pending = true;
    sendOwed(true);
    if (timer) clearTimeout(timer);
    timer = setTimeout(() => {
      timer = null;
      if (!pointerHeld) void runJob();
    }, PREVIEW_DELAY_MS);
  }

  // Sends a waiting preview now and resolves once every publish has been sent.
  function flush(): Promise<void> {
    return runJob();
  }

  // ---- opening ---------------------------------------------------------------------------

  // The capture the page shows since the window last showed, null for none or an opened file.
  let shownCapture: string | null = null;

  async function openCapture(capture: EditorCapture) {
    const load = ++loadNumber;
    shownCapture = capture.id;
    ctx.replaceDocument({ shot: null, annotations: [] }, {
      status: { text: "Loading capture…", error: false },
      loading: "capture",
      zoom: "fit",
      captureId: capture.id,
      opened: null,
      original: null,
    });
    try {
      const decoded = await decode(capture.data_url);
      if (load !== loadNumber) return;
      const provenance = { captureId: capture.id, sourceRect: { x: 0, y: 0, width: decoded.width, height: decoded.height } };
      let doc: EditorDocument = {
        shot: { image: decoded.image, pixelSize: { width: decoded.width, height: decoded.height }, provenance },
        annotations: [],
      };
      openedFromEdits = false;
      if (bridge.isNative) {
        const reopened = await reopen(capture, provenance).catch(() => null);
        if (load !== loadNumber) return;
        if (reopened) {
          doc = reopened;
          openedFromEdits = true;
        }
      }
      const canSave = bridge.isNative;
      ctx.replaceDocument(doc, {
        opened: doc,
        loading: null,
        status: {
          text: canSave ? `Capture ready. Edits save to your library when you close the editor, or with ${deps.saveShortcut ?? "Ctrl+S"}.` : "Capture ready.",
          error: false,
        },
      });
    } catch (error) {
      if (load !== loadNumber) return;
      console.error("The capture could not be opened", error);
      ctx.set({ ...state(), loading: null, status: { text: "The capture could not be opened. Try capturing again.", error: true } });
    }
  }

  // The capture with its stored edits, or null for the plain capture.
  async function reopen(capture: EditorCapture, provenance: { captureId: string; sourceRect: { x: number; y: number; width: number; height: number } }) {
    const stored = readOpenedEdits(await bridge.invoke("editor_opened_edits"), capture.id);
    if (!stored) return null;
    const base = await decode(stored.base);
    const annotations: Annotation[] = stored.annotations;
    const plain: EditorDocument = { shot: { image: base.image, pixelSize: { width: base.width, height: base.height }, provenance }, annotations };
    let doc = plain;
    if (stored.beautify !== null) {
      // The frame is drawn again from the base; the annotations are stored in framed coordinates.
      if (!deps.framePicture) return null;
      const settings = readSettings(stored.beautify);
      const framed = frame({ ...plain, annotations: [] }, settings, (b, s) => deps.framePicture!(b, s, 1), (a) => a);
      doc = { ...framed, annotations };
    }
    const size = doc.shot!.pixelSize;
    if (size.width !== capture.width || size.height !== capture.height) return null;
    return doc;
  }

  async function openFile(file: File) {
    const load = ++loadNumber;
    shownCapture = null;
    ctx.set({ ...state(), loading: "image", status: { text: "Opening image…", error: false } });
    const fail = () => {
      if (load === loadNumber) ctx.set({ ...state(), loading: null, status: { text: OPEN_FAILED, error: true } });
    };
    try {
      // Checked from the header first: a picture too large to decode safely is refused.
      const size = imageFileSize(new Uint8Array(await file.slice(0, 262144).arrayBuffer()));
      if (!size || size.width * size.height > MAX_IMAGE_PIXELS) return fail();
      const dataUrl = await new Promise<string>((resolve, reject) => {
        const reader = new FileReader();
        reader.onload = () => resolve(String(reader.result));
        reader.onerror = () => reject(reader.error);
        reader.readAsDataURL(file);
      });
      const decoded = await decode(dataUrl);
      if (load !== loadNumber) return;
      if (bridge.isNative) {
        const png = deps.pngOf ? await deps.pngOf(decoded.image, decoded.width, decoded.height) : dataUrl;
        try {
          await bridge.invoke("open_imported_image", { dataUrl: png });
        } catch (error) {
          // The back end's sentence: why the picture did not open, or was not kept.
          if (load === loadNumber) ctx.set({ ...state(), loading: null, status: { text: errorMessage(error, OPEN_FAILED), error: true } });
          return;
        }
        ctx.set({ ...state(), loading: null, status: { text: `Added ${file.name} to the library.`, error: false } });
        return;
      }
      const doc = { shot: { image: decoded.image, pixelSize: { width: decoded.width, height: decoded.height } }, annotations: [] };
      ctx.replaceDocument(doc, { opened: doc, captureId: null, loading: null, status: { text: `Opened ${file.name}`, error: false } });
    } catch (error) {
      console.error("Could not open the image", error);
      fail();
    }
  }

  // ---- saving, closing, trash, discard, revert -------------------------------------------

  const busy = () => {
    const s = state();
    return !!(s.interaction || s.textEdit || s.mode);
  };
  const output = createPictureOutput({ bridge, ctx, render, status, busy });
  const { exportImage, refreshFolder } = output;

  async function save() {
    if (busy()) return;
    if (!bridge.isNative) return exportImage();
    await flush();
    try {
      const saved = await bridge.invoke<boolean>("save_editor_now");
      status(saved ? "Saved to your library." : "Your library already has these edits.");
    } catch (error) {
      status(`Your edits could not be saved to the library. ${errorMessage(error, "Please try again.")}`, true);
    }
  }

  async function close() {
    await flush();
    await bridge.invoke("close_editor").catch((error) => status(errorMessage(error), true));
  }

  async function trash() {
    const s = state();
    const opened = s.opened?.shot?.pixelSize;
    const now = s.document.shot?.pixelSize;
    const wasCropped = !!opened && !!now && (opened.width !== now.width || opened.height !== now.height);
    await bridge
      .invoke("discard_capture", { annotationCount: s.document.annotations.length, wasCropped })
      .catch((error) => status(errorMessage(error), true));
  }

  function discardChanges() {
    const s = state();
    if (!s.opened || documentsEqual(s.document, s.opened)) return;
    ctx.commit(s.opened, null, { selectedId: null, selection: null, status: { text: "Changes discarded. Undo brings them back.", error: false } });
  }

  async function revert() {
    try {
      const url = await bridge.invoke<string | null>("editor_original_image");
      if (url === null) return status("This is already the original screenshot.");
      if (typeof url !== "string") throw new Error("The original image could not be read.");
      const decoded = await decode(url);
      const captureId = state().captureId ?? "";
      const doc: EditorDocument = {
        shot: {
          image: decoded.image,
          pixelSize: { width: decoded.width, height: decoded.height },
          provenance: { captureId, sourceRect: { x: 0, y: 0, width: decoded.width, height: decoded.height } },
        },
        annotations: [],
      };
      ctx.set({ ...state(), original: doc });
      ctx.commit(doc, null, { selectedId: null, selection: null, status: { text: "Back to the original screenshot. Undo brings your edits back.", error: false } });
    } catch (error) {
      status(`The original screenshot could not be opened. ${errorMessage(error)}`, true);
    }
  }

  async function refreshOriginal() {
    if (!bridge.isNative) return;
    const has = await bridge.invoke<boolean>("editor_has_original").catch(() => false);
    ctx.set({ ...state(), hasOriginal: has === true });
  }

  // ---- events ----------------------------------------------------------------------------

  function applyEvent(name: string, payload: unknown) {
    switch (name) {
      case "capture-ready":
        // The window's opening announces the capture the page may already have read and
        // the user begun to edit: read again, it would replace their edits.
        if ((payload as EditorCapture).id === shownCapture) break;
        void openCapture(payload as EditorCapture);
        break;
      case "capture-error":
        status(typeof payload === "string" ? payload : "Screen capture failed.", true);
        break;
      case "editor-hidden": {
        shownCapture = null;
        const s = state();
        ctx.set({ ...s, interaction: null, textEdit: null, selection: null, tool: "select" });
        break;
      }
      case "editor-close-requested":
        void close();
        break;
    }
  }

  // Loads the current capture and registers for this window's events; resolves to the remover.
  async function start(): Promise<() => void> {
    const offs: (() => void)[] = [];
    if (!bridge.isNative) return () => {};
    offs.push(
      await bridge.capture.subscribe(
        (capture) => applyEvent("capture-ready", capture),
        (message) => applyEvent("capture-error", message),
      ),
    );
    for (const event of ["editor-hidden", "editor-close-requested"])
      offs.push(await bridge.onWindowEvent(event, (payload) => applyEvent(event, payload)));
    void refreshFolder();
    void refreshOriginal();
    const capture = await bridge.capture.current().catch(() => null);
    if (capture && state().captureId !== capture.id) await openCapture(capture);
    return () => offs.forEach((off) => off());
  }

  return {
    start,
    applyEvent,
    openCapture,
    openFile,
    documentChanged,
    pointerPressed() {
      pointerHeld = true;
    },
    pointerReleased() {
      pointerHeld = false;
      if (pending && !timer) void runJob();
    },
    flush,
    save,
    close,
    trash,
    discardChanges,
    revert,
    refreshOriginal,
    ...output,
    get revision() {
      return revision;
    },
  };
}

export type Lifecycle = ReturnType<typeof createLifecycle>;
