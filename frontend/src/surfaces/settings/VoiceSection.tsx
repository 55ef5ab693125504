// The Voice section of the settings window: the microphone, dictation with its shortcuts,
// the personal vocabulary and replacements, a test bench for voice commands, the command
// reference and the user's own command phrases. The test field, a shown answer and
// unsaved phrases live here and survive switching sections (the panel stays mounted).
import { useEffect, useRef, useState } from "preact/hooks";
import { platformConventions } from "../../platform/conventions";
import type { Settings, VoiceCommandPhrase } from "../../records/settings";
import { MicrophonePicker } from "../../setup/MicrophonePicker";
import { Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { samePhrases } from "./rules";
import type { SectionId } from "./search";
import { SettingShortcutRow } from "./SettingShortcutRow";
import type { SettingsStore } from "./store";
import { CommandBench, CommandReference, CustomPhrases, useCommandBench } from "./VoiceCommands";
import { Replacements, Vocabulary } from "./VoiceWords";

interface VoiceProps {
  settings: Settings;
  store: SettingsStore;
  active: boolean;
  onSection: (id: SectionId) => void;
  modelName?: string | null; // the chosen thinking model's name, when the model list knows it
}

export function VoiceSection(props: VoiceProps) {
  const { settings, store, active } = props;
  const device = platformConventions().deviceName;
  const off = !settings.dictation_enabled;
  const save = (key: keyof Settings) => (value: unknown) => void store.setSetting(key, value);

  // The custom phrases as edited; a new snapshot replaces them only while nothing is unsaved.
  const [draft, setDraft] = useState<VoiceCommandPhrase[]>(settings.voice_command_phrases);
  const dirty = !samePhrases(draft, settings.voice_command_phrases);
  const dirtyRef = useRef(dirty);
  dirtyRef.current = dirty;
  useEffect(() => {
    if (!dirtyRef.current) setDraft(settings.voice_command_phrases);
  }, [settings.voice_command_phrases]);

  const bench = useCommandBench(store, draft);
  const field = useRef<HTMLInputElement>(null);
  const fill = (phrase: string) => {
    bench.setText(phrase);
    field.current?.focus();
  };

  return (
    <>
      <Group title="Microphone" description="Voice capture and editor instructions record from this input.">
        <MicrophonePicker form="settings" active={active} value={settings.dictation_microphone_id} onChange={(id) => store.setSetting("dictation_microphone_id", id)} />
      </Group>
      <Group title="While You Speak">
        <SwitchRow
          label="Lower other audio"
          description="Fades music and videos to under half their volume while you hold a voice shortcut, for dictation and voice commands, and back when you let go. If you change the volume yourself meanwhile, Quorbit leaves it where you put it."
          checked={settings.lower_volume_while_speaking}
          onChange={save("lower_volume_while_speaking")}
        />
      </Group>
      <Group title="Dictation" description={`Hold the shortcut, speak, and let go: your words are typed into the field you were in. Recognition and rewriting happen on this ${device}.`}>
        <SwitchRow label="Dictation" checked={settings.dictation_enabled} onChange={save("dictation_enabled")} />
        {active ? (
          <SettingShortcutRow setting="dictation_hot_key" label="Dictate" settings={settings} store={store} disabled={off} />
        ) : null}
        <SwitchRow
          label="Smart Polish"
          disabled={off}
          description="Removes filler words, fixes punctuation and resolves corrections like “thirty, no sorry, thirteen”. If it takes longer than three seconds, your words are typed as spoken."
          checked={settings.dictation_smart_polish}
          onChange={save("dictation_smart_polish")}
        />
        <SwitchRow label="App-aware formatting" disabled={off} checked={settings.dictation_app_aware_formatting} onChange={save("dictation_app_aware_formatting")} />
        <SwitchRow label="Command Mode" disabled={off} checked={settings.dictation_command_mode} onChange={save("dictation_command_mode")} />
        {active && settings.dictation_command_mode ? (
          <SettingShortcutRow setting="command_mode_hot_key" label="Command Mode" settings={settings} store={store} disabled={off} />
        ) : null}
        <Row
          label="Thinking model"
          description={
            props.modelName
              ? `Smart Polish and Command Mode use ${props.modelName}, privately on this ${device}. Quorbit never sends your words to a cloud model.`
              : "Smart Polish and Command Mode use the thinking model you choose in Models."
          }
        >
          <Button size="sm" variant="outline" disabled={off} onClick={() => props.onSection("models")}>
            Choose in Models
          </Button>
        </Row>
      </Group>
      <Vocabulary settings={settings} store={store} />
      <Replacements settings={settings} store={store} />
      <Group title="Try a Command" description="Known phrases run directly. Unfamiliar wording goes to your thinking model, which asks before anything runs. Testing here never runs an action.">
        <p class="tm-setting-aside">Processed on this {device}</p>
        <CommandBench bench={bench} field={field} fill={fill} unsaved={dirty} saving={store.get().saving} />
      </Group>
      <CommandReference fill={fill} />
      <Group
        title="During Video Recording"
        description="Say “pause”, “resume”, “stop”, or “end” while a recording is active. Quorbit listens only while you hold the shortcut; if the recording microphone is on, your command is included in its audio."
      >
        <Row label="Pause" description="“Pause recording”" />
        <Row label="Resume" description="“Resume recording”" />
        <Row label="Stop and save" description="“Stop recording” or “End recording”" />
      </Group>
      <CustomPhrases
        draft={draft}
        saved={settings.voice_command_phrases}
        dirty={dirty}
        store={store}
        onEdit={(next) => {
          setDraft(next);
          bench.discardAnswer();
        }}
      />
    </>
  );
}
