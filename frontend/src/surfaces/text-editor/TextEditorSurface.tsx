// The captured-text editor: the recognised text in a plain text area, mirrored to the
// back end (and so to the card) as it changes, with Copy, Save, Copy Share Link, Discard
// and Close. Updates go one at a time with growing revisions (text-editor/updates.ts);
// copy, save and close wait until the text the user sees has reached the back end.
import { useCallback, useEffect, useMemo, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, listen, ownWindow } from "../../ipc/bridge";
import { isMacos } from "../../platform/conventions";
import { TextCaptureSchema as SnapshotSchema } from "../../records/capture";
import type { SurfaceProps } from "../types";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { NoticeViewport } from "../../ui/NoticeViewport";
import { useNotices } from "../../ui/notices";
import { shareLinks, useShareLink } from "../../ui/share-link";
import { createUpdateQueue, type UpdateQueue } from "./updates";

export interface TextEditorBridge {
  get(): Promise<unknown>;
  update(text: string, revision: number): Promise<unknown>;
  copy(): Promise<unknown>;
  save(): Promise<unknown>;
  close(): Promise<unknown>;
  discard(): Promise<unknown>;
  share(text: string, sourceId: string): Promise<unknown>;
  onCloseRequested(handler: () => void): Promise<() => void>;
}

export const textEditorBridge: TextEditorBridge = {
  get: () => invoke("get_text_capture"),
  update: (t, revision) => invoke("update_text_capture", { text: t, revision }),
  copy: () => invoke("copy_text_capture"),
  save: () => invoke("save_text_capture"),
  close: () => invoke("close_text_editor"),
  discard: () => invoke("discard_text_capture"),
  share: (t, sourceId) => invoke("create_text_share", { text: t, sourceId }),
  onCloseRequested: (handler) => listen("text-editor-close-requested", handler, ownWindow()),
};

type Action = "copy" | "save" | "close" | "discard";

export function TextEditorSurface({ bridge = textEditorBridge }: SurfaceProps & { bridge?: TextEditorBridge }) {
  const [captureId, setCaptureId] = useState<string | null>(null);
  const [value, setValue] = useState("");
  const [loaded, setLoaded] = useState(false);
  const [error, setError] = useState<string | null>(null);
  const [status, setStatus] = useState<string | null>(null);
  const queue = useRef<UpdateQueue | null>(null);
  const running = useRef(false);
  const area = useRef<HTMLTextAreaElement>(null);
  const notices = useNotices();
  const links = useShareLink(shareLinks, notices);

  const updateFailed = useCallback((failure: unknown | null) => {
    if (failure) setError(`Could not save text changes. ${errorMessage(failure, "Please try again.")}`);
  }, []);

  useEffect(() => {
    let alive = true;
    bridge
      .get()
      .then((answer) => {
        if (!alive) return;
        const snapshot = SnapshotSchema.read(answer, "get_text_capture");
        queue.current = createUpdateQueue((t, r) => bridge.update(t, r), snapshot.revision, updateFailed);
        setCaptureId(snapshot.id);
        setValue(snapshot.text);
        setLoaded(true);
        requestAnimationFrame(() => area.current?.focus());
      })
      .catch((e) => alive && setError(errorMessage(e)));
    return () => {
      alive = false;
    };
  }, [bridge]);

  // Before copy, save and close: the text on screen must have reached the back end.
  const flushed = async (): Promise<boolean> => {
    const q = queue.current;
    if (!q) return false;
    if (q.failure()) q.push(area.current?.value ?? value);
    await q.idle();
    const failure = q.failure();
    if (failure) {
      setError(`Could not save text changes. ${errorMessage(failure, "Please try again.")}`);
      return false;
    }
    return true;
  };

  const run = useCallback(
    async (action: Action) => {
      if (running.current || links.isSharing || links.isAsking) return;
      if ((action === "copy" || action === "save") && !loaded) return;
      running.current = true;
      try {
        if (action !== "discard" && !(await flushed())) return;
        setError(null);
        if (action === "copy") {
          await bridge.copy();
          setStatus("Copied");
        } else if (action === "save") {
          const path = await bridge.save();
          setStatus(`Saved to ${String(path)}`);
        } else if (action === "close") {
          await bridge.close();
        } else {
          await bridge.discard();
        }
      } catch (e) {
        setError(errorMessage(e));
      } finally {
        running.current = false;
      }
    },
    [bridge, loaded, links.isSharing, links.isAsking, value],
  );

  useEffect(() => {
    const off = bridge.onCloseRequested(() => void run("close")).catch(() => () => {});
    const onKey = (event: KeyboardEvent) => {
      const primary = isMacos() ? event.metaKey : event.ctrlKey;
      if (!primary || event.altKey) return;
      const key = event.key.toLowerCase();
      if (key === "s") {
        event.preventDefault();
        void run("save");
      } else if (key === "w") {
        event.preventDefault();
        void run("close");
      }
    };
    window.addEventListener("keydown", onKey);
    return () => {
      window.removeEventListener("keydown", onKey);
      void off.then((f) => f());
    };
  }, [bridge, run]);

  const onInput = (next: string) => {
    setValue(next);
    setStatus(null);
    queue.current?.push(next);
  };

  const share = () => {
    if (!captureId || !value.trim()) return;
    const t = value;
    links.share(() => bridge.share(t, captureId), "text");
  };

  const footer = useMemo(() => {
    if (error) return <p role="alert" class="tm-text-editor-error">{error}</p>;
    if (status) return <p role="status">{status}</p>;
    return <p>{`${value.length} characters`}</p>;
  }, [error, status, value]);

  return (
    <main class="tm-ui tm-text-editor" data-surface="text-editor">
      <header class="tm-text-editor-header">
        <h1>Captured text</h1>
        <div class="tm-text-editor-actions">
          <Button variant="secondary" size="sm" disabled={!loaded} onClick={() => void run("copy")}>
            Copy
          </Button>
          <Button variant="secondary" size="sm" disabled={!loaded} onClick={() => void run("save")}>
            Save
          </Button>
          <Button variant="secondary" size="sm" disabled={!loaded || !value.trim() || links.isSharing} onClick={share}>
            Copy Share Link
          </Button>
          <Button variant="ghost" size="icon-sm" aria-label="Discard text" title="Discard text" onClick={() => void run("discard")}>
            <Icons.Trash2 />
          </Button>
          <Button
            variant="ghost"
            size="icon-sm"
            aria-label="Close text editor"
            title="Close text editor"
            onClick={() => void run("close")}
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
        onInput={(e) => onInput(e.currentTarget.value)}
      />
      <footer class="tm-text-editor-footer">{footer}</footer>
      {links.dialog}
      <NoticeViewport notices={notices} />
    </main>
  );
}
