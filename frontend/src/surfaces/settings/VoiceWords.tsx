// The personal vocabulary and the replacements of dictation, each saved in place.
import { useState } from "preact/hooks";
import type { Settings } from "../../records/settings";
import { Group } from "../../setup/rows";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { addReplacement, addTerm, REPLACEMENT_TEXT_MAX, REPLACEMENTS_MAX, SOURCE_MAX, TERM_MAX, VOCABULARY_MAX } from "./rules";
import type { SettingsStore } from "./store";

// A save of the vocabulary or the replacements: a refusal is logged and shown under the group.
async function saveList(store: SettingsStore, key: keyof Settings, value: unknown): Promise<string | null> {
  const outcome = await store.saveInPlace(key, value);
  if (outcome.ok || !outcome.message) return null;
  console.error("Could not save dictation settings", outcome.message);
  return outcome.message;
}

export function Vocabulary({ settings, store }: { settings: Settings; store: SettingsStore }) {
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

export function Replacements({ settings, store }: { settings: Settings; store: SettingsStore }) {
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

export const EmptyNote = ({ title, line }: { title: string; line: string }) => (
  <div class="tm-setting-empty">
    <p class="tm-setting-label">{title}</p>
    <p class="tm-setting-description">{line}</p>
  </div>
);

export const RemoveButton = ({ name, onClick }: { name: string; onClick: () => void }) => (
  <Button size="icon-xs" variant="ghost" aria-label={`Remove ${name}`} onClick={onClick}>
    <Icons.X size={14} aria-hidden="true" />
  </Button>
);
