// "Annotation appearance": the popover of the selected annotation (text, size, colours,
// thickness, opacity, bend, duplicate, front, delete). One slider drag or one text edit
// is one undo step (an edit key per inspector instance and edit).
import { useRef, useState } from "preact/hooks";
import { clampStroke, hex, isFillable, nearestPreset, paintRole, PRESETS, strokeFloor } from "./canvas/paints";
import { newId, PRESET_NAMES, type Annotation, type Kind, type Paint, type PresetColor, type Rgba } from "./model";
import { rememberStyle } from "./styles";
import type { EditorStore } from "./store";

const TITLES: Record<Kind, string> = {
  box: "Rectangle",
  ellipse: "Ellipse",
  triangle: "Triangle",
  arrow: "Arrow",
  line: "Line",
  freehand: "Drawing",
  highlight: "Highlight",
  redact: "Hidden area",
  pixelate: "Blur",
  text: "Text",
  number: "Number",
};

let instances = 0;

// A logarithmic slider position 0..1000 for a value in [min, max].
const toLog = (v: number, min: number, max: number) => Math.round((1000 * Math.log(v / min)) / Math.log(max / min));
const fromLog = (p: number, min: number, max: number) => min * Math.exp((p / 1000) * Math.log(max / min));

// "#RRGGBB" or "RRGGBB" as a colour of the given alpha; null for anything else.
export function parseHex(text: string, alpha = 1): Rgba | null {
  const m = /^#?([0-9a-f]{2})([0-9a-f]{2})([0-9a-f]{2})$/i.exec(text.trim());
  if (!m) return null;
  const [red, green, blue] = m.slice(1).map((h) => parseInt(h, 16) / 255);
  return { red, green, blue, alpha };
}

type PaintTarget = "main" | "stroke" | "fill" | "text";

// The paint an annotation holds for a picker (null: none, or automatic text colour).
function paintOf(a: Annotation, target: PaintTarget): Paint | null {
  if (target === "main") return a.custom_color ? { kind: "custom", rgba: a.custom_color } : { kind: "preset", color: a.color };
  if (target === "text") {
    if (a.custom_text_color) return { kind: "custom", rgba: a.custom_text_color };
    return a.text_color ? { kind: "preset", color: a.text_color } : null;
  }
  return (target === "stroke" ? a.border : a.fill) ?? null;
}

// The custom colour, hex field and opacity of one picker.
function CustomColour({ label, paint, seeThrough, onPaint, onBegin }: {
  label: string;
  paint: Paint | null;
  seeThrough: boolean;
  onPaint: (p: Paint) => void;
  onBegin: () => void;
}) {
  const rgba = paint ? (paint.kind === "preset" ? PRESETS[paint.color] : paint.rgba) : null;
  const six = rgba ? hex({ ...rgba, alpha: 1 }) : "#000000";
  const [typed, setTyped] = useState<string | null>(null);
  const alpha = paint?.kind === "custom" ? paint.rgba.alpha : 1;
  const custom = (c: Rgba) => onPaint({ kind: "custom", rgba: c });
  const commitHex = () => {
    if (typed === null) return;
    const c = parseHex(typed, alpha);
    if (c) {
      onBegin();
      custom(c);
      setTyped(null);
    }
  };
  return (
    <div class="qe-custom-colour">
      <input
        type="color"
        aria-label={`${label} custom colour`}
        value={six.toLowerCase()}
        onFocus={onBegin}
        onInput={(e) => custom(parseHex((e.target as HTMLInputElement).value, alpha)!)}
      />
      <input
        type="text"
        class="qe-hex"
        aria-label={`${label} hex`}
        aria-invalid={typed !== null && !parseHex(typed)}
        value={typed ?? six}
        size={8}
        onInput={(e) => setTyped((e.target as HTMLInputElement).value)}
        onKeyDown={(e) => e.key === "Enter" && commitHex()}
        onBlur={commitHex}
      />
      {paint?.kind === "custom" && seeThrough ? (
        <label class="qe-field">
          Opacity
          <input
            type="range"
            aria-label={`${label} opacity`}
            min={0}
            max={100}
            value={Math.round(alpha * 100)}
            onPointerDown={onBegin}
            onInput={(e) => custom({ ...paint.rgba, alpha: Number((e.target as HTMLInputElement).value) / 100 })}
          />
          <span>{Math.round(alpha * 100)}%</span>
        </label>
      ) : null}
    </div>
  );
}

export function Inspector({ store, annotation, storage }: { store: EditorStore; annotation: Annotation; storage: Storage | null }) {
  const instance = useRef(++instances).current;
  const edits = useRef(0);
  // The open edit: its field and history key. A slider drag or a typed text continues
  // it; a change of another field, or a new press, starts the next one.
  const open = useRef<{ field: string; key: string } | null>(null);
  const a = annotation;
  const begin = (field: string) => {
    edits.current += 1;
    open.current = { field, key: `${field}:${instance}:${edits.current}` };
  };
  const change = (field: string, next: Annotation) => {
    if (open.current?.field !== field) begin(field);
    const doc = store.state.document;
    store.commit({ ...doc, annotations: doc.annotations.map((x) => (x.id === a.id ? next : x)) }, open.current!.key);
  };
  const role = paintRole(a.kind);
  const setPaint = (target: PaintTarget, p: Paint) => {
    const preset: PresetColor = p.kind === "preset" ? p.color : nearestPreset(p.rgba);
    let next: Annotation = { ...a };
    if (target === "main") {
      next.color = preset;
      if (p.kind === "custom") next.custom_color = p.rgba;
      else delete next.custom_color;
      rememberStyle(storage, a.kind, { paint: p });
    } else if (target === "text") {
      next.text_color = preset;
      if (p.kind === "custom") next.custom_text_color = p.rgba;
      else delete next.custom_text_color;
    } else next = { ...next, [target === "stroke" ? "border" : "fill"]: p };
    change(`paint-${target}`, next);
  };
  const swatches = (target: PaintTarget, label: string) => (
    <fieldset class="qe-swatches">
      <legend>{label}</legend>
      {PRESET_NAMES.map((name) => (
        <button
          key={name}
          type="button"
          aria-label={`${label} ${name}`}
          style={{ background: hex(PRESETS[name]) }}
          onClick={() => {
            begin(`paint-${target}`);
            setPaint(target, { kind: "preset", color: name });
          }}
        />
      ))}
      <CustomColour
        label={label}
        paint={paintOf(a, target)}
        seeThrough={a.kind !== "redact"}
        onPaint={(p) => setPaint(target, p)}
        onBegin={() => begin(`paint-${target}`)}
      />
    </fieldset>
  );
  const length = a.kind === "arrow" ? Math.hypot(a.x2! - a.x1!, a.y2! - a.y1!) : 0;
  const bendLimit = Math.max(80, Math.round(1.5 * length));
  const floor = strokeFloor(a.kind);
  return (
    <aside class="qe-inspector" aria-label="Annotation appearance">
      <h2>{TITLES[a.kind]}</h2>
      {a.kind === "text" || a.kind === "number" ? (
        <>
          <input
            type="text"
            aria-label="Text"
            value={a.text ?? ""}
            onFocus={() => begin("text")}
            onInput={(e) => {
              const text = (e.target as HTMLInputElement).value;
              if (text) change("text", { ...a, text });
            }}
          />
          <label class="qe-field">
            Size
            <input
              type="range"
              min={0}
              max={1000}
              value={toLog(a.font_size ?? 22, 8, 512)}
              onPointerDown={() => begin("size")}
              onInput={(e) => {
                const size = Math.round(fromLog(Number((e.target as HTMLInputElement).value), 8, 512));
                change("size", { ...a, font_size: size });
                rememberStyle(storage, a.kind, { font_size: size });
              }}
            />
            <span>{Math.round(a.font_size ?? 22)} px</span>
          </label>
          {swatches("text", "Text color")}
        </>
      ) : null}
      {a.kind === "pixelate" ? <p>Resize it on the image</p> : null}
      {role === "stroke" ? swatches("main", "Stroke") : null}
      {role === "fill" ? swatches("main", a.kind === "text" || a.kind === "number" ? "Background" : "Fill") : null}
      {role === "stroke" && isFillable(a.kind) ? swatches("fill", "Fill") : null}
      {role === "fill" ? swatches("stroke", "Border") : null}
      {role === "stroke" || a.border ? (
        <label class="qe-field">
          Thickness
          <input
            type="range"
            min={0}
            max={1000}
            value={toLog(Math.max(floor, a.stroke_width), floor, 100)}
            onPointerDown={() => begin("thickness")}
            onInput={(e) => {
              const w = clampStroke(a.kind, Math.round(fromLog(Number((e.target as HTMLInputElement).value), floor, 100) * 2) / 2);
              change("thickness", { ...a, stroke_width: w });
              rememberStyle(storage, a.kind, { stroke_width: w });
            }}
          />
          <span>{a.stroke_width} px</span>
        </label>
      ) : null}
      {a.kind !== "redact" && role !== "none" ? (
        <label class="qe-field">
          Opacity
          <input
            type="range"
            min={5}
            max={100}
            value={Math.round((a.opacity ?? 1) * 100)}
            onPointerDown={() => begin("opacity")}
            onInput={(e) => change("opacity", { ...a, opacity: Number((e.target as HTMLInputElement).value) / 100 })}
          />
          <span>{Math.round((a.opacity ?? 1) * 100)}%</span>
        </label>
      ) : null}
      {a.kind === "arrow" ? (
        <>
          <label class="qe-field">
            Bend
            <input
              type="range"
              min={-bendLimit}
              max={bendLimit}
              value={a.arrow_curvature ?? 0}
              onPointerDown={() => begin("bend")}
              onInput={(e) => {
                const next: Annotation = { ...a, arrow_curvature: Number((e.target as HTMLInputElement).value) };
                delete next.points;
                change("bend", next);
              }}
            />
          </label>
          <button type="button" class="qe-button" onClick={() => change("straighten", { ...a, arrow_curvature: 0 })}>
            Straighten
          </button>
        </>
      ) : null}
      <div class="qe-row">
        <button
          type="button"
          class="qe-button"
          onClick={() => {
            const copy = { ...a, id: newId() };
            const doc = store.state.document;
            store.commit({ ...doc, annotations: [...doc.annotations, copy] }, null, { selectedId: copy.id });
          }}
        >
          Duplicate
        </button>
        <button
          type="button"
          class="qe-button"
          onClick={() => {
            const doc = store.state.document;
            store.commit({ ...doc, annotations: [...doc.annotations.filter((x) => x.id !== a.id), a] });
          }}
        >
          Bring to front
        </button>
        <button type="button" class="qe-button" onClick={() => store.deleteSelected()}>
          Delete
        </button>
        <button type="button" class="qe-button" onClick={() => store.update((s) => ({ ...s, selectedId: null }))}>
          Close
        </button>
      </div>
    </aside>
  );
}
