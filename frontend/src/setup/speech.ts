// The speech model list's rules: the catalogue the back end sends ("get_speech_models",
// "speech-models-changed"), each model's status text and description, and which buttons
// a row offers.
import type { SpeechModel, SpeechModels } from "../records/setup";

export type SpeechForm = "settings" | "tour";

export const READ_EVERY_MS = 1500;

export function speechDescription(id: string, form: SpeechForm): string | null {
  if (id === "cohere-q4") return form === "tour" ? "More accurate, but slower · 1.56 GB" : "More accurate, but slower. English · 1.56 GB · no word timestamps.";
  if (id === "whisper-base.en")
    return form === "tour" ? "Faster · 148 MB · times words for drawing" : "Faster. English · 148 MB · includes word timestamps for precise drawing alignment.";
  return null;
}

export const speechName = (m: SpeechModel, form: SpeechForm) => (form === "tour" && m.id === "cohere-q4" ? "Cohere Transcribe" : m.display_name);

// The first rule that applies.
export function speechStatus(m: SpeechModel, selected: boolean, form: SpeechForm): string {
  if (!m.backend_available) return "Speech runtime unavailable in this build.";
  if (m.verifying) return "Verifying download…";
  if (m.downloading) return `Downloading ${Math.round(m.fraction * 100)}%`;
  if (m.model_state === "invalid") return "Model file incomplete or invalid · download again";
  if (m.installed && m.runtime_state === "stopped") return "Speech recognition stopped · restart the app";
  if (m.installed && m.error) return selected ? "Startup failed · model remains downloaded" : "Downloaded · select to retry startup";
  if (m.installed && selected) {
    if (m.runtime_state === "loading") return "Warming up…";
    if (m.runtime_state === "ready") return form === "tour" ? "Ready" : "Ready · kept in memory";
    if (m.runtime_state === "transcribing") return "Transcribing…";
    return "Selected";
  }
  if (m.installed) return "Downloaded";
  return "Not downloaded";
}

export type SpeechAction = "cancel" | "download" | "retry_download" | "retry_startup" | "use" | "delete";

// The buttons of a row, in order, with whether each is enabled.
export function speechButtons(m: SpeechModel, selected: boolean, form: SpeechForm): { action: SpeechAction; label: string; enabled: boolean }[] {
  if (m.downloading) return [{ action: "cancel", label: "Cancel", enabled: true }];
  const out: { action: SpeechAction; label: string; enabled: boolean }[] = [];
  if (!m.installed && m.backend_available) {
    const again = m.error !== null || m.model_state === "invalid";
    out.push({ action: again ? "retry_download" : "download", label: again ? "Retry download" : "Download", enabled: true });
  }
  if (m.installed && selected && m.error)
    out.push({ action: "retry_startup", label: "Retry startup", enabled: m.runtime_state !== "loading" && m.runtime_state !== "stopped" });
  if (m.installed) {
    out.push(selected ? { action: "use", label: "Selected", enabled: false } : { action: "use", label: "Use model", enabled: true });
  }
  if (m.installed && !selected && form === "settings")
    out.push({ action: "delete", label: "Delete", enabled: m.runtime_state === "cold" || m.runtime_state === "stopped" });
  return out;
}

// A download started to select its model finishes: select it, unless the selection
// changed meanwhile or the download ended with an error.
export function finishedForSelection(pending: { model: string; selectedWhenStarted: string } | null, catalogue: SpeechModels): boolean {
  if (!pending || catalogue.selected_model !== pending.selectedWhenStarted) return false;
  const m = catalogue.models.find((x) => x.id === pending.model);
  return !!m && m.installed && !m.downloading && !m.verifying && m.error === null;
}
