// The editor's assistant: the request queue, the voice takes and the pointer trail of one
// editor store, wired to the desktop (speech status, the voice shortcut, the model
// server's state) and kept as one small observable state for the page.
import type { EditorStore } from "./store";
import type { Shot } from "./model";
import { readStyles } from "./styles";
import { activityText, createRequestQueue, isActive, type EditorRequest, type RequestQueue, type Snapshot } from "./requests";
import { createTrail, type Trail } from "./trail";
import { createVoiceTakes, nativeRecorder, webRecorder, type VoiceState, type VoiceTakes } from "./voice";

export interface SpeechStatus {
  ready?: boolean;
  installed?: boolean;
  downloading?: boolean;
  error?: string | null;
  capture_backend?: string;
}

export interface AssistantState {
  requests: readonly EditorRequest[];
  voice: VoiceState;
  speech: SpeechStatus | null;
  shortcut: string | null;
  chip: { text: string; title: string } | null;
}

// The PNG of what the page shows, kept per image.
const encoded = new WeakMap<object, string>();
function imageUrl(shot: Shot): string | null {
  const key = shot.image as unknown as object;
  const known = encoded.get(key);
  if (known) return known;
  try {
    const canvas = document.createElement("canvas");
    canvas.width = shot.pixelSize.width;
    canvas.height = shot.pixelSize.height;
    canvas.getContext("2d")!.drawImage(shot.image, 0, 0);
    const url = canvas.toDataURL("image/png");
    if (!url.startsWith("data:image/png")) return null;
    encoded.set(key, url);
    return url;
  } catch {
    return null;
  }
}

// The model chip's text and title from the settings, the server's state and the model list.
export function modelChip(visionModel: string | null, server: unknown, models: unknown): AssistantState["chip"] {
  if (!visionModel?.startsWith("local/")) return null;
  const s = server as { state?: { state?: string; detail?: string }; model?: string | null } | null;
  if (!s || typeof s !== "object" || !s.state) return { text: "Gemma status unavailable", title: "Model status could not be read. You can still edit the screenshot." };
  const state = s.state.state;
  if (state === "starting") return { text: "Gemma getting ready…", title: "Loading the local editing model. You can keep editing or submit an instruction." };
  if (state === "ready" && s.model === visionModel) return { text: "Gemma ready", title: "The local editing model is loaded and ready." };
  if (state === "failed") return { text: "Gemma unavailable", title: s.state.detail ?? "" };
  const list = (models as { local_models?: { model?: string; state?: { state?: string } }[] } | null)?.local_models ?? [];
  const entry = list.find((m) => m.model === visionModel);
  if (entry && entry.state?.state !== "ready") return { text: "Gemma needs download", title: "Download Gemma in Settings to use local AI editing." };
  return { text: "Gemma idle", title: "The local editing model is unloaded. Your next AI request will load it." };
}

export function createAssistant(store: EditorStore) {
  const bridge = store.bridge;
  const listeners = new Set<(s: AssistantState) => void>();
  let state: AssistantState = { requests: [], voice: { phase: "idle", takeId: null, level: 0, heard: null, error: null }, speech: null, shortcut: null, chip: null };
  const set = (patch: Partial<AssistantState>) => {
    state = { ...state, ...patch };
    listeners.forEach((l) => l(state));
  };
  const storage = (() => {
    try {
      return window.localStorage;
    } catch {
      return null;
    }
  })();

  const snapshot = (): Snapshot | null => {
    const s = store.state;
    const shot = s.document.shot;
    if (!shot) return null;
    const url = imageUrl(shot);
    if (!url) throw new Error("The screenshot could not be prepared.");
    const p = shot.provenance;
    return {
      document: s.document,
      selectedId: s.selectedId,
      target: s.selection?.rect ?? null,
      imageUrl: url,
      capture: p && !p.framed ? { id: p.captureId, rect: p.sourceRect } : null,
    };
  };

  const queue: RequestQueue = createRequestQueue({
    bridge,
    snapshot,
    current: () => store.state.document,
    styles: () => readStyles(storage),
    commit: (annotations) => store.commit({ ...store.state.document, annotations }),
    appear: (ids) => store.appear(ids),
    undo: () => store.undo(),
    redo: () => store.redo(),
    crop: (target) => store.cropTo(target),
    endInteraction: () => store.cancelInteraction(),
    onChange: (requests) => set({ requests }),
  });
  const trail: Trail = createTrail();
  const usesNative = () => (state.speech?.capture_backend ? state.speech.capture_backend === "native" : false);
  const voice: VoiceTakes = createVoiceTakes({
    bridge,
    queue,
    recorder: (id) => (usesNative() ? nativeRecorder(bridge, id) : webRecorder()),
    beginTrail: (at) => trail.begin(at),
    takeTrail: () => {
      const taken = trail.take();
      if (taken.box) store.setTarget(taken.box);
      return taken;
    },
    onChange: (v) => set({ voice: v }),
  });

  const usable = () => {
    const s = store.state;
    return !!state.speech?.ready && !!s.document.shot && !s.interaction && !s.mode;
  };
  let ready: boolean | null = null;
  let chain = Promise.resolve();
  const tellReady = () => {
    const now = usable();
    if (now === ready || !bridge.isNative) return;
    ready = now;
    chain = chain.then(() => bridge.invoke("set_editor_voice_ready", { ready: now }).then(() => undefined, (e) => console.warn("voice ready", e)));
  };

  async function refreshChip() {
    if (!bridge.isNative) return;
    try {
      const settings = await bridge.invoke<{ vision_model?: string; voice_capture_hot_key?: string }>("get_settings");
      set({ shortcut: settings?.voice_capture_hot_key ?? null });
      const model = settings?.vision_model ?? null;
      const server = await bridge.invoke("server_status").catch(() => null);
      const models = await bridge.invoke("list_models").catch(() => null);
      set({ chip: modelChip(model, server, models) });
    } catch {
      set({ chip: modelChip("local/", null, null) });
    }
  }

  return {
    queue,
    voice,
    trail,
    get state() {
      return state;
    },
    subscribe(l: (s: AssistantState) => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
    // A typed instruction; false when it is empty.
    ask(instruction: string): boolean {
      if (!queue.enqueue(instruction)) return false;
      voice.clearError();
      return true;
    },
    activity: () => activityText(state.requests),
    active: () => state.requests.filter((r) => isActive(r.status)).length,
    usable,
    // Connects to the desktop; resolves to the disconnect.
    async connect(): Promise<() => void> {
      // Another image cancels every request and take; the crop tool cancels the take.
      let opened = store.state.opened;
      let mode = store.state.mode;
      const offStore = store.subscribe((s) => {
        if (s.opened !== opened) {
          opened = s.opened;
          voice.cancelAll();
          queue.cancelAll();
          voice.clearHeard();
        }
        if (s.mode !== mode) {
          mode = s.mode;
          if (mode === "crop") voice.cancelAll();
        }
        tellReady();
      });
      if (!bridge.isNative) return offStore;
      const offs: (() => void)[] = [offStore];
      const speech = (s: unknown) => {
        set({ speech: s as SpeechStatus });
        tellReady();
      };
      try {
        offs.push(await bridge.onWindowEvent("speech-status-changed", speech));
        offs.push(await bridge.onWindowEvent("settings-changed", () => void refreshChip()));
        offs.push(await bridge.onWindowEvent("server-status-changed", () => void refreshChip()));
        offs.push(await bridge.onWindowEvent("model-download-progress", () => void refreshChip()));
        offs.push(await bridge.onWindowEvent("editor-hidden", () => voice.cancelAll()));
        offs.push(await bridge.onWindowEvent("activity-cancel-request", (id) => typeof id === "string" && queue.cancel(id)));
        offs.push(
          await bridge.onWindowEvent("editor-voice-shortcut", (p) => {
            const { id, phase } = (p ?? {}) as { id?: string; phase?: string };
            if (!id) return;
            if (phase === "start" && usable()) void voice.start(id);
            else if (phase === "stop") void voice.stop(id);
            else if (phase === "cancel") voice.cancel(id);
          }),
        );
      } catch (e) {
        console.warn("assistant events", e);
      }
      speech(await bridge.invoke("get_speech_status").catch(() => null));
      void refreshChip();
      const onFocus = () => void refreshChip();
      const onBlur = () => void voice.stop();
      window.addEventListener("focus", onFocus);
      window.addEventListener("blur", onBlur);
      offs.push(() => {
        window.removeEventListener("focus", onFocus);
        window.removeEventListener("blur", onBlur);
      });
      return () => {
        offs.forEach((off) => off());
        voice.cancelAll();
        queue.dispose();
        if (bridge.isNative) void bridge.invoke("set_editor_voice_ready", { ready: false }).catch(() => {});
      };
    },
    refreshChip,
    // "Set up speech" or "Retry startup".
    async setUpSpeech() {
      if (!bridge.isNative) return;
      try {
        if (state.speech?.installed) {
          await bridge.invoke("retry_speech_startup");
          set({ speech: await bridge.invoke<SpeechStatus>("get_speech_status") });
        } else {
          set({ speech: await bridge.invoke<SpeechStatus>("download_speech_model") });
        }
      } catch (e) {
        set({ voice: { ...state.voice, error: e instanceof Error ? e.message : String(e) } });
      }
      tellReady();
    },
    async toggleActivity() {
      if (bridge.isNative) await bridge.invoke("toggle_activity").catch((e) => console.warn("activity", e));
    },
  };
}

export type Assistant = ReturnType<typeof createAssistant>;
