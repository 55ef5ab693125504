// The clipboard history's records, checked on arrival (camelCase keys): entries, a page
// of them, one entry's detail, the outcomes of paste and save, the change event and the
// application picked for the excluded list.
import { bool, list, nullable, num, oneOf, record, text, withDefault, type Infer } from "./schema";

export const CLIPBOARD_KINDS = ["text", "link", "file", "image"] as const;

export const ClipboardEntrySchema = record({
  id: text(),
  kind: oneOf(CLIPBOARD_KINDS),
  facets: withDefault(list(text()), []),
  preview: text(),
  sourceAppName: nullable(text()),
  sourceBundleId: nullable(text()),
  agentSession: nullable(text()),
  copiedAt: num(),
  isPinned: bool(),
  isSecret: bool(),
  color: nullable(text()),
  thumbnailPath: nullable(text()),
  byteCount: num(),
  fileCount: nullable(num()),
});

export const ClipboardPageSchema = record({ entries: list(ClipboardEntrySchema), total: num(), revision: num() });

export const ClipboardDetailSchema = record({
  id: text(),
  text: nullable(text()),
  omittedCharacters: withDefault(num(), 0),
  imagePath: nullable(text()),
  filePaths: nullable(list(text())),
  width: nullable(num()),
  height: nullable(num()),
});

export const PasteOutcomeSchema = record({
  outcome: oneOf(["pasted", "copied", "needsAccessibility", "needsReveal", "failed"] as const),
  message: nullable(text()),
});

export const SaveOutcomeSchema = record({ ok: bool(), message: nullable(text()) });

export const ClipboardChangeSchema = record({ revision: num() });

export const PickedApplicationSchema = nullable(record({ bundleId: text({ min: 1 }), name: text() }));

export type ClipboardEntry = Infer<typeof ClipboardEntrySchema>;
export type ClipboardKind = ClipboardEntry["kind"];
export type ClipboardPage = Infer<typeof ClipboardPageSchema>;
export type ClipboardDetail = Infer<typeof ClipboardDetailSchema>;
export type PasteOutcome = Infer<typeof PasteOutcomeSchema>;
export type SaveOutcome = Infer<typeof SaveOutcomeSchema>;
export type PickedApplication = Infer<typeof PickedApplicationSchema>;
