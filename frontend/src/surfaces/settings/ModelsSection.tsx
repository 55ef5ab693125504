// The Models section of the settings window: the speech models, the thinking model and
// the downloadable local models with their progress.
import { useEffect, useState } from "preact/hooks";
import { platformConventions } from "../../platform/conventions";
import { VISION_MODELS, type Settings } from "../../records/settings";
import { SpeechModelList } from "../../setup/SpeechModelList";
import { Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { localAction, localStatusText, type ModelStore } from "./modelStore";
import type { SettingsStore } from "./store";

export function useModelList(models: ModelStore) {
  const [, setTick] = useState(0);
  useEffect(() => models.subscribe(() => setTick((n) => n + 1)), [models]);
  return models.get();
}

export function ModelsSection({ settings, store, models, active }: { settings: Settings; store: SettingsStore; models: ModelStore; active: boolean }) {
  const { catalogue, busy } = useModelList(models);
  const device = platformConventions().deviceName;
  const choices = (catalogue?.models ?? []).filter((m) => (VISION_MODELS as readonly string[]).includes(m.id));
  const chosen = choices.find((m) => m.id === settings.vision_model);
  const choose = (id: string) => {
    if (!(VISION_MODELS as readonly string[]).includes(id)) return store.showError("Choose Gemma or Apple Intelligence.");
    void store.setSetting("vision_model", id);
  };
  return (
    <>
      <Group title="Speech" description={`Both speech models run privately on your ${device}. Your audio stays here.`}>
        <SpeechModelList form="settings" active={active} selected={settings.speech_model} onSelect={(id) => store.setSetting("speech_model", id)} />
      </Group>
      <Group title="Thinking Model" description={`Understands your requests and plans AI edits, privately on this ${device}.`}>
        <Row
          label="Model"
          description={chosen?.unavailable_reason ? <span class="tm-setting-warning">{chosen.unavailable_reason}</span> : chosen?.description}
        >
          <select
            aria-label="Model"
            class="tm-select"
            disabled={catalogue === null}
            value={catalogue === null ? "" : settings.vision_model}
            onChange={(e) => choose((e.currentTarget as HTMLSelectElement).value)}
          >
            {catalogue === null ? (
              <option value="">Checking models…</option>
            ) : (
              choices.map((m) => (
                <option key={m.id} value={m.id}>
                  {m.display_name}
                </option>
              ))
            )}
          </select>
        </Row>
        <SwitchRow label="Use on-screen text for AI edits" checked={settings.use_local_grounding} onChange={(v) => void store.setSetting("use_local_grounding", v)} />
      </Group>
      <Group title="Local Models" description="Downloads stay on this computer and pick up where they left off.">
        {(catalogue?.models ?? [])
          .filter((m) => m.local !== null)
          .map((m) => {
            const status = catalogue?.local_models.find((s) => s.model === m.id);
            const [label, command] = localAction(status);
            const state = status?.state;
            return (
              <Row
                key={m.id}
                label={m.display_name}
                description={
                  <span title={status?.file_path}>
                    {localStatusText(status)}
                    {state?.state === "downloading" ? <progress class="tm-progress" max={1} value={state.fraction} aria-label={`${m.display_name} download`} /> : null}
                  </span>
                }
              >
                <Button size="sm" variant="outline" disabled={busy} onClick={() => void models.operate(command, m.id)}>
                  {label}
                </Button>
              </Row>
            );
          })}
      </Group>
    </>
  );
}
