// The field over a text annotation being typed, placed where the annotation draws.
import { useEffect, useRef, useState } from "preact/hooks";
import { textBox } from "./text";
import { useEditor } from "../context";
import type { View } from "./view";

export function TextEditor({ view }: { view: View }) {
  const [store, state] = useEditor();
  const edit = state.textEdit!;
  const current = state.document.annotations.find((a) => a.id === edit.editingId);
  const [value, setValue] = useState(current?.text ?? "");
  const ref = useRef<HTMLTextAreaElement>(null);
  useEffect(() => {
    const frame = requestAnimationFrame(() => ref.current?.focus());
    return () => cancelAnimationFrame(frame);
  }, []);
  const size = (current?.font_size ?? 18 / edit.scale) * view.scale;
  const box = textBox(value || " ", size);
  const at = current ? { x: current.x!, y: current.y! } : edit.at;
  return (
    <textarea
      ref={ref}
      class="qe-text-editor"
      aria-label="Text"
      title="Enter to finish · Shift+Enter for a new line · Esc to cancel"
      value={value}
      style={{
        left: `${view.ox + at.x * view.scale}px`,
        top: `${view.oy + at.y * view.scale}px`,
        width: `${Math.max(80, box.width)}px`,
        height: `${box.height}px`,
        font: `600 ${size}px Nunito, sans-serif`,
        padding: `${box.pad / 2}px ${box.pad}px`,
        borderRadius: `${0.28 * box.height}px`,
      }}
      onInput={(e) => setValue((e.target as HTMLTextAreaElement).value)}
      onKeyDown={(e) => {
        if (e.isComposing) return;
        if (e.key === "Enter" && !e.shiftKey) {
          e.preventDefault();
          store.commitText(value);
        } else if (e.key === "Escape") {
          e.preventDefault();
          store.cancelInteraction();
        }
        e.stopPropagation();
      }}
      onBlur={() => store.state.textEdit && store.commitText(value)}
    />
  );
}
