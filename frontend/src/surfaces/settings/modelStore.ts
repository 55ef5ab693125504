// The settings page's model list ("list_models"): the thinking models and the local
// models with their download statuses. The list is loaded on opening and when the window
// gains focus; "model-download-progress" replaces its model's status as it comes, and a
// status that arrives while a reload runs wins over the reloaded one. One model
// operation runs at a time; its returned status replaces the model's entry.
import { errorMessage, invoke, isNative, listenUntilDisposed } from "../../ipc/bridge";
import { LocalModelStatusSchema, ModelCatalogueSchema, type LocalModelStatus, type ModelCatalogue } from "../../records/records";
import { attempt, parse } from "../../records/schema";

export interface ModelListState {
  catalogue: ModelCatalogue | null;
  busy: boolean; // a model operation runs
}

export type ModelCommand = "start_download" | "cancel_download" | "delete_model";

export function createModelStore(onError: (message: string) => void, native: boolean = isNative()) {
  const listeners = new Set<() => void>();
  let state: ModelListState = { catalogue: null, busy: false };
  let generation = 0;
  let arrived = new Map<string, LocalModelStatus>(); // statuses received while a load runs
  const set = (patch: Partial<ModelListState>) => {
    state = { ...state, ...patch };
    listeners.forEach((l) => l());
  };
  const replace = (status: LocalModelStatus) => {
    if (!state.catalogue) return;
    const known = state.catalogue.local_models.some((s) => s.model === status.model);
    const local_models = known
      ? state.catalogue.local_models.map((s) => (s.model === status.model ? status : s))
      : [...state.catalogue.local_models, status];
    set({ catalogue: { ...state.catalogue, local_models } });
  };
  const fail = (error: unknown) => {
    const message = errorMessage(error);
    console.error("Model operation failed", message);
    onError(message);
  };

  async function load() {
    if (!native) return;
    const mine = ++generation;
    arrived = new Map();
    try {
      const loaded = parse(ModelCatalogueSchema, await invoke("list_models"), "list_models");
      if (mine !== generation) return;
      const local_models = loaded.local_models.map((s) => arrived.get(s.model) ?? s);
      set({ catalogue: { ...loaded, local_models } });
    } catch (error) {
      if (mine === generation) fail(error);
    }
  }

  async function operate(command: ModelCommand, model: string) {
    if (state.busy) return;
    set({ busy: true });
    try {
      replace(parse(LocalModelStatusSchema, await invoke(command, { model }), command));
    } catch (error) {
      fail(error);
    } finally {
      set({ busy: false });
    }
  }

  function applyEvent(event: string, payload: unknown) {
    if (event !== "model-download-progress") return;
    const status = attempt(LocalModelStatusSchema, payload);
    if (!status) return console.error("Invalid model-download-progress event");
    arrived.set(status.value.model, status.value);
    replace(status.value);
  }

  function start(): () => void {
    if (!native) return () => {};
    const off = listenUntilDisposed("model-download-progress", (payload) => applyEvent("model-download-progress", payload));
    const onFocus = () => void load();
    window.addEventListener("focus", onFocus);
    void load();
    return () => {
      off();
      window.removeEventListener("focus", onFocus);
    };
  }

  return {
    get: () => state,
    subscribe(listener: () => void) {
      listeners.add(listener);
      return () => listeners.delete(listener);
    },
    start,
    load,
    operate,
    applyEvent,
  };
}
export type ModelStore = ReturnType<typeof createModelStore>;

const megabytes = (bytes: number) => Math.round(bytes / 1_000_000);

// A local model's status line.
export function localStatusText(status: LocalModelStatus | undefined): string {
  const state = status?.state;
  switch (state?.state) {
    case "downloading":
      return `${Math.round(state.fraction * 100)}% · ${megabytes(state.bytes)} / ${megabytes(state.total)} MB`;
    case "verifying":
      return "Verifying download…";
    case "ready":
      return "Ready to use";
    case "failed":
      return state.message;
    default:
      return status && status.partial_bytes > 0 ? `${megabytes(status.partial_bytes)} MB downloaded · paused` : "Not downloaded";
  }
}

// A local model's button: its label and the command it runs.
export function localAction(status: LocalModelStatus | undefined): [string, ModelCommand] {
  const state = status?.state.state;
  if (state === "downloading" || state === "verifying") return ["Cancel", "cancel_download"];
  if (state === "ready") return ["Delete model", "delete_model"];
  return status && status.partial_bytes > 0 ? ["Resume", "start_download"] : ["Download", "start_download"];
}
