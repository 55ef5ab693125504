// The permissions panel's words: each row's name and line, its status text and button,
// and the panel's summary, in the settings form and the tour form.
import { platformConventions } from "../platform/conventions";
import { isGiven, type SetupPermissions } from "../records/setup";

export type PermissionRow = "screen" | "accessibility" | "keyboard_shortcuts" | "microphone";
export type PanelForm = "settings" | "tour";

export const PERMISSION_ROWS: { id: PermissionRow; name: string; settings: string; tour: string }[] = [
  {
    id: "screen",
    name: "Screen Recording",
    settings: "Capture screenshots, extract text, and sample colors when you ask.",
    tour: "Screenshots, text and colors, only when you ask.",
  },
  {
    id: "accessibility",
    name: "Accessibility",
    settings: "Read browser links and on-screen context, and scroll long captures automatically.",
    tour: "Links and context from apps, and scrolling long pages.",
  },
  {
    id: "keyboard_shortcuts",
    name: "Keyboard access",
    settings: `Recognize your shortcut across apps. ${platformConventions().shortcutAccess}`,
    tour: "Your push-to-talk shortcut works in every app.",
  },
  {
    id: "microphone",
    name: "Microphone",
    settings: "Speak capture and editing commands. Nothing is recorded during setup.",
    tour: "Optional, for voice. Nothing is recorded during setup.",
  },
];

// The state a row shows: for Accessibility, once granted, the event-posting state.
export function rowState(record: SetupPermissions, row: PermissionRow): string {
  if (row === "accessibility" && isGiven(record.accessibility)) return record.event_posting;
  return record[row];
}

export function statusText(state: string | null, form: PanelForm): string {
  const system = platformConventions().systemSettings;
  if (state === null) return "Checking access…";
  if (isGiven(state)) return "Allowed";
  if (state === "denied") return form === "tour" ? `Turned off. Allow it in ${system}.` : `Not allowed · enable in ${system}`;
  if (state === "unavailable") return "Unavailable on this platform";
  return "Not enabled yet";
}

export function buttonText(state: string | null, row: PermissionRow, requesting: boolean): string {
  if (requesting) return "Opening…";
  if (state !== null && isGiven(state)) return "Allowed";
  if (state === "denied" || row === "accessibility") return "Settings";
  return "Enable";
}

export function summary(record: SetupPermissions | null, form: PanelForm, askedStillMissing: boolean): string[] {
  const lines: string[] = [];
  const ready = record !== null && PERMISSION_ROWS.every((r) => rowState(record, r.id) === "granted");
  if (ready) lines.push(form === "tour" ? "Capture permissions are ready." : "Capture permissions are ready.");
  else
    lines.push(
      form === "settings"
        ? "Enable what you need. Screen access changes may require reopening Quorbit."
        : "Enable what you need. Screen access may need a relaunch.",
    );
  if (askedStillMissing)
    lines.push(`Enable Quorbit in the prompt or ${platformConventions().systemSettings}. We’ll update this automatically.`);
  return lines;
}
