// Popup menus of a page: at most one is open. An open menu closes on Escape, on a press
// outside it (its own button counts as inside), when the window loses the focus (a click
// in another program), when another menu opens, and when a modal dialog appears, so that
// it never stays drawn over a dialog's dim layer.
import { useCallback, useLayoutEffect, useRef, useState } from "preact/hooks";

// The close of the menu that is open now, if any.
let openMenu: (() => void) | null = null;

function modalOutside(menu: Element | null): boolean {
  for (const dialog of document.querySelectorAll('[aria-modal="true"]')) if (!menu || !dialog.contains(menu)) return true;
  return false;
}

// Closes the menu while it is open; the returned ref marks the element that holds the
// menu and its button. `close` may change from render to render.
export function useMenuDismissal<T extends Element>(open: boolean, close: () => void) {
  const root = useRef<T>(null);
  const latest = useRef(close);
  latest.current = close;
  // The listeners go on as the menu is drawn, not after the page next idles: a busy page
  // (the editor drawing its picture) can put that off long enough for an Escape or a
  // press that comes right after the menu appears to go unheard.
  useLayoutEffect(() => {
    if (!open) return;
    const dismiss = () => latest.current();
    openMenu?.();
    openMenu = dismiss;
    const onKey = (e: KeyboardEvent) => {
      if (e.key !== "Escape" || e.isComposing) return;
      // Escape is the menu's alone: the page's own Escape (clear the selection, leave a
      // mode) does not run as well.
      e.preventDefault();
      e.stopPropagation();
      dismiss();
    };
    const onPress = (e: Event) => {
      if (!(e.target instanceof Node) || !root.current?.contains(e.target)) dismiss();
    };
    const dialogs = new MutationObserver(() => modalOutside(root.current) && dismiss());
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("pointerdown", onPress, true);
    window.addEventListener("blur", dismiss);
    dialogs.observe(document.body, { childList: true, subtree: true, attributes: true, attributeFilter: ["aria-modal"] });
    return () => {
      if (openMenu === dismiss) openMenu = null;
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("pointerdown", onPress, true);
      window.removeEventListener("blur", dismiss);
      dialogs.disconnect();
    };
  }, [open]);
  return root;
}

// A menu's open state with the dismissal above.
export function useMenu<T extends Element = HTMLDivElement>() {
  const [open, setOpen] = useState(false);
  const close = useCallback(() => setOpen(false), []);
  const root = useMenuDismissal<T>(open, close);
  return { open, setOpen, close, root };
}
