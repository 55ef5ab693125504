// The captured-text editor: the recognised text in a plain text area, mirrored to the
// back end (and so to the card) as it changes, with Copy, Save, Copy Share Link, Discard
// and Close. The state and every command are the store's (store.ts).
import { useEffect, useMemo, useRef } from "preact/hooks";
import { isMacos } from "../../platform/conventions";
import type { SurfaceProps } from "../types";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { useShareLink } from "../../ui/share-link";
import { useStarted, useStoreChanges } from "../stores";
import { createTextEditorBridge } from "./bridge";
import { createTextEditorStore, type TextEditorStore } from "./store";

export function TextEditorSurface({ store: given }: SurfaceProps & { store?: TextEditorStore }) {
  const store = useMemo(() => given ?? createTextEditorStore(createTextEditorBridge()), [given]);
  useStarted(store);
  useStoreChanges(store);
  const { value, loaded, error, status } = store.state;
  const area = useRef<HTMLTextAreaElement>(null);
  const notices = useNotices();
  const links = useShareLink(store.links, notices);
  store.setSharing(links.isSharing || links.isAsking);

  useEffect(() => {
    if (loaded) requestAnimationFrame(() => area.current?.focus());
  }, [loaded]);

  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      const primary = isMacos() ? event.metaKey : event.ctrlKey;
      if (!primary || event.altKey) return;
      const key = event.key.toLowerCase();
      if (key === "s") {
        event.preventDefault();
        void store.run("save");
      } else if (key === "w") {
        event.preventDefault();
        void store.run("close");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);

  const share = () => {
    const create = store.shareable();
    if (create) links.share(create, "text");
  };

  return (
    <main class="tm-ui tm-text-editor" data-surface="text-editor">
      <header class="tm-text-editor-header">
        <h1>Captured text</h1>
        <div class="tm-text-editor-actions">
          <Button variant="secondary" size="sm" disabled={!loaded} onClick={() => void store.run("copy")}>
            Copy
          </Button>
          <Button variant="secondary" size="sm" disabled={!loaded} onClick={() => void store.run("save")}>
            Save
          </Button>
          <Button variant="secondary" size="sm" disabled={!loaded || !value.trim() || links.isSharing} onClick={share}>
            Copy Share Link
          </Button>
          <Button variant="ghost" size="icon-sm" aria-label="Discard text" title="Discard text" onClick={() => void store.run("discard")}>
            <Icons.Trash2 />
          </Button>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Close text editor"
            title="Close text editor"
            onClick={() => void store.run("close")}
          >
            <Icons.X />
          </Button>
        </div>
      </header>
      {loaded ? null : error ? null : <p role="status">Loading text…</p>}
      <textarea
        ref={area}
        class="tm-text-editor-area"
        aria-label="Captured text"
        spellcheck={false}
        disabled={!loaded}
        value={value}
        onInput={(e) => store.input(e.currentTarget.value)}
      />
      <footer class="tm-text-editor-footer">
        {error ? (
          <p role="alert" class="tm-text-editor-error">
            {error}
          </p>
        ) : status ? (
          <p role="status">{status}</p>
        ) : (
          <p>{`${value.length} characters`}</p>
        )}
      </footer>
      {links.dialog}
      <NoticeViewport notices={notices} />
    </main>
  );
}
