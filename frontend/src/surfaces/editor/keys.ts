// The keys of the editor's root, as the page's table of keys gives them.
import { useEffect } from "preact/hooks";
import { isPrimaryModifier } from "../../shortcuts/keyboard";
import { TOOL_KEYS, zoomIn, zoomOut } from "./tools";
import type { EditorStore } from "./store";

export function useKeys(store: EditorStore) {
  useEffect(() => {
    const onKey = (e: KeyboardEvent) => {
      if (e.altKey) return;
      const s = store.state;
      if (s.mode === "export") return; // the dialog has the keys
      const target = e.target as HTMLElement | null;
      const inField = !!target?.closest?.("input, textarea, select, [contenteditable]");
      const primary = isPrimaryModifier(e);
      const key = e.key.toLowerCase();
      const act = (run: () => void) => {
        e.preventDefault();
        run();
      };
      if (primary && key === "s" && !e.shiftKey && s.mode === "beautify" && s.beautify) return act(() => store.applyBeautify(s.beautify!.settings));
      if (primary && key === "s") return act(() => (e.shiftKey ? void store.lifecycle.exportImage() : s.mode === "crop" && s.crop ? store.cropTo(s.crop) : void store.lifecycle.save()));
      if (primary && key === "w") return act(() => void store.lifecycle.close());
      if (inField) return;
      if (primary && (key === "+" || key === "=")) return act(() => store.update((st) => ({ ...st, zoom: zoomIn(st.zoom === "fit" ? 1 : st.zoom) })));
      if (primary && key === "-") return act(() => store.update((st) => ({ ...st, zoom: zoomOut(st.zoom === "fit" ? 1 : st.zoom) })));
      if (primary && key === "0") return act(() => store.update((st) => ({ ...st, zoom: 1 })));
      if (s.mode === "beautify" && s.beautify) {
        if (e.key === "Escape") return act(() => store.closeBeautify());
        if (e.key === "Enter") return act(() => store.applyBeautify(s.beautify!.settings));
        return;
      }
      if (s.mode === "crop") {
        if (e.key === "Escape") return act(() => store.update((st) => ({ ...st, mode: null, crop: null })));
        if (e.key === "Enter" && s.crop) return act(() => store.cropTo(s.crop!));
        return e.preventDefault();
      }
      if (primary && key === "z") return act(() => (e.shiftKey ? store.redo() : store.undo()));
      if (primary && key === "y") return act(() => store.redo());
      if (primary && key === "c") return act(() => void store.lifecycle.copy());
      if (primary && (e.key === "Backspace" || e.key === "Delete")) return act(() => void store.lifecycle.trash());
      if (primary || e.metaKey || e.ctrlKey) return;
      if (e.key === "Escape") return act(() => store.escape());
      if (e.key === "Enter" && !e.shiftKey && s.selection) return act(() => store.cropTo(s.selection!.rect));
      if (e.key === "Delete" || e.key === "Backspace") return act(() => store.deleteSelected());
      const arrows: Record<string, [number, number]> = { ArrowLeft: [-1, 0], ArrowRight: [1, 0], ArrowUp: [0, -1], ArrowDown: [0, 1] };
      if (arrows[e.key] && (s.selectedId || s.selection)) return act(() => store.nudge(...arrows[e.key], e.shiftKey));
      if (!e.repeat && TOOL_KEYS[key] && !e.shiftKey) return act(() => store.setTool(TOOL_KEYS[key]));
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [store]);
}
