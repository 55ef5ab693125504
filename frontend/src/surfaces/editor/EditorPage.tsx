// The annotation editor page: the toolbar, the crop bar or the beautify panel, the
// inspector, the canvases (canvas/), the request bar, the status bar and the accessible
// list, over the store handed down by context. The document and every rule live in the
// store; the parts draw it and forward input.
import { useEffect, useMemo, useRef } from "preact/hooks";
import type { Geometry } from "./geometry/geometry";
import type { EditorStore } from "./store";
import { Inspector } from "./Inspector";
import { ImageExportDialog } from "../../ui/image-export";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { shareLinks } from "../../ipc/share";
import { useShareLink } from "../../ui/share-link";
import { createAssistant } from "./assistant";
import { AssistantBar, AssistantContext } from "./AssistantBar";
import { StoreContext, useEditor } from "./context";
import { Canvases } from "./canvas/Canvases";
import { ImageFileInput } from "./ImageFileInput";
import { Toolbar, CropBar } from "./Toolbar";
import { BeautifyPanel } from "./BeautifyPanel";
import { AnnotationList, StatusBar } from "./StatusBar";
import { useKeys } from "./keys";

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
    links.share(() => store.lifecycle.createShareLink());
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
          <ImageFileInput input={file} store={store} />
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
