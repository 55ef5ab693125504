// The editor's voice takes: the shortcut (or the on-screen control) starts a take on the
// desktop's native recorder or the in-page web recorder, the pointer trail and a dragged
// target are recorded with it, and on release the recording is transcribed and handed to
// the request queue as an instruction with its context. At most one take runs; every
// asynchronous step re-checks that its take is still the current one.
import type { EditorBridge } from "./bridge";
import type { Rect } from "./model";
import type { RequestQueue, Sample, Transcript } from "./requests";
import { base64, encodeWav, hasSpeech as webHasSpeech, level as blockLevel, resample, WAV_RATE } from "./wav";

export const NO_SPEECH = "No speech detected. Try recording again.";
export const NO_WORDS = "No words were recognized. Try again.";
export const RECORDING_CANCELED = "Recording canceled.";
const MAX_TAKE_MS = 60_000;

export interface RecordingResult {
  wavBase64: string;
  duration: number;
  hasSpeech: boolean;
}

export interface Recorder {
  // Resolves with the page-clock time (ms) the recording really started.
  start(): Promise<number>;
  level(): number;
  stop(): Promise<RecordingResult | null>;
  cancel(): void;
}

// The desktop's recorder through the recording commands.
export function nativeRecorder(bridge: EditorBridge, requestId: string, now = () => Date.now()): Recorder {
  let current = 0;
  let timer: ReturnType<typeof setInterval> | null = null;
  let warned = false;
  const stopPolling = () => {
    if (timer) clearInterval(timer);
    timer = null;
  };
  const cancel = () => {
    stopPolling();
    bridge.invoke("cancel_recording", { requestId }).catch(() => {});
  };
  return {
    async start() {
      try {
        const started = await bridge.invoke<{ startedAtUnixMilliseconds: number }>("start_recording", { requestId });
        timer = setInterval(() => {
          bridge
            .invoke<number>("recording_level", { requestId })
            .then((l) => (current = typeof l === "number" ? l : 0))
            .catch((e) => {
              current = 0;
              if (!warned) console.warn("Could not read microphone level", e);
              warned = true;
            });
        }, 50);
        // The desktop's clock is the page's (both are the Unix epoch on this machine).
        return typeof started?.startedAtUnixMilliseconds === "number" ? started.startedAtUnixMilliseconds : now();
      } catch (e) {
        cancel();
        throw e;
      }
    },
    level: () => current,
    async stop() {
      stopPolling();
      try {
        return await bridge.invoke<RecordingResult | null>("stop_recording", { requestId });
      } catch (e) {
        cancel();
        throw e;
      }
    },
    cancel,
  };
}

// The in-page recorder: one channel read in blocks of 4,096 frames, at most 60 s, encoded
// as 16 kHz PCM16 WAV. The audio context is kept for the next take and closed 120 s after
// the last one.
let sharedContext: AudioContext | null = null;
let closeTimer: ReturnType<typeof setTimeout> | null = null;
let webBusy = false;

export function webRecorder(now = () => performance.now() + performance.timeOrigin): Recorder {
  let stream: MediaStream | null = null;
  let node: ScriptProcessorNode | null = null;
  let source: MediaStreamAudioSourceNode | null = null;
  const blocks: Float32Array[] = [];
  let frames = 0;
  let current = 0;
  let rate = 48_000;
  let startedAt = 0;
  const release = () => {
    node?.disconnect();
    source?.disconnect();
    stream?.getTracks().forEach((t) => t.stop());
    node = null;
    source = null;
    stream = null;
    webBusy = false;
    if (closeTimer) clearTimeout(closeTimer);
    closeTimer = setTimeout(() => {
      void sharedContext?.close();
      sharedContext = null;
    }, 120_000);
  };
  return {
    async start() {
      if (webBusy) throw new Error("The microphone is already recording.");
      if (!navigator.mediaDevices?.getUserMedia) throw new Error("Microphone capture is unavailable in this window.");
      webBusy = true;
      try {
        stream = await navigator.mediaDevices.getUserMedia({
          audio: { channelCount: 1, echoCancellation: true, noiseSuppression: true },
        });
      } catch {
        webBusy = false;
        throw new Error("Microphone capture is unavailable in this window.");
      }
      if (!webBusy) throw new Error("Microphone setup canceled.");
      sharedContext ??= new AudioContext();
      if (closeTimer) clearTimeout(closeTimer);
      await sharedContext.resume();
      rate = sharedContext.sampleRate;
      source = sharedContext.createMediaStreamSource(stream);
      node = sharedContext.createScriptProcessor(4096, 1, 1);
      const silent = sharedContext.createGain();
      silent.gain.value = 0;
      startedAt = now();
      node.onaudioprocess = (e) => {
        const block = new Float32Array(e.inputBuffer.getChannelData(0));
        current = blockLevel(block);
        if (frames >= rate * 60) return;
        blocks.push(block);
        frames += block.length;
      };
      source.connect(node);
      node.connect(silent);
      silent.connect(sharedContext.destination);
      return startedAt;
    },
    level: () => current,
    async stop() {
      const all = new Float32Array(Math.min(frames, rate * 60));
      let at = 0;
      for (const b of blocks) {
        const part = b.subarray(0, Math.min(b.length, all.length - at));
        all.set(part, at);
        at += part.length;
      }
      release();
      const samples = resample(all, rate);
      return {
        wavBase64: base64(encodeWav(samples)),
        duration: samples.length / WAV_RATE,
        hasSpeech: webHasSpeech(samples, WAV_RATE),
      };
    },
    cancel: release,
  };
}

export interface VoiceState {
  phase: "idle" | "opening" | "recording" | "transcribing";
  takeId: string | null;
  level: number;
  heard: string | null; // the last transcript
  error: string | null;
}

export interface VoiceDeps {
  bridge: EditorBridge;
  queue: RequestQueue;
  recorder(id: string): Recorder;
  // The trail recorded with the take: samples since the start and the dragged target.
  beginTrail(startedAt: number | null): void;
  takeTrail(): { samples: Sample[]; box: Rect | null };
  onChange(state: VoiceState): void;
}

export function createVoiceTakes(deps: VoiceDeps) {
  let state: VoiceState = { phase: "idle", takeId: null, level: 0, heard: null, error: null };
  let take: { id: string; recorder: Recorder; started: boolean; canceled: boolean; timer: ReturnType<typeof setTimeout> } | null = null;
  let meter: ReturnType<typeof setInterval> | null = null;
  const transcribing = new Set<string>();
  const set = (patch: Partial<VoiceState>) => {
    state = { ...state, ...patch };
    deps.onChange(state);
  };
  const endMeter = () => {
    if (meter) clearInterval(meter);
    meter = null;
  };
  const logFailure = (detail: string) =>
    deps.bridge.invoke("record_recording_failure", { detail }).catch((e) => console.warn("recording failure", e));

  async function start(id: string) {
    if (take) return;
    const recorder = deps.recorder(id);
    const current = { id, recorder, started: false, canceled: false, timer: setTimeout(() => void stop(id), MAX_TAKE_MS) };
    take = current;
    set({ phase: "opening", takeId: id, error: null, level: 0 });
    deps.beginTrail(null);
    try {
      const startedAt = await recorder.start();
      if (take !== current || current.canceled) return recorder.cancel();
      current.started = true;
      deps.beginTrail(startedAt);
      set({ phase: "recording" });
      meter = setInterval(() => set({ level: recorder.level() }), 50);
    } catch (e) {
      if (take !== current) return;
      clearTimeout(current.timer);
      take = null;
      const text = e instanceof Error ? e.message : String(e);
      set({ phase: "idle", takeId: null, error: text });
      void logFailure(text);
    }
  }

  async function stop(id?: string) {
    const current = take;
    if (!current || (id && current.id !== id)) return;
    take = null;
    clearTimeout(current.timer);
    endMeter();
    const trail = deps.takeTrail();
    if (!current.started) {
      current.canceled = true;
      current.recorder.cancel();
      set({ phase: "idle", takeId: null, level: 0 });
      return;
    }
    set({ phase: "transcribing", level: 0 });
    let result: RecordingResult | null;
    try {
      result = await current.recorder.stop();
    } catch (e) {
      const text = e instanceof Error ? e.message : String(e);
      set({ phase: "idle", takeId: null, error: text });
      void logFailure(text);
      return;
    }
    if (!result || !result.hasSpeech) {
      set({ phase: "idle", takeId: null, error: NO_SPEECH });
      return;
    }
    const turn = deps.queue.registerVoice(current.id);
    if (turn === null) return set({ phase: "idle", takeId: null });
    set({ phase: "idle", takeId: null });
    transcribing.add(current.id);
    try {
      const transcript = await deps.bridge.invoke<Transcript>("transcribe_audio", {
        requestId: current.id,
        wavBase64: result.wavBase64,
        turn,
      });
      if (!transcribing.has(current.id)) return;
      const text = transcript?.text?.trim() ?? "";
      if (!text) {
        deps.queue.fail(current.id, NO_WORDS);
        set({ error: NO_WORDS });
        void logFailure(NO_WORDS);
        return;
      }
      set({ heard: text, error: null });
      deps.queue.submitVoice(current.id, text, {
        samples: trail.samples,
        transcript,
        ...(trail.box ? { selection: trail.box } : {}),
      });
    } catch (e) {
      if (transcribing.has(current.id)) deps.queue.fail(current.id, e instanceof Error ? e.message : String(e));
    } finally {
      transcribing.delete(current.id);
    }
  }

  // Cancels the running take, or else the named (or newest) transcription.
  function cancel(id?: string) {
    if (take && (!id || take.id === id)) {
      take.canceled = true;
      clearTimeout(take.timer);
      take.recorder.cancel();
      take = null;
      endMeter();
      deps.takeTrail();
      set({ phase: "idle", takeId: null, level: 0, error: RECORDING_CANCELED });
      return true;
    }
    const target = id ?? [...transcribing].at(-1);
    if (!target || !transcribing.has(target)) return false;
    transcribing.delete(target);
    deps.queue.cancel(target);
    set({ error: RECORDING_CANCELED });
    return true;
  }

  return {
    get state() {
      return state;
    },
    start,
    stop,
    cancel,
    // Hiding the editor, another image, the crop tool, leaving the page.
    cancelAll() {
      let any = cancel();
      for (const id of [...transcribing]) any = cancel(id) || any;
      if (!any) return;
      set({ error: RECORDING_CANCELED });
    },
    clearHeard: () => set({ heard: null }),
    // A new typed instruction: the last take's error no longer stands over the status line.
    clearError() {
      if (state.error) set({ error: null });
    },
    get transcribing() {
      return transcribing.size;
    },
  };
}

export type VoiceTakes = ReturnType<typeof createVoiceTakes>;
