// The field over the text annotation being typed: the annotation's own box (its place,
// size, corners, colours and opacity, from the same bounds its handles use), growing with
// the text and breaking lines only where the text does, as the label will be drawn.
import { useLayoutEffect, useRef } from "preact/hooks";
import type { Geometry } from "../geometry/geometry";
import type { Annotation } from "../model";
import { isPrimaryModifier } from "../../../shortcuts/keyboard";
import { useEditor } from "../context";
import { css, effectiveOpacity, fillRgba, strokeRgba, textRgba } from "./paints";
import { font } from "./text";
import type { View } from "./view";

export const TEXT_FIELD_TITLE = "Enter to finish · Shift+Enter for a new line · Esc to cancel";

// Room around the text inside the box, so a caret at the end of a full line or a glyph a
// fraction wider than measured never scrolls the field or breaks the line.
const SLACK = 6;

// The field's box in the viewport (CSS pixels), as the annotation layer draws it.
export function textFieldLayout(a: Annotation, view: View, g: Geometry) {
  const s = view.scale;
  const text = a.text || " ";
  const b = g.visualBounds({ ...a, text }, s) ?? { x: a.x ?? 0, y: a.y ?? 0, width: 0, height: 0 };
  const size = Math.max(9, (a.font_size ?? 22) * s);
  const pad = Math.max(4, 0.35 * size);
  const height = b.height * s;
  const lines = text.split(/\r\n|\r|\n/).length;
  return {
    // The filled box is drawn one pixel above its shadow, which sits at the bounds.
    left: view.ox + b.x * s,
    top: view.oy + b.y * s - 1,
    width: b.width * s,
    height,
    size,
    pad,
    lineHeight: (height - pad) / lines,
  };
}

export function TextEditor({ view, geometry }: { view: View; geometry: Geometry }) {
  const [store, state] = useEditor();
  const edit = state.textEdit!;
  const a = edit.annotation;
  const ref = useRef<HTMLTextAreaElement>(null);
  // The field takes the focus as it appears, before the page draws again, so that no key
  // typed right after the press is lost; the press itself moves no focus (its pointerdown
  // is not given its default). A frame later it takes it again if something else took it.
  useLayoutEffect(() => {
    ref.current?.focus();
    const frame = requestAnimationFrame(() => {
      if (document.activeElement !== ref.current) ref.current?.focus();
    });
    return () => cancelAnimationFrame(frame);
  }, []);
  const box = textFieldLayout(a, view, geometry);
  const fill = fillRgba(a);
  const stroke = strokeRgba(a);
  const border = stroke ? Math.max(1, a.stroke_width * view.scale) / 2 : 0;
  const shadows = ["0 1px 0 rgba(0, 0, 0, 0.25)"];
  if (stroke) shadows.unshift(`0 0 0 ${border}px ${css(stroke)}`, `inset 0 0 0 ${border}px ${css(stroke)}`);
  const colour = css(textRgba(a));
  return (
    <div
      class="qe-text-box"
      style={{
        left: `${box.left}px`,
        top: `${box.top}px`,
        width: `${box.width}px`,
        height: `${box.height}px`,
        borderRadius: `${0.28 * box.height}px`,
        background: fill ? css(fill) : "transparent",
        boxShadow: shadows.join(", "),
        opacity: effectiveOpacity(a),
      }}
    >
      <textarea
        ref={ref}
        class="qe-text-editor"
        aria-label="Text"
        title={TEXT_FIELD_TITLE}
        wrap="off"
        spellcheck={false}
        value={a.text ?? ""}
        style={{
          left: `${-SLACK}px`,
          top: `${-SLACK}px`,
          width: `${box.width + 2 * SLACK}px`,
          height: `${box.height + 2 * SLACK}px`,
          padding: `${box.pad / 2 + SLACK}px ${box.pad + SLACK}px`,
          font: font(box.size),
          lineHeight: `${box.lineHeight}px`,
          color: colour,
          caretColor: colour,
        }}
        onInput={(e) => store.typeText((e.target as HTMLTextAreaElement).value)}
        onKeyDown={(e) => {
          if (e.isComposing) return;
          if (e.key === "Enter" && !e.shiftKey) {
            e.preventDefault();
            store.commitText();
          } else if (e.key === "Escape") {
            e.preventDefault();
            store.cancelInteraction();
          }
          // The editor's keys that act in a text field go on to it: saving, exporting and
          // closing with the label committed first, the activity panel and cancelling.
          const key = e.key.toLowerCase();
          if (isPrimaryModifier(e) && !e.altKey && (key === "s" || key === "w")) return store.commitText();
          if (isPrimaryModifier(e) && !e.altKey && (key === "d" || key === ".")) return;
          e.stopPropagation();
        }}
        onBlur={() => store.state.textEdit && store.commitText()}
      />
    </div>
  );
}
