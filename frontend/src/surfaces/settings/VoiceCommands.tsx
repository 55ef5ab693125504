// The voice commands in the Voice section: the test bench with its answer, the command
// reference, and the user's own command phrases.
import { useEffect, useRef, useState } from "preact/hooks";
import { errorMessage, isNative } from "../../ipc/bridge";
import type { PhraseAction, VoiceCommandPhrase } from "../../records/settings";
import { Group, Row } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { checkPhrases, PHRASE_MAX, PHRASES_MAX } from "./rules";
import type { SettingsStore } from "./store";
import { ACTION_LABELS, answerTitle, COMMAND_REFERENCE, confidenceLine, contextLine, EXAMPLES, modeLine, suggestionLine, targetMeaning, type VoiceCommandTest } from "./voiceCommand";
import { EmptyNote, RemoveButton } from "./VoiceWords";

// The test bench's state: the field, the latest answer (or its failure), and a counter
// that lets only the latest test's answer through.
export function useCommandBench(store: SettingsStore, phrases: VoiceCommandPhrase[]) {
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
      const result = await store.testVoiceCommand(text.trim(), phrases);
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

export function CommandBench({ bench, field, fill, unsaved, saving }: { bench: Bench; field: { current: HTMLInputElement | null }; fill: (p: string) => void; unsaved: boolean; saving: boolean }) {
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

export function CommandReference({ fill }: { fill: (p: string) => void }) {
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

export function CustomPhrases({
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
