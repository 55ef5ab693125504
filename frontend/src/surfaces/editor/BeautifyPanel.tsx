// The beautify panel: the background, padding, corners, shadow and aspect of the framed
// picture, with its presets.
import { primaryShortcutLabel } from "../../shortcuts/keyboard";
import { ASPECTS, layout, PRESETS, type BeautifySettings } from "./beautify/frame";
import { useEditor } from "./context";

const RATIO_NAMES: Record<string, string> = {
  auto: "Auto",
  "1:1": "Square (1:1)",
  "4:3": "4:3",
  "3:2": "3:2",
  "16:9": "Wide (16:9)",
  "4:5": "Portrait (4:5)",
  "9:16": "Story (9:16)",
};

export function BeautifyPanel() {
  const [store, state] = useEditor();
  const settings = state.beautify!.settings;
  const base = state.document.shot?.framing?.base.pixelSize ?? state.document.shot!.pixelSize;
  const out = layout(base.width, base.height, settings);
  const change = (patch: Partial<BeautifySettings>) => store.changeBeautify({ ...settings, ...patch });
  const background = settings.background.kind === "preset" ? settings.background.id : settings.background.kind;
  const slider = (label: string, key: "padding" | "cornerRadius" | "shadow", max: number, step: number, unit: string) => (
    <label class="qe-field">
      {label}
      <input type="range" min={0} max={max} step={step} value={settings[key]} onInput={(e) => change({ [key]: Number((e.target as HTMLInputElement).value) })} />
      <span>
        {settings[key]}
        {unit}
      </span>
    </label>
  );
  return (
    <aside class="qe-beautify" aria-label="Beautify">
      <h2>Beautify</h2>
      <p data-testid="beautify-size">
        {out.width} × {out.height}
      </p>
      <fieldset>
        <legend>Background</legend>
        <select
          aria-label="Background"
          value={background}
          onChange={(e) => {
            const v = (e.target as HTMLSelectElement).value;
            if (v === "image" || v === "none") change({ background: { kind: v } });
            else if (v === "solid") change({ background: { kind: "solid", color: "#ffffff" } });
            else change({ background: { kind: "preset", id: v } });
          }}
        >
          <option value="image">From image</option>
          {PRESETS.map((p) => (
            <option key={p.id} value={p.id}>
              {p.name}
            </option>
          ))}
          <option value="none">Transparent</option>
          <option value="solid">Custom colour</option>
        </select>
        {settings.background.kind === "solid" ? (
          <input
            type="color"
            aria-label="Custom colour"
            value={settings.background.color}
            onInput={(e) => change({ background: { kind: "solid", color: (e.target as HTMLInputElement).value.toLowerCase() } })}
          />
        ) : null}
      </fieldset>
      <fieldset>
        <legend>Layout</legend>
        {slider("Padding", "padding", 40, 1, "%")}
        {slider("Corners", "cornerRadius", 40, 1, " pt")}
        {slider("Shadow", "shadow", 100, 5, "%")}
        <label class="qe-field">
          Window
          <select value={settings.frame} onChange={(e) => change({ frame: (e.target as HTMLSelectElement).value as BeautifySettings["frame"] })}>
            <option value="none">None</option>
            <option value="light">Light</option>
            <option value="dark">Dark</option>
          </select>
        </label>
        <label class="qe-field">
          Ratio
          <select value={settings.aspect} onChange={(e) => change({ aspect: (e.target as HTMLSelectElement).value as BeautifySettings["aspect"] })}>
            {ASPECTS.map((a) => (
              <option key={a} value={a}>
                {RATIO_NAMES[a]}
              </option>
            ))}
          </select>
        </label>
      </fieldset>
      <div class="qe-row">
        {state.document.shot?.framing ? (
          <button type="button" class="qe-button" title="Remove the background" onClick={() => store.removeBeautify()}>
            Remove
          </button>
        ) : null}
        <button type="button" class="qe-button" title="Cancel (Esc)" onClick={() => store.closeBeautify()}>
          Cancel
        </button>
        <button type="button" class="qe-button" title={`Apply (Return or ${primaryShortcutLabel("S")})`} onClick={() => store.applyBeautify(settings)}>
          Apply
        </button>
      </div>
    </aside>
  );
}
