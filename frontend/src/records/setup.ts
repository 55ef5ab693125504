// The records the settings, onboarding and activity pages receive: setup permissions,
// the break reminders' status, the update status, the speech models and the speech
// status, unavailable shortcuts, the screenshot folder and the screenshots found in it,
// and the activity snapshot. Each is checked before use; a record that does not fit is
// refused whole.
import { bool, int, list, nullable, num, oneOf, optional, record, text, withDefault, type Infer, type Schema } from "./schema";
import { BindingSchema } from "./settings";

const PERMISSION_STATES = ["granted", "not_granted", "undetermined", "denied", "unavailable", "not_required"] as const;
const MICROPHONE_STATES = ["granted", "not_granted", "undetermined", "denied", "unavailable"] as const;

export const SetupPermissionsSchema = record({
  screen: oneOf(PERMISSION_STATES),
  accessibility: oneOf(PERMISSION_STATES),
  keyboard_shortcuts: oneOf(PERMISSION_STATES),
  event_posting: oneOf(PERMISSION_STATES),
  microphone: oneOf(MICROPHONE_STATES),
});
export type SetupPermissions = Infer<typeof SetupPermissionsSchema>;
export type PermissionState = SetupPermissions["screen"];
export const isGiven = (state: string | undefined) => state === "granted" || state === "not_required";

export const BreakStatusSchema = record({ supported: bool(), status: text(), paused: bool() });
export type BreakStatus = Infer<typeof BreakStatusSchema>;

export const UpdateStatusSchema = record({
  available: bool(),
  canCheck: bool(),
  automaticallyChecks: bool(),
  automaticallyDownloads: bool(),
  reason: nullable(text()),
  notice: record({ version: nullable(text()), ready: bool() }),
});
export type UpdateStatus = Infer<typeof UpdateStatusSchema>;

// ---- speech --------------------------------------------------------------------------

const SPEECH_IDS = ["whisper-base.en", "cohere-q4"] as const;

export const SpeechModelsSchema = record({
  selected_model: oneOf(SPEECH_IDS),
  models: list(
    record({
      id: oneOf(SPEECH_IDS),
      display_name: text(),
      expected_bytes: num({ min: 0 }),
      backend_available: bool(),
      installed: bool(),
      ready: bool(),
      downloading: bool(),
      verifying: withDefault(bool(), false),
      fraction: withDefault(num({ min: 0, max: 1 }), 0),
      runtime_state: text(),
      error: nullable(text()),
      model_state: text(),
      error_kind: withDefault(nullable(text()), null),
    }),
  ),
});
export type SpeechModels = Infer<typeof SpeechModelsSchema>;
export type SpeechModel = SpeechModels["models"][number];
export const SpeechStatusSchema = record({
  ready: bool(),
  downloading: bool(),
  error: nullable(text()),
  installed: optional(bool()),
  runtime_state: optional(text()),
  backend_available: optional(bool()),
  model_state: optional(oneOf(["installed", "missing", "invalid"] as const)),
});
export type SpeechStatus = Infer<typeof SpeechStatusSchema>;

// ---- shortcuts and the screenshot folder ---------------------------------------------

export const ShortcutProblemSchema = record({
  action: text(),
  binding: BindingSchema,
  message: text(),
  help: nullable(text()),
});
export const ShortcutProblemsSchema = list(ShortcutProblemSchema);
export type ShortcutProblem = Infer<typeof ShortcutProblemSchema>;

export const ScreenshotFolderSchema = nullable(record({ path: text(), is_custom: bool(), is_protected: bool() }));
export const HomeFolderSchema = text();
export const FoundScreenshotsSchema = record({ paths: list(text()), already_imported: int({ min: 0 }) });

// ---- activity ------------------------------------------------------------------------

const nullableOptional = <T>(schema: Schema<T>) => optional(nullable(schema));

export const ActivityEntrySchema = record({
  id: text(),
  kind: oneOf(["voice", "ai", "local"] as const),
  instruction: text(),
  status: oneOf(["running", "completed", "failed", "canceled"] as const),
  timestamp: num(),
  finished_at: nullableOptional(num()),
  detail: nullableOptional(text()),
  turn: nullableOptional(int()),
  owner: nullableOptional(text()),
  request_id: nullableOptional(text()),
  details: list(record({ label: text(), value: text() })),
});
export const LiveRequestSchema = record({
  owner: text(),
  id: text(),
  turn: int({ min: 1 }),
  instruction: text(),
  status: oneOf(["transcribing", "queued", "running", "completed", "failed", "canceled"] as const),
  detail: nullableOptional(text()),
});
export const ActivitySnapshotSchema = record({
  entries: list(ActivityEntrySchema),
  usage: record({
    requests: num({ min: 0 }),
    free_turns: num({ min: 0 }),
    input_tokens: num({ min: 0 }),
    output_tokens: num({ min: 0 }),
    known_cost_usd: num({ min: 0 }),
    unpriced_models: list(text()),
  }),
  requests: withDefault(list(LiveRequestSchema), []),
});
export type ActivitySnapshot = Infer<typeof ActivitySnapshotSchema>;
export type ActivityEntry = ActivitySnapshot["entries"][number];
export type LiveRequest = ActivitySnapshot["requests"][number];
