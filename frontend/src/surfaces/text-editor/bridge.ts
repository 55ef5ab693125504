// What the captured-text editor asks of the back end: the text and its revision, each
// change, copy, save, close, discard, a share link of the text, and the window's close
// request.
import { invoke, listenUntilDisposed, ownWindow } from "../../ipc/bridge";
import { shareLinks, type ShareLinks } from "../../ipc/share";

export interface TextEditorBridge {
  get(): Promise<unknown>;
  update(text: string, revision: number): Promise<unknown>;
  copy(): Promise<unknown>;
  save(): Promise<unknown>;
  close(): Promise<unknown>;
  discard(): Promise<unknown>;
  share(text: string, sourceId: string): Promise<unknown>;
  links: ShareLinks;
  // Registers for this window's event; returns its remover at once.
  on(event: "text-editor-close-requested", handler: () => void): () => void;
}

export function createTextEditorBridge(): TextEditorBridge {
  return {
    get: () => invoke("get_text_capture"),
    update: (t, revision) => invoke("update_text_capture", { text: t, revision }),
    copy: () => invoke("copy_text_capture"),
    save: () => invoke("save_text_capture"),
    close: () => invoke("close_text_editor"),
    discard: () => invoke("discard_text_capture"),
    share: (t, sourceId) => invoke("create_text_share", { text: t, sourceId }),
    links: shareLinks,
    on: (event, handler) => listenUntilDisposed(event, () => handler(), ownWindow()),
  };
}
