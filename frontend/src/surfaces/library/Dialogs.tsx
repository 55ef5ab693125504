// The library's context menu on the selection, and its dialogs: the question before a
// change and the name of a folder. The question's answer stays a plain button, since it
// takes the focus when the dialog opens and the shared Button hands down no ref; the
// menu's entries stop the click so the page behind does not take it.
import { useLayoutEffect, useRef, useState } from "preact/hooks";
import type { Conventions } from "../../platform/conventions";
import { Button, MenuItem } from "../../ui/controls";
import { useMenuDismissal } from "../../ui/menus";
import { useLibraryStore, type Asked } from "./parts";
import { selectionActions, type Actions } from "./Toolbar";

export function ContextMenu({ x, y, conventions, actions, close }: { x: number; y: number; conventions: Conventions; actions: Actions; close: () => void }) {
  const store = useLibraryStore();
  const entries = selectionActions(store, conventions, actions);
  const left = Math.min(x, innerWidth - 220);
  const top = Math.min(y, innerHeight - 32 * entries.length - 12);
  const root = useMenuDismissal<HTMLUListElement>(true, close);
  return (
    <ul ref={root} class="tm-lib-menu tm-lib-context-menu" role="menu" style={{ left: `${left}px`, top: `${top}px` }}>
      {entries.map(([label, run]) => (
        <MenuItem key={label} label={label} close={close} onSelect={run} contained />
      ))}
    </ul>
  );
}

export function ConfirmDialog({ asked }: { asked: Asked }) {
  const yes = useRef<HTMLButtonElement>(null);
  // The focus and the Escape key are taken as the dialog is drawn: a key pressed as soon
  // as it shows, on a page too busy to run its later effects yet, still answers it.
  useLayoutEffect(() => {
    yes.current?.focus();
    const onKey = (e: KeyboardEvent) => {
      if (e.key === "Escape") asked.answer(false);
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [asked]);
  return (
    <div class="tm-dialog-backdrop">
      <div class="tm-dialog" role="alertdialog" aria-modal="true" aria-label={asked.message}>
        <p class="tm-dialog-title">{asked.message}</p>
        <div class="tm-dialog-footer">
          <Button variant="outline" onClick={() => asked.answer(false)}>
            Cancel
          </Button>
          <button type="button" ref={yes} class="tm-button" data-variant="default" data-size="default" onClick={() => asked.answer(true)}>
            {asked.action}
          </button>
        </div>
      </div>
    </div>
  );
}

export function NameDialog({ title, value, onCancel, onDone }: { title: string; value: string; onCancel: () => void; onDone: (name: string) => void }) {
  const [name, setName] = useState(value);
  const input = useRef<HTMLInputElement>(null);
  // Selected as it is drawn, so that a name typed at once replaces the old one.
  useLayoutEffect(() => input.current?.select(), []);
  return (
    <div class="tm-dialog-backdrop">
      <form
        class="tm-dialog"
        role="dialog"
        aria-modal="true"
        aria-label={title}
        onSubmit={(e) => {
          e.preventDefault();
          onDone(name);
        }}
        onKeyDown={(e) => e.key === "Escape" && onCancel()}
      >
        <p class="tm-dialog-title">{title}</p>
        <input ref={input} class="tm-input" aria-label="Folder name" value={name} onInput={(e) => setName((e.target as HTMLInputElement).value)} />
        <div class="tm-dialog-footer">
          <Button variant="outline" onClick={onCancel}>
            Cancel
          </Button>
          <Button type="submit">{title === "New Folder" ? "Create" : "Rename"}</Button>
        </div>
      </form>
    </div>
  );
}
