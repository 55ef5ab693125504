// The speech model list's state outside the component: the catalogue read on opening,
// every 1.5 s while watched (a read still running skips the tick) and on
// "speech-models-changed", which outdates a pending read; one operation at a time, each
// success reading the catalogue again; and a download started to select its model when
// it finishes.
import { errorMessage, invoke, isNative, listenUntilDisposed } from "../ipc/bridge";
import { attempt, parse } from "../records/schema";
import { SpeechModelsSchema, type SpeechModel, type SpeechModels } from "../records/setup";
import { stateStore, withActions } from "../surfaces/stores";
import { finishedForSelection, READ_EVERY_MS, type SpeechAction } from "./speech";

const COMMANDS: Record<Exclude<SpeechAction, "use">, string> = {
  cancel: "cancel_speech_download",
  download: "download_speech_model",
  retry_download: "download_speech_model",
  retry_startup: "retry_speech_startup",
  delete: "delete_speech_model",
};

export interface SpeechBridge {
  native: boolean;
  models(): Promise<unknown>;
  command(action: Exclude<SpeechAction, "use">, model: string): Promise<unknown>;
  // Registers for "speech-models-changed"; returns its remover at once.
  onChanged(handler: (payload: unknown) => void): () => void;
}

export function createSpeechBridge(): SpeechBridge {
  return {
    native: isNative(),
    models: () => invoke("get_speech_models"),
    command: (action, model) => invoke(COMMANDS[action], { model }),
    onChanged: (handler) => listenUntilDisposed("speech-models-changed", handler),
  };
}

export interface SpeechState {
  catalogue: SpeechModels | null;
  readError: string | null;
  busy: boolean;
  error: string | null;
}

export function createSpeechStore(bridge: SpeechBridge) {
  const store = stateStore<SpeechState>({ catalogue: null, readError: null, busy: false, error: null });
  let latest = 0;
  let reading = false;
  let pending: { model: string; selectedWhenStarted: string } | null = null;

  async function read() {
    if (!bridge.native || reading) return;
    reading = true;
    const request = ++latest;
    try {
      const next = parse(SpeechModelsSchema, await bridge.models(), "get_speech_models");
      if (request === latest) store.set({ catalogue: next, readError: null });
    } catch (e) {
      if (request === latest) store.set({ readError: errorMessage(e) });
    } finally {
      reading = false;
    }
  }

  return withActions(store, {
    native: bridge.native,
    read,
    start(): () => void {
      if (!bridge.native) return () => {};
      return bridge.onChanged((payload) => {
        const next = attempt(SpeechModelsSchema, payload);
        if (!next) return console.error("Invalid speech-models-changed event");
        ++latest; // the event outdates a read still running
        store.set({ catalogue: next.value });
      });
    },
    // Reads the catalogue now and every 1.5 s; answers the function that stops it.
    watch(): () => void {
      void read();
      const timer = setInterval(() => void read(), READ_EVERY_MS);
      return () => clearInterval(timer);
    },
    // The model a finished download was started for, once, when the selection is still
    // the one it started from.
    finishedDownload(): string | null {
      const catalogue = store.state.catalogue;
      if (!catalogue || !pending) return null;
      if (catalogue.selected_model !== pending.selectedWhenStarted) pending = null;
      else if (finishedForSelection(pending, catalogue)) {
        const model = pending.model;
        pending = null;
        return model;
      }
      return null;
    },
    async run(m: SpeechModel, action: SpeechAction, selected: string, onSelect: (id: string) => Promise<unknown>) {
      if (store.state.busy) return;
      store.set({ busy: true, error: null });
      try {
        if (action === "use") await onSelect(m.id);
        else {
          if ((action === "download" || action === "retry_download") && m.id !== selected) pending = { model: m.id, selectedWhenStarted: selected };
          if (action === "cancel" && pending?.model === m.id) pending = null;
          await bridge.command(action, m.id);
        }
        await read();
      } catch (e) {
        if (pending?.model === m.id) pending = null;
        store.set({ error: errorMessage(e) });
      } finally {
        store.set({ busy: false });
      }
    },
  });
}
