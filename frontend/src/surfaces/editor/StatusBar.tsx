// The editor's status bar (the hint or message, the count and the zoom) and the
// accessible list of annotations.
import type { Annotation } from "./model";
import { countText, fitScale, toolHint, zoomIn, zoomOut, ZOOM_STEPS } from "./tools";
import { describeAnnotation } from "./describe";
import { useEditor } from "./context";

export function StatusBar() {
  const [store, state] = useEditor();
  const shot = state.document.shot;
  const message = state.status?.text ?? (shot ? toolHint(state.tool) : "Open an image to get started.");
  const dpr = window.devicePixelRatio || 1;
  const factor = state.zoom === "fit" ? null : state.zoom;
  const setZoom = (z: "fit" | number) => !state.interaction && store.update((s) => ({ ...s, zoom: z }));
  const current = factor ?? 1;
  return (
    <footer class="qe-status">
      <span role={state.status?.error ? "alert" : "status"} class={state.status?.error ? "qe-error" : ""} data-testid="editor-status">
        {message}
      </span>
      <span class="qe-spacer" />
      {shot ? <span data-testid="editor-count">{countText(state.document.annotations.length, shot.pixelSize)}</span> : null}
      <button type="button" class="qe-button" aria-label="Zoom out" disabled={!shot} onClick={() => setZoom(zoomOut(current))}>
        −
      </button>
      <select
        aria-label="Zoom"
        value={factor === null ? "fit" : String(factor)}
        onChange={(e) => {
          const v = (e.target as HTMLSelectElement).value;
          setZoom(v === "fit" ? "fit" : Number(v));
        }}
      >
        <option value="fit">Fit{shot ? ` (${Math.round(dpr * 100 * Math.max(0.01, fitScale({ width: window.innerWidth, height: window.innerHeight - 90 }, shot.pixelSize)))}%)` : ""}</option>
        {ZOOM_STEPS.map((z) => (
          <option key={z} value={String(z)}>
            {Math.round(z * 100)}%
          </option>
        ))}
        {factor !== null && !ZOOM_STEPS.includes(factor) ? <option value={String(factor)}>{Math.round(factor * 100)}%</option> : null}
      </select>
      <button type="button" class="qe-button" aria-label="Zoom in" disabled={!shot} onClick={() => setZoom(zoomIn(current))}>
        +
      </button>
    </footer>
  );
}

export function AnnotationList() {
  const [store, state] = useEditor();
  return (
    <ul class="qe-a11y-list" aria-label="Annotations">
      {state.document.annotations.map((a: Annotation) => {
        const description = describeAnnotation(a);
        return (
          <li key={a.id}>
            <button type="button" aria-current={a.id === state.selectedId} onClick={() => store.update((s) => ({ ...s, selectedId: a.id }))}>
              Select {description}
            </button>
            <button
              type="button"
              onClick={() => store.commit({ ...state.document, annotations: state.document.annotations.filter((x) => x.id !== a.id) }, null, { selectedId: null })}
            >
              Delete {description}
            </button>
          </li>
        );
      })}
    </ul>
  );
}

// Keys of the editor root (see the table of the page's keys).
