// The Voice section of the settings window: the microphone, dictation with its shortcuts,
// the personal vocabulary and replacements, a test bench for voice commands, the command
// reference and the user's own command phrases. The test field, a shown answer and
// unsaved phrases live here and survive switching sections (the panel stays mounted).
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, invoke, isNative } from "../../ipc/bridge";
import { platformConventions } from "../../platform/conventions";
import { parse } from "../../records/schema";
import type { PhraseAction, Settings, VoiceCommandPhrase } from "../../records/settings";
import { MicrophonePicker } from "../../setup/MicrophonePicker";
import { Group, Row, SwitchRow } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { addReplacement, addTerm, checkPhrases, PHRASE_MAX, PHRASES_MAX, REPLACEMENT_TEXT_MAX, REPLACEMENTS_MAX, samePhrases, SOURCE_MAX, TERM_MAX, VOCABULARY_MAX } from "./rules";
import type { SectionId } from "./search";
import { SettingShortcutRow } from "./SettingShortcutRow";
import type { SettingsStore } from "./store";
import {
  ACTION_LABELS,
  answerTitle,
  COMMAND_REFERENCE,
  confidenceLine,
  contextLine,
  EXAMPLES,
  modeLine,
  suggestionLine,
  targetMeaning,
  VoiceCommandTestSchema,
  type VoiceCommandTest,
} from "./voiceCommand";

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

  const bench = useCommandBench(draft);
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

// A save of the vocabulary or the replacements: a refusal is logged and shown under the group.
async function saveList(store: SettingsStore, key: keyof Settings, value: unknown): Promise<string | null> {
  const outcome = await store.saveInPlace(key, value);
  if (outcome.ok || !outcome.message) return null;
  console.error("Could not save dictation settings", outcome.message);
  return outcome.message;
}

function Vocabulary({ settings, store }: { settings: Settings; store: SettingsStore }) {
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const terms = settings.dictation_vocabulary;
  const add = async () => {
    const next = addTerm(terms, typed);
    if (!next.ok) return setError(next.message);
    const refusal = await saveList(store, "dictation_vocabulary", next.value);
    setError(refusal);
    if (!refusal) setTyped("");
  };
  return (
    <Group title="Personal Vocabulary">
      <form
        class="tm-setting-entry"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <input
          class="tm-input"
          aria-label="Vocabulary term"
          placeholder="A name or term, like “Kubernetes”"
          maxLength={TERM_MAX}
          value={typed}
          onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)}
        />
        <Button size="sm" type="submit" disabled={!typed.trim() || terms.length >= VOCABULARY_MAX}>
          Add
        </Button>
      </form>
      {terms.length === 0 ? (
        <EmptyNote title="No vocabulary yet" line="Add the words dictation tends to get wrong." />
      ) : (
        <ul class="tm-setting-list" aria-label="Vocabulary">
          {terms.map((term) => (
            <li key={term}>
              <span>{term}</span>
              <RemoveButton name={term} onClick={() => void saveList(store, "dictation_vocabulary", terms.filter((t) => t !== term)).then(setError)} />
            </li>
          ))}
        </ul>
      )}
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
    </Group>
  );
}

function Replacements({ settings, store }: { settings: Settings; store: SettingsStore }) {
  const [said, setSaid] = useState("");
  const [typed, setTyped] = useState("");
  const [error, setError] = useState<string | null>(null);
  const list = settings.dictation_replacements;
  const add = async () => {
    const next = addReplacement(list, said, typed);
    if (!next.ok) return setError(next.message);
    const refusal = await saveList(store, "dictation_replacements", next.value);
    setError(refusal);
    if (!refusal) {
      setSaid("");
      setTyped("");
    }
  };
  return (
    <Group
      title="Replacements"
      description="When you say the words on the left, this types the text on the right, whole phrases only. Applied before Smart Polish, so shortcuts like “my email” can expand to an address."
    >
      <form
        class="tm-setting-entry"
        onSubmit={(e) => {
          e.preventDefault();
          void add();
        }}
      >
        <input class="tm-input" aria-label="When I say" placeholder="When I say…" maxLength={SOURCE_MAX} value={said} onInput={(e) => setSaid((e.currentTarget as HTMLInputElement).value)} />
        <input class="tm-input" aria-label="Type" placeholder="Type…" maxLength={REPLACEMENT_TEXT_MAX} value={typed} onInput={(e) => setTyped((e.currentTarget as HTMLInputElement).value)} />
        <Button size="sm" type="submit" disabled={!said.trim() || !typed.trim() || list.length >= REPLACEMENTS_MAX}>
          Add
        </Button>
      </form>
      {list.length === 0 ? (
        <EmptyNote title="No replacements yet" line="For example, “my email” can type your address." />
      ) : (
        <ul class="tm-setting-list" aria-label="Replacements">
          {list.map((r) => (
            <li key={r.id}>
              <span>
                “{r.source}” → {r.replacement}
              </span>
              <RemoveButton name={r.source} onClick={() => void saveList(store, "dictation_replacements", list.filter((o) => o.id !== r.id)).then(setError)} />
            </li>
          ))}
        </ul>
      )}
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
    </Group>
  );
}

const EmptyNote = ({ title, line }: { title: string; line: string }) => (
  <div class="tm-setting-empty">
    <p class="tm-setting-label">{title}</p>
    <p class="tm-setting-description">{line}</p>
  </div>
);

const RemoveButton = ({ name, onClick }: { name: string; onClick: () => void }) => (
  <Button size="icon-xs" variant="ghost" aria-label={`Remove ${name}`} onClick={onClick}>
    <Icons.X size={14} aria-hidden="true" />
  </Button>
);

// The test bench's state: the field, the latest answer (or its failure), and a counter
// that lets only the latest test's answer through.
function useCommandBench(phrases: VoiceCommandPhrase[]) {
  const [text, setTextState] = useState("");
  const [testing, setTesting] = useState(false);
  const [answer, setAnswer] = useState<VoiceCommandTest | null>(null);
  const [error, setError] = useState<string | null>(null);
  const latest = useRef(0);
  const discardAnswer = () => {
    ++latest.current;
    setTesting(false);
    setAnswer(null);
    setError(null);
  };
  const setText = (next: string) => {
    discardAnswer();
    setTextState(next);
  };
  const run = async () => {
    const request = ++latest.current;
    setTesting(true);
    setAnswer(null);
    setError(null);
    try {
      if (!isNative()) throw new Error("Voice commands can be tested in the Quorbit app.");
      const result = parse(VoiceCommandTestSchema, await invoke("test_voice_command", { transcript: text.trim(), phrases }), "test_voice_command");
      if (request === latest.current) setAnswer(result);
    } catch (e) {
      if (request === latest.current) setError(errorMessage(e));
    } finally {
      if (request === latest.current) setTesting(false);
    }
  };
  return { text, setText, testing, answer, error, run, discardAnswer };
}
type Bench = ReturnType<typeof useCommandBench>;

function CommandBench({ bench, field, fill, unsaved, saving }: { bench: Bench; field: { current: HTMLInputElement | null }; fill: (p: string) => void; unsaved: boolean; saving: boolean }) {
  return (
    <div class="tm-command-bench">
      <form
        class="tm-setting-entry"
        onSubmit={(e) => {
          e.preventDefault();
          if (bench.text.trim() && !bench.testing && !saving) void bench.run();
        }}
      >
        <input
          ref={field}
          class="tm-input"
          aria-label="Command to test"
          placeholder="Say or type a command, like “Screenshot this”"
          value={bench.text}
          onInput={(e) => bench.setText((e.currentTarget as HTMLInputElement).value)}
        />
        <Button size="sm" type="submit" disabled={!bench.text.trim() || bench.testing || saving}>
          {bench.testing ? "Testing…" : "Test"}
        </Button>
      </form>
      <div class="tm-command-examples">
        {EXAMPLES.map((p) => (
          <Button key={p} size="xs" variant="outline" onClick={() => fill(p)}>
            {p}
          </Button>
        ))}
      </div>
      {unsaved ? <p class="tm-setting-description">Includes your unsaved custom phrases.</p> : null}
      {bench.error ? <p role="alert" class="tm-setting-error">{bench.error}</p> : null}
      {bench.answer ? <CommandAnswer answer={bench.answer} /> : null}
    </div>
  );
}

function CommandAnswer({ answer }: { answer: VoiceCommandTest }) {
  const meaning = targetMeaning(answer);
  const context = contextLine(answer);
  const { confidence } = answer;
  return (
    <div class="tm-command-answer" aria-label="Test result">
      <p class="tm-setting-label">{answerTitle(answer)}</p>
      <p class="tm-setting-description">{modeLine(answer)}</p>
      {meaning ? <p>{meaning}</p> : null}
      {context ? <p>{context}</p> : null}
      {answer.error ? <p class="tm-setting-error">{answer.error}</p> : null}
      <details>
        <summary>Match details</summary>
        {answer.matched_phrase ? (
          <p>
            Matched phrase: <span>{answer.matched_phrase}</span>
          </p>
        ) : null}
        {answer.mode === "model" ? (
          <p>Your thinking model interpreted this phrase. Review the suggested action before running it.</p>
        ) : (
          <>
            <p>
              Match confidence <strong>{confidenceLine(answer)}</strong>
            </p>
            <p>{confidence.reason}</p>
            <p class="tm-setting-description">Heuristic rule-match strength, not the probability that your speech was transcribed correctly.</p>
            {confidence.suggestions.length ? (
              <>
                <p class="tm-setting-label">Suggested wording</p>
                <ul>
                  {confidence.suggestions.map((s) => (
                    <li key={s.phrase}>{suggestionLine(s)}</li>
                  ))}
                </ul>
                <p class="tm-setting-description">Suggestions do not run a command. Try saying one of these phrases.</p>
              </>
            ) : null}
          </>
        )}
      </details>
    </div>
  );
}

function CommandReference({ fill }: { fill: (p: string) => void }) {
  return (
    <Group title="Command Reference" description="Start with a command, then add your notes after it.">
      {COMMAND_REFERENCE.map((c) => (
        <details key={c.title} class="tm-reference">
          <summary>
            <span class="tm-setting-label">{c.title}</span> <span class="tm-setting-description">{c.summary}</span>
          </summary>
          {c.entries.map((e) => (
            <Row key={e.label} label={e.label} description={e.hint}>
              <Button size="xs" variant="outline" onClick={() => fill(e.phrase)}>
                {e.phrase}
              </Button>
            </Row>
          ))}
          {c.note ? <p class="tm-setting-description">{c.note}</p> : null}
        </details>
      ))}
    </Group>
  );
}

function CustomPhrases({
  draft,
  saved,
  dirty,
  store,
  onEdit,
}: {
  draft: VoiceCommandPhrase[];
  saved: VoiceCommandPhrase[];
  dirty: boolean;
  store: SettingsStore;
  onEdit: (next: VoiceCommandPhrase[]) => void;
}) {
  const [error, setError] = useState<string | null>(null);
  const [saving, setSaving] = useState(false);
  const [focusLast, setFocusLast] = useState(false);
  const list = useRef<HTMLUListElement>(null);
  useEffect(() => {
    if (!focusLast) return;
    setFocusLast(false);
    list.current?.querySelector<HTMLInputElement>("li:last-child input")?.focus();
  }, [focusLast]);
  const edit = (i: number, patch: Partial<VoiceCommandPhrase>) => onEdit(draft.map((p, j) => (j === i ? { ...p, ...patch } : p)));
  const savePhrases = async () => {
    const checked = checkPhrases(draft);
    if (!checked.ok) return setError(checked.message);
    setSaving(true);
    const outcome = await store.saveInPlace("voice_command_phrases", checked.value);
    setSaving(false);
    if (!outcome.ok && outcome.message) {
      console.error("Could not save voice command phrases", outcome.message);
      setError(outcome.message);
    } else if (outcome.ok) {
      setError(null);
      onEdit(store.get().settings?.voice_command_phrases ?? checked.value);
    }
  };
  return (
    <Group title="Custom Phrases" description={draft.length ? "Use 2–12 words, different from built-in commands and your other phrases." : undefined}>
      {draft.length === 0 ? <EmptyNote title="No custom phrases yet" line="Built-in commands are ready to use. Add a phrase to make an action easier to remember." /> : null}
      <ul ref={list} class="tm-setting-list" aria-label="Custom phrases">
        {draft.map((p, i) => (
          <li key={i}>
            <input
              class="tm-input"
              aria-label={`Phrase ${i + 1}`}
              placeholder="Keep this reference"
              maxLength={PHRASE_MAX}
              value={p.phrase}
              onInput={(e) => edit(i, { phrase: (e.currentTarget as HTMLInputElement).value })}
            />
            <select aria-label={`Action ${i + 1}`} class="tm-select" value={p.action} onChange={(e) => edit(i, { action: (e.currentTarget as HTMLSelectElement).value as PhraseAction })}>
              {ACTION_LABELS.map(([action, label]) => (
                <option key={action} value={action}>
                  {label}
                </option>
              ))}
            </select>
            <RemoveButton name={`phrase ${i + 1}`} onClick={() => onEdit(draft.filter((_, j) => j !== i))} />
          </li>
        ))}
      </ul>
      <div class="tm-setting-entry">
        <Button
          size="sm"
          variant="outline"
          disabled={draft.length >= PHRASES_MAX}
          onClick={() => {
            onEdit([...draft, { phrase: "", action: "region" }]);
            setFocusLast(true);
          }}
        >
          Add phrase
        </Button>
        {dirty ? (
          <>
            <span class="tm-setting-description">Unsaved changes</span>
            <Button size="sm" variant="outline" disabled={saving} onClick={() => (setError(null), onEdit(saved))}>
              Discard changes
            </Button>
            <Button size="sm" disabled={saving} onClick={() => void savePhrases()}>
              {saving ? "Saving…" : "Save phrases"}
            </Button>
          </>
        ) : null}
      </div>
      {error ? <p role="alert" class="tm-setting-error">{error}</p> : null}
    </Group>
  );
}
