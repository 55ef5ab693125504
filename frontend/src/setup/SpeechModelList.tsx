// The speech model list, for Models › Speech in settings and the tour's voice slide: each
// model with its status, progress and buttons. The catalogue and the operations are the
// store's (speechStore.ts).
import { useEffect, useMemo } from "preact/hooks";
import { useStarted, useStoreChanges } from "../surfaces/stores";
import { Button } from "../ui/controls";
import { speechButtons, speechDescription, speechName, speechStatus, type SpeechAction, type SpeechForm } from "./speech";
import { createSpeechBridge, createSpeechStore } from "./speechStore";
import type { SpeechModel } from "../records/setup";

export const OUTSIDE_APP = {
  settings: "Whisper Base English (148 MB) and Cohere Transcribe Q4 (1.56 GB) are available in the desktop app.",
  tour: "Choose Whisper Base English (148 MB) or Cohere Transcribe (1.56 GB) in the desktop app.",
};

export function SpeechModelList({
  form,
  active,
  selected,
  onSelect,
}: {
  form: SpeechForm;
  active: boolean;
  selected: string; // the saved speech model
  onSelect: (id: string) => Promise<unknown>;
}) {
  const store = useMemo(() => createSpeechStore(createSpeechBridge()), []);
  useStarted(store);
  useStoreChanges(store);
  useEffect(() => (active ? store.watch() : undefined), [active, store]);
  const { catalogue, readError, busy, error } = store.state;
  useEffect(() => {
    const model = store.finishedDownload();
    if (model) void onSelect(model);
  }, [catalogue]);

  if (!store.native) return <p class="tm-setting-description">{OUTSIDE_APP[form]}</p>;

  const run = (m: SpeechModel, action: SpeechAction) => store.run(m, action, selected, onSelect);

  return (
    <div class="tm-speech-models" data-form={form}>
      {(catalogue?.models ?? []).map((m) => {
        const isSelected = m.id === selected;
        return (
          <div key={m.id} class="tm-setting-row" data-settings-label={speechName(m, form)}>
            <div class="tm-setting-text">
              <div class="tm-setting-label">{speechName(m, form)}</div>
              {speechDescription(m.id, form) ? <div class="tm-setting-description">{speechDescription(m.id, form)}</div> : null}
              <div class="tm-setting-status">{speechStatus(m, isSelected, form)}</div>
              {m.downloading ? <progress class="tm-progress" max={1} value={m.fraction} aria-label={`${m.display_name} download`} /> : null}
              {m.error ? <div class="tm-setting-error">{m.error}</div> : null}
            </div>
            <div class="tm-setting-control">
              {speechButtons(m, isSelected, form).map((b) => (
                <Button key={b.action} size="sm" variant={b.action === "use" && isSelected ? "ghost" : "outline"} disabled={!b.enabled || busy} onClick={() => void run(m, b.action)}>
                  {b.label}
                </Button>
              ))}
            </div>
          </div>
        );
      })}
      {readError ? <p role="alert" class="tm-setting-error">{readError}</p> : null}
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
    </div>
  );
}
