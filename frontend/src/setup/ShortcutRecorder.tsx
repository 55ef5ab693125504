// The shortcut recorder row and the unavailable-shortcut banner, shared by the settings'
// Shortcuts section and the tour's shortcut slide. See shortcutRecorder.ts for the rules.
import { useEffect, useLayoutEffect, useMemo, useRef } from "preact/hooks";
import { errorMessage } from "../ipc/bridge";
import type { Binding } from "../shortcuts/bindings";
import { useStarted, useStoreChanges } from "../surfaces/stores";
import { Button } from "../ui/controls";
import { Row } from "./rows";
import { bannerText, fieldText, KeyRecorder, RECORDING_HINT, sideButton } from "./shortcutRecorder";
import { createBannerStore, createRecorderStore, createShortcutBridge } from "./shortcutStore";

export function ShortcutRecorderRow({
  label,
  description,
  binding,
  defaultBinding,
  clearable,
  disabled = false,
  save,
  onError,
}: {
  label: string;
  description?: string;
  binding: Binding | null;
  defaultBinding: Binding | null;
  clearable: boolean;
  disabled?: boolean;
  save: (binding: Binding | null) => Promise<unknown>;
  onError: (message: string) => void;
}) {
  // One store for the row's life, so that listeners registered once reach it.
  const c = useMemo(() => createRecorderStore(createShortcutBridge()), []);
  c.setHandlers({ save, onError });
  useStarted(c);
  useStoreChanges(c);
  const { phase } = c.state;
  const rowRef = useRef<HTMLDivElement>(null);

  // Keys the page itself sees while recording go to the recorder and nowhere else. The
  // listener goes on as recording is drawn, and lets keys through as soon as the store
  // is idle again, before the listener comes off: on a busy page the key right after
  // recording began (or ended) would otherwise go to the wrong one.
  useLayoutEffect(() => {
    if (phase === "idle") return;
    const recorder = new KeyRecorder();
    const onKey = (e: KeyboardEvent) => {
      if (c.state.phase === "idle") return;
      e.preventDefault();
      e.stopImmediatePropagation();
      if (c.state.phase !== "recording") return;
      const outcome = recorder.event(e);
      if (outcome.kind === "binding") c.finish(outcome.binding);
      else if (outcome.kind === "cancel") c.stop();
      else if (outcome.kind === "error") c.report(outcome.message);
    };
    const onBlur = () => c.stop();
    window.addEventListener("keydown", onKey, true);
    window.addEventListener("keyup", onKey, true);
    window.addEventListener("blur", onBlur);
    window.addEventListener("pagehide", onBlur);
    return () => {
      window.removeEventListener("keydown", onKey, true);
      window.removeEventListener("keyup", onKey, true);
      window.removeEventListener("blur", onBlur);
      window.removeEventListener("pagehide", onBlur);
    };
  }, [phase]);

  // Leaving the section or closing the page ends recording (the store's start); so does
  // disabling the row.
  useEffect(() => {
    if (disabled) c.stop();
  }, [disabled]);

  const button = sideButton(phase, binding, defaultBinding, clearable);
  const onSide = () => {
    if (button === "Cancel") c.stop();
    else if (button === "Clear") save(null).catch((e) => onError(errorMessage(e)));
    else if (button === "Restore default") save(defaultBinding).catch((e) => onError(errorMessage(e)));
  };
  return (
    <div
      ref={rowRef}
      class="tm-shortcut-row"
      data-shortcut-recorder
      onFocusOut={(e) => {
        const next = (e as FocusEvent).relatedTarget as Node | null;
        if (next && !rowRef.current?.contains(next)) c.stop();
      }}
    >
      <Row label={label} description={phase === "recording" ? RECORDING_HINT : description}>
        <button
          type="button"
          class="tm-kbd tm-shortcut-field"
          data-recording={phase !== "idle" ? phase : undefined}
          aria-label={`${label} shortcut`}
          disabled={disabled}
          onClick={() => (phase === "idle" ? c.record() : c.stop())}
        >
          {fieldText(phase, binding)}
        </button>
        {button ? (
          <Button size="xs" variant="outline" disabled={disabled && button !== "Cancel"} onClick={onSide}>
            {button}
          </Button>
        ) : null}
      </Row>
    </div>
  );
}

// The shortcuts that could not be registered, with a way to try again.
export function ShortcutBanner() {
  const store = useMemo(() => createBannerStore(createShortcutBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  const { problems, trying, note } = store.state;
  const text = bannerText(problems);
  if (!text) return null;
  return (
    <div role="alert" class="tm-shortcut-banner">
      <strong>{text.title}</strong>
      <span>{text.help}</span>
      <div class="tm-shortcut-banner-actions">
        {problems[0].help ? (
          <Button size="sm" variant="outline" onClick={() => void store.openSettings()}>
            Open keyboard settings
          </Button>
        ) : null}
        <Button size="sm" variant="outline" disabled={trying} onClick={() => void store.retry()}>
          {trying ? "Trying…" : "Try again"}
        </Button>
      </div>
      {note ? <p class="tm-setting-error">{note}</p> : null}
    </div>
  );
}
