// What the tour asks of the back end: the settings and their changes, one setting saved,
// the permissions and speech status for the readiness lines, and the finish.
import { invoke, isNative, listen } from "../../ipc/bridge";

export interface TourBridge {
  native: boolean;
  settings(): Promise<unknown>;
  setSetting(key: string, value: unknown): Promise<unknown>;
  permissions(): Promise<unknown>;
  speech(): Promise<unknown>;
  finish(): Promise<unknown>;
  // Registers for "settings-changed"; resolves to its remover.
  onSettings(handler: (payload: unknown) => void): Promise<() => void>;
}

export function createTourBridge(): TourBridge {
  return {
    native: isNative(),
    settings: () => invoke("get_settings"),
    setSetting: (key, value) => invoke("set_setting", { key, value }),
    permissions: () => invoke("get_setup_permissions"),
    speech: () => invoke("get_speech_status"),
    finish: () => invoke("finish_onboarding"),
    onSettings: (handler) => listen("settings-changed", ({ payload }) => handler(payload)),
  };
}
