// The keys that close a window of ours that has nothing of its own to save: Escape, and
// the primary modifier with W (Ctrl+W on Linux). Whatever takes Escape first keeps it: a
// shortcut being recorded, an open menu or dialog, the page's search, an input method.
// In a text field the first Escape only leaves the field (so a half-typed value is
// committed as leaving it does); the next one closes.
import { useEffect, useRef } from "preact/hooks";
import { currentWindow, isNative } from "../ipc/bridge";
import { isPrimaryModifier } from "../shortcuts/keyboard";

const TEXT_FIELD = "input:not([type=checkbox]):not([type=radio]):not([type=range]):not([type=button]), textarea, [contenteditable]";
const OPEN_LAYER = '[role=dialog], [role=alertdialog], [role=menu], [aria-modal="true"]';

export type CloseKey = "escape" | "close" | null;

// Which close key an event is, if any.
export function closeKey(e: KeyboardEvent): CloseKey {
  if (e.repeat || e.altKey) return null;
  if (e.key === "Escape" && !e.ctrlKey && !e.metaKey && !e.shiftKey) return "escape";
  if (isPrimaryModifier(e) && !e.shiftKey && e.key.toLowerCase() === "w") return "close";
  return null;
}

// Closes the page's window on those keys. `busy` (read at each key) says that the page is
// in a state where Escape is its own, like a search open.
export function useCloseKeys(busy: () => boolean = () => false, close: () => unknown = () => currentWindow.close()) {
  const latest = useRef({ busy, close });
  latest.current = { busy, close };
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      const key = closeKey(e);
      if (!key || e.defaultPrevented || e.isComposing) return;
      const active = document.activeElement as HTMLElement | null;
      if (key === "escape") {
        if (latest.current.busy() || document.querySelector(OPEN_LAYER)) return;
        if (active?.matches?.(TEXT_FIELD)) {
          e.preventDefault();
          active.blur();
          return;
        }
      }
      e.preventDefault();
      active?.blur?.();
      if (isNative()) Promise.resolve(latest.current.close()).catch((error) => console.error("Could not close the window", error));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, []);
}
