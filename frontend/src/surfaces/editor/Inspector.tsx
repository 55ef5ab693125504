// "Annotation appearance": the popover of the selected annotation (text, size, colours,
// thickness, opacity, bend, duplicate, front, delete). One slider drag or one text edit
// is one undo step (an edit key per inspector instance and edit).
import { useRef } from "preact/hooks";
import { clampStroke, hex, isFillable, paintRole, PRESETS, strokeFloor } from "./canvas/paints";
import { newId, PRESET_NAMES, type Annotation, type Kind, type Paint, type PresetColor } from "./model";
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

export function Inspector({ store, annotation, storage }: { store: EditorStore; annotation: Annotation; storage: Storage | null }) {
  const instance = useRef(++instances).current;
  const edits = useRef(0);
  const key = useRef<string | null>(null);
  const a = annotation;
  const change = (field: string, next: Annotation) => {
    const doc = store.state.document;
    store.commit({ ...doc, annotations: doc.annotations.map((x) => (x.id === a.id ? next : x)) }, key.current ?? `${field}:${instance}:${edits.current}`);
  };
  const begin = (field: string) => {
    edits.current += 1;
    key.current = `${field}:${instance}:${edits.current}`;
  };
  const role = paintRole(a.kind);
  const setPaint = (target: "main" | "stroke" | "fill" | "text", p: Paint) => {
    const preset: PresetColor = p.kind === "preset" ? p.color : nearestOf(p);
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
  const nearestOf = (p: Paint): PresetColor => (p.kind === "preset" ? p.color : (PRESET_NAMES.find((n) => hex(PRESETS[n]) === hex(p.rgba)) ?? "red"));
  const swatches = (target: "main" | "stroke" | "fill" | "text", label: string) => (
    <fieldset class="qe-swatches">
      <legend>{label}</legend>
      {PRESET_NAMES.map((name) => (
        <button
          key={name}
          type="button"
          aria-label={`${label} ${name}`}
          style={{ background: hex(PRESETS[name]) }}
          onClick={() => setPaint(target, { kind: "preset", color: name })}
        />
      ))}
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
