// The caption buttons of windows without native captions: minimise, maximise or restore,
// and close, acting on this page's own window.
import { useEffect, useState } from "preact/hooks";
import { currentWindow } from "../ipc/bridge";

export function captionsEnabled(root: HTMLElement = document.documentElement): boolean {
  return root.getAttribute("data-captions") === "true";
}

export function CaptionButtons() {
  const [maximized, setMaximized] = useState(false);
  const [focused, setFocused] = useState(true);
  useEffect(() => {
    if (!captionsEnabled()) return;
    const read = () => currentWindow.isMaximized().then(setMaximized, () => {});
    const onFocus = () => setFocused(true);
    const onBlur = () => setFocused(false);
    read();
    window.addEventListener("resize", read);
    window.addEventListener("focus", onFocus);
    window.addEventListener("blur", onBlur);
    return () => {
      window.removeEventListener("resize", read);
      window.removeEventListener("focus", onFocus);
      window.removeEventListener("blur", onBlur);
    };
  }, []);
  if (!captionsEnabled()) return null;
  const button = (label: string, glyph: string, action: () => Promise<unknown>, extra = "") => (
    <button
      type="button"
      tabIndex={-1}
      class={`caption-button ${extra}`.trim()}
      aria-label={label}
      title={label}
      onMouseDown={(e) => e.preventDefault()}
      onClick={() => void action().catch(() => {})}
    >
      {glyph}
    </button>
  );
  return (
    <div class="caption-buttons" data-focused={String(focused)}>
      {button("Minimize", "\uE921", currentWindow.minimize)}
      {maximized
        ? button("Restore down", "\uE923", currentWindow.toggleMaximize)
        : button("Maximize", "\uE922", currentWindow.toggleMaximize)}
      {button("Close", "\uE8BB", currentWindow.close, "caption-close")}
    </div>
  );
}
