// Voice takes over a scripted recorder and bridge: the transcript becomes a request with
// its trail, a silent take makes no request, a cancelled transcription cancels its request,
// and a take released before the microphone opened is cancelled.
import { describe, expect, it, vi } from "vitest";
import type { EditorBridge } from "./bridge";
import { createRequestQueue } from "./requests";
import { createVoiceTakes, NO_SPEECH, type Recorder, type RecordingResult, type VoiceState } from "./voice";

function setup(result: RecordingResult | null, transcribe: (args: Record<string, unknown>) => unknown) {
  const calls: [string, Record<string, unknown>][] = [];
  const bridge = {
    isNative: true,
    invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      if (command === "transcribe_audio") return transcribe(args);
      if (command === "plan_annotations") return new Promise(() => {});
      return null;
    }),
  } as unknown as EditorBridge;
  const queue = createRequestQueue({
    bridge,
    snapshot: () => null,
    current: () => ({ shot: null, annotations: [] }),
    styles: () => ({}),
    commit: () => {},
    appear: () => {},
    undo: () => {},
    redo: () => {},
    crop: () => {},
    endInteraction: () => {},
  });
  let opened!: (at: number) => void;
  const recorder: Recorder = {
    start: () => new Promise((r) => (opened = r)),
    level: () => 0.5,
    stop: async () => result,
    cancel: vi.fn(),
  };
  let voice: VoiceState | null = null;
  const takes = createVoiceTakes({
    bridge,
    queue,
    recorder: () => recorder,
    beginTrail: () => {},
    takeTrail: () => ({ samples: [{ x: 5, y: 6, time: 0.1 }], box: { x: 1, y: 2, width: 30, height: 40 } }),
    onChange: (v) => (voice = v),
  });
  return { takes, queue, calls, recorder, open: (at = 0) => opened(at), voice: () => voice! };
}

const speech: RecordingResult = { wavBase64: "UklGRg==", duration: 1, hasSpeech: true };
const tick = () => new Promise((r) => setTimeout(r, 0));

describe("voice takes", () => {
  it("hands the transcript to the queue with the trail and shows what was heard", async () => {
    const t = setup(speech, () => ({ text: "circle the save button", words: [{ word: "circle", start: 0, end: 0.4 }] }));
    void t.takes.start("take-1");
    t.open();
    await tick();
    expect(t.voice().phase).toBe("recording");
    await t.takes.stop("take-1");
    expect(t.voice().heard).toBe("circle the save button");
    const request = t.queue.requests[0];
    expect(request.id).toBe("take-1");
    expect(request.instruction).toBe("circle the save button");
    expect(request.context?.selection).toEqual({ x: 1, y: 2, width: 30, height: 40 });
    expect(t.calls.find(([c]) => c === "transcribe_audio")?.[1]).toEqual({ requestId: "take-1", wavBase64: speech.wavBase64, turn: 1 });
  });

  it("makes no request for a silent take", async () => {
    const t = setup({ ...speech, hasSpeech: false }, () => ({ text: "x", words: [] }));
    void t.takes.start("take-1");
    t.open();
    await tick();
    await t.takes.stop("take-1");
    expect(t.voice().error).toBe(NO_SPEECH);
    expect(t.queue.requests).toHaveLength(0);
    expect(t.calls.some(([c]) => c === "transcribe_audio")).toBe(false);
  });

  it("cancels a transcription and its request", async () => {
    let answer!: (v: unknown) => void;
    const t = setup(speech, () => new Promise((r) => (answer = r)));
    void t.takes.start("take-1");
    t.open();
    await tick();
    const stopped = t.takes.stop("take-1");
    await tick();
    expect(t.takes.cancel()).toBe(true);
    expect(t.queue.requests[0].status).toBe("canceled");
    expect(t.queue.requests[0].detail).toBe("Request canceled.");
    expect(t.calls.some(([c, a]) => c === "cancel_request" && a.requestId === "take-1")).toBe(true);
    answer({ text: "too late", words: [] });
    await stopped;
    expect(t.queue.requests[0].status).toBe("canceled");
  });

  it("cancels a take released before the microphone opened", async () => {
    const t = setup(speech, () => ({ text: "x", words: [] }));
    void t.takes.start("take-1");
    await t.takes.stop("take-1");
    expect(t.recorder.cancel).toHaveBeenCalled();
    expect(t.queue.requests).toHaveLength(0);
    expect(t.voice().phase).toBe("idle");
  });
});
