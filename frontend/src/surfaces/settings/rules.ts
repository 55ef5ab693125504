// The rules the settings page applies to the user's own input before anything is sent:
// application lists, vocabulary, replacements and custom command phrases.
// Each refusal is the sentence the page shows; several broken rules are joined into one.
import type { Replacement, VoiceCommandPhrase } from "../../records/settings";
import { PHRASE_ACTIONS } from "../../records/settings";

// An application list after adding a chosen bundle identifier: trimmed and in lower case,
// added once, the list kept sorted. An empty identifier or one already listed gives null
// (nothing to save).
export function withApplication(list: readonly string[], chosen: string): string[] | null {
  const id = chosen.trim().toLowerCase();
  if (!id || list.includes(id)) return null;
  return [...list, id].sort();
}

const collapse = (text: string) => text.trim().replace(/\s+/g, " ");
const length = (text: string) => [...text].length;
const sameText = (a: string, b: string) => a.toLocaleLowerCase() === b.toLocaleLowerCase();

export const VOCABULARY_MAX = 90;
export const TERM_MAX = 50;
export const REPLACEMENTS_MAX = 100;
export const SOURCE_MAX = 120;
export const REPLACEMENT_TEXT_MAX = 500;
export const PHRASES_MAX = 64;
export const PHRASE_MAX = 120;

export type Outcome<T> = { ok: true; value: T } | { ok: false; message: string };
const refused = (messages: string[]): { ok: false; message: string } => ({ ok: false, message: messages.join(" ") });

function vocabularyProblems(terms: readonly string[]): string[] {
  const problems = new Set<string>();
  if (terms.length > VOCABULARY_MAX) problems.add("Use at most 90 terms.");
  for (const term of terms) {
    const t = term.trim();
    if (length(t) < 1) problems.add("Enter a word or name.");
    if (length(t) > TERM_MAX) problems.add("Keep terms under 50 characters.");
  }
  return [...problems];
}

// The vocabulary with a new term: white space collapsed, refused when it is already
// listed (ignoring case) or breaks a rule.
export function addTerm(terms: readonly string[], typed: string): Outcome<string[]> {
  const term = collapse(typed);
  if (term && terms.some((t) => sameText(t, term))) return refused(["That word is already in your vocabulary."]);
  const next = [...terms, term];
  const problems = vocabularyProblems(next);
  return problems.length ? refused(problems) : { ok: true, value: next };
}

function replacementProblems(list: readonly Replacement[]): string[] {
  const problems = new Set<string>();
  if (list.length > REPLACEMENTS_MAX) problems.add("Use at most 100 replacements.");
  for (const r of list) {
    if (length(r.source.trim()) < 1) problems.add("Enter the words to listen for.");
    if (length(r.source.trim()) > SOURCE_MAX) problems.add("Keep the words to listen for under 120 characters.");
    if (length(r.replacement.trim()) < 1) problems.add("Enter what to type instead.");
    if (length(r.replacement.trim()) > REPLACEMENT_TEXT_MAX) problems.add("Keep replacements under 500 characters.");
  }
  return [...problems];
}

// The replacements with a new entry under a fresh id: the spoken words collapsed, the
// typed text trimmed; refused when the words are already listed (ignoring case).
export function addReplacement(
  list: readonly Replacement[],
  said: string,
  typed: string,
  newId: () => string = () => crypto.randomUUID(),
): Outcome<Replacement[]> {
  const source = collapse(said);
  if (source && list.some((r) => sameText(r.source, source))) return refused(["A replacement for those words already exists."]);
  const next = [...list, { id: newId(), source, replacement: typed.trim() }];
  const problems = replacementProblems(next);
  return problems.length ? refused(problems) : { ok: true, value: next };
}

// The edited custom phrases as they are saved: each phrase trimmed; refused with every
// broken rule's sentence.
export function checkPhrases(list: readonly VoiceCommandPhrase[]): Outcome<VoiceCommandPhrase[]> {
  const problems = new Set<string>();
  if (list.length > PHRASES_MAX) problems.add("Use at most 64 custom phrases.");
  const next = list.map((p) => ({ phrase: p.phrase.trim(), action: p.action }));
  for (const p of next) {
    if (length(p.phrase) < 1) problems.add("Enter a command phrase.");
    if (length(p.phrase) > PHRASE_MAX) problems.add("Keep phrases under 120 characters.");
    if (!PHRASE_ACTIONS.includes(p.action)) problems.add("Choose an action for each phrase.");
  }
  return problems.size ? refused([...problems]) : { ok: true, value: next };
}

export const samePhrases = (a: readonly VoiceCommandPhrase[], b: readonly VoiceCommandPhrase[]) =>
  a.length === b.length && a.every((p, i) => p.phrase === b[i].phrase && p.action === b[i].action);
