// The tour's state outside the page: the settings (read on opening and when the window
// gains focus, kept by "settings-changed", a later answer winning over an older one),
// the readiness of permissions and speech polled every 2 s while a slide shows it, and
// the finish, sent once at a time with its failure kept.
import { errorMessage } from "../../ipc/bridge";
import { parse } from "../../records/schema";
import { SettingsSchema, type Settings } from "../../records/settings";
import { SetupPermissionsSchema, SpeechStatusSchema } from "../../records/setup";
import { stateStore, withActions } from "../stores";
import type { TourBridge } from "./bridge";
import type { Readiness } from "./tour";

export const READINESS_MS = 2000;
export const SETTINGS_UNAVAILABLE = "Preferences unavailable. Default shortcuts are shown.";

export interface TourState {
  settings: Settings | null;
  settingsError: string | null;
  readiness: Readiness;
  finishing: boolean;
  failure: string | null;
}

export function createTourStore(bridge: TourBridge) {
  const store = stateStore<TourState>({
    settings: null,
    settingsError: null,
    readiness: { permissions: null, speech: null, error: null },
    finishing: false,
    failure: null,
  });
  let generation = 0;

  function load() {
    if (!bridge.native) return;
    const mine = ++generation;
    bridge.settings().then(
      (v) => {
        if (mine !== generation) return;
        store.set({ settings: parse(SettingsSchema, v, "settings"), settingsError: null });
      },
      () => mine === generation && store.set({ settingsError: SETTINGS_UNAVAILABLE }),
    );
  }

  function applyEvent(name: string, payload: unknown) {
    if (name !== "settings-changed") return;
    try {
      ++generation;
      store.set({ settings: parse(SettingsSchema, payload, "settings-changed") });
    } catch {
      console.error("Invalid settings-changed event");
    }
  }

  return withActions(store, {
    native: bridge.native,
    applyEvent,
    reload: load,
    start(): () => void {
      load();
      let off: (() => void) | null = null;
      if (bridge.native) bridge.onSettings((payload) => applyEvent("settings-changed", payload)).then((remove) => (off = remove), () => {});
      window.addEventListener("focus", load);
      return () => {
        off?.();
        window.removeEventListener("focus", load);
      };
    },
    async save(key: string, value: unknown): Promise<void> {
      ++generation;
      store.set({ settings: parse(SettingsSchema, await bridge.setSetting(key, value), "settings") });
    },
    // Polls the readiness while a slide shows it; answers the function that stops it.
    watchReadiness(): () => void {
      if (!bridge.native) return () => {};
      const read = () =>
        Promise.all([bridge.permissions(), bridge.speech()]).then(
          ([p, s]) =>
            store.set({ readiness: { permissions: parse(SetupPermissionsSchema, p, "permissions"), speech: parse(SpeechStatusSchema, s, "speech"), error: null } }),
          (e) => store.set({ readiness: { ...store.state.readiness, error: errorMessage(e) } }),
        );
      void read();
      const timer = setInterval(() => void read(), READINESS_MS);
      window.addEventListener("focus", read);
      return () => {
        clearInterval(timer);
        window.removeEventListener("focus", read);
      };
    },
    // "Finish setup": the back end opens the library and closes this window.
    async finish(): Promise<void> {
      if (store.state.finishing) return;
      store.set({ finishing: true, failure: null });
      try {
        await bridge.finish();
      } catch (e) {
        store.set({ failure: errorMessage(e) });
      } finally {
        store.set({ finishing: false });
      }
    },
  });
}

export type TourStore = ReturnType<typeof createTourStore>;
