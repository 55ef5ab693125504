// The speech model list, for Models › Speech in settings and the tour's voice slide. The
// catalogue is read on opening, every 1.5 s while active (a read still running skips the
// tick) and on "speech-models-changed", which outdates a pending read. One operation runs
// at a time; each success reads the catalogue again.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative, listenUntilDisposed } from "../ipc/bridge";
import { attempt, parse } from "../records/schema";
import { Button } from "../ui/controls";
import { finishedForSelection, READ_EVERY_MS, speechButtons, speechDescription, speechName, speechStatus, type SpeechAction, type SpeechForm } from "./speech";
import { SpeechModelsSchema, type SpeechModel, type SpeechModels } from "../records/setup";

const COMMANDS: Record<Exclude<SpeechAction, "use">, string> = {
  cancel: "cancel_speech_download",
  download: "download_speech_model",
  retry_download: "download_speech_model",
  retry_startup: "retry_speech_startup",
  delete: "delete_speech_model",
};

export const OUTSIDE_APP = {
  settings: "Whisper Base English (148 MB) and Cohere Transcribe Q4 (1.56 GB) are available in the desktop app.",
  tour: "Choose Whisper Base English (148 MB) or Cohere Transcribe (1.56 GB) in the desktop app.",
};

function useSpeechCatalogue(active: boolean): [SpeechModels | null, string | null, () => Promise<void>] {
  const [catalogue, setCatalogue] = useState<SpeechModels | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const reading = useRef(false);
  const read = async () => {
    if (!isNative() || reading.current) return;
    reading.current = true;
    const request = ++latest.current;
    try {
      const next = parse(SpeechModelsSchema, await invoke("get_speech_models"), "get_speech_models");
      if (request === latest.current) {
        setCatalogue(next);
        setError(null);
      }
    } catch (e) {
      if (request === latest.current) setError(errorMessage(e));
    } finally {
      reading.current = false;
    }
  };
  useEffect(() => {
    if (!isNative()) return;
    return listenUntilDisposed("speech-models-changed", (payload) => {
      const next = attempt(SpeechModelsSchema, payload);
      if (!next) return console.error("Invalid speech-models-changed event");
      ++latest.current; // the event outdates a read still running
      setCatalogue(next.value);
    });
  }, []);
  useEffect(() => {
    if (!active) return;
    void read();
    const timer = setInterval(() => void read(), READ_EVERY_MS);
    return () => clearInterval(timer);
  }, [active]);
  return [catalogue, error, read];
}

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
  const [catalogue, readError, read] = useSpeechCatalogue(active);
  const [busy, setBusy] = useState(false);
  const [error, setError] = useState<string | null>(null);
  // A download started to select its model when it finishes.
  const pending = useRef<{ model: string; selectedWhenStarted: string } | null>(null);

  useEffect(() => {
    if (!catalogue || !pending.current) return;
    if (catalogue.selected_model !== pending.current.selectedWhenStarted) pending.current = null;
    else if (finishedForSelection(pending.current, catalogue)) {
      const model = pending.current.model;
      pending.current = null;
      void onSelect(model);
    }
  }, [catalogue]);

  if (!isNative()) return <p class="tm-setting-description">{OUTSIDE_APP[form]}</p>;

  const run = async (m: SpeechModel, action: SpeechAction) => {
    if (busy) return;
    setBusy(true);
    setError(null);
    try {
      if (action === "use") await onSelect(m.id);
      else {
        if ((action === "download" || action === "retry_download") && m.id !== selected) pending.current = { model: m.id, selectedWhenStarted: selected };
        if (action === "cancel" && pending.current?.model === m.id) pending.current = null;
        await invoke(COMMANDS[action], { model: m.id });
      }
      await read();
    } catch (e) {
      if (pending.current?.model === m.id) pending.current = null;
      setError(errorMessage(e));
    } finally {
      setBusy(false);
    }
  };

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
