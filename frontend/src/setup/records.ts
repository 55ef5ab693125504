// The records the settings, onboarding and activity pages receive: setup permissions,
// the break reminders' status, the update status and the activity snapshot. Each is
// checked before use; a record that does not fit is refused whole.
import { bool, int, list, nullable, num, oneOf, optional, record, text, withDefault, type Infer, type Schema } from "../records/schema";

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

export const AppInfoSchema = record({ version: text(), default_save_directory: nullable(text()) });
export type AppInfo = Infer<typeof AppInfoSchema>;

export const PreviewDisplaysSchema = list(record({ id: text(), name: text(), isPrimary: bool() }));
export type PreviewDisplay = Infer<typeof PreviewDisplaysSchema>[number];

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
