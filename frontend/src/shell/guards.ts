// The page's own handling of the context menu: the web view's menu shows only where
// there is text to copy or edit; on a drag region of a window without native captions
// a right click opens the window menu instead.
import { invoke } from "../ipc/bridge";

export const DRAG_REGION_ATTRIBUTE = "data-drag-region";

function isEditable(target: EventTarget | null): boolean {
  if (!(target instanceof Element)) return false;
  const editable = target.closest("input, textarea, [contenteditable]");
  if (!editable) return false;
  if (editable.matches("input, textarea")) return true;
  const value = editable.getAttribute("contenteditable");
  return value === "" || value === "true";
}

export function allowsContextMenu(event: Event, win: Window = window): boolean {
  const selection = win.getSelection?.()?.toString() ?? "";
  return selection.trim() !== "" || isEditable(event.target);
}

export function installContextMenuGuard(win: Window = window) {
  win.addEventListener("contextmenu", (event) => {
    if (!allowsContextMenu(event, win)) event.preventDefault();
  });
}

export function installWindowMenu(win: Window = window) {
  win.addEventListener(
    "contextmenu",
    (event) => {
      const target = event.target;
      if (!(target instanceof Element) || !target.closest(`[${DRAG_REGION_ATTRIBUTE}]`)) return;
      event.preventDefault();
      invoke("show_window_menu").catch((error) => console.error("Window menu unavailable", error));
    },
    true,
  );
}
