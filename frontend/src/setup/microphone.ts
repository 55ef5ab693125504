// The rules of the microphone picker and its level test: the records the back end sends,
// the choice's options and description, and how the shown level follows the readings.
import { MicrophonesSchema, MicrophoneTestSchema, type Microphone, type MicrophoneTest } from "../records/records";

export { MicrophonesSchema, MicrophoneTestSchema, type Microphone, type MicrophoneTest };

export type PickerForm = "settings" | "tour";

export const POLL_MS = 80;
export const QUIET_AFTER_MS = 3000;
export const QUIET_PEAK = 0.35;
export const PEAK_SHOWN_ABOVE = 0.02;
export const TEST_SECONDS = 30;
export const NOT_CONNECTED = "__not_connected__";

// A louder reading shows at once; a quieter one decays the shown level towards it.
export const nextLevel = (shown: number, reading: number) => (reading > shown ? reading : 0.7 * shown + 0.3 * reading);

// The choice's options: the system default (value ""), each microphone, and "Not
// connected" for a saved microphone that is missing.
export function microphoneOptions(devices: readonly Microphone[], saved: string | null): [string, string][] {
  const options: [string, string][] = [["", "System default"]];
  for (const d of devices) options.push([d.id, d.name.trim() || "Unnamed microphone"]);
  if (saved !== null && !devices.some((d) => d.id === saved)) options.push([NOT_CONNECTED, "Not connected"]);
  return options;
}

export function pickerDescription(
  devices: readonly Microphone[] | null,
  saved: string | null,
  form: PickerForm,
  systemSettings: string,
): string {
  if (devices === null) return "Looking for microphones…";
  if (saved === null) return `Follows the input selected in ${systemSettings}.`;
  const device = devices.find((d) => d.id === saved);
  if (!device)
    return form === "tour"
      ? "The saved microphone isn’t connected. Using the system default."
      : "The saved microphone isn’t connected. Dictation uses the system default until it’s back.";
  return `Dictation always records from ${device.name.trim() || "Unnamed microphone"}.`;
}

export const quietHint = (systemSettings: string) =>
  `Your voice is quiet on this input. Move closer, or raise its input volume in ${systemSettings}.`;
export const TEST_ENDED = "The test ended after 30 seconds.";
export const LISTENING = "Listening. The test stops on its own after 30 seconds.";
