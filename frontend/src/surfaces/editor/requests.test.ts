// The request queue over a scripted bridge, the merge of an answer into the document, the
// planned-annotation styles and the web recorder's WAV.
import { describe, expect, it, vi } from "vitest";
import type { EditorBridge } from "./bridge";
import type { Annotation, EditorDocument, Shot } from "./model";
import { mergeAnswer, plannedStyle } from "./planned";
import { activityText, createRequestQueue, withRequest, type EditorRequest, type QueueDeps } from "./requests";
import { encodeWav, hasSpeech, level, resample } from "./wav";

const id = (n: number) => `00000000-0000-4000-8000-${String(n).padStart(12, "0")}`;
const box = (n: number, x = 10): Annotation => ({ id: id(n), kind: "box", color: "red", stroke_width: 16, x, y: 10, width: 50, height: 40 });
const arrow = (n: number, width = 4): Annotation => ({ id: id(n), kind: "arrow", color: "red", stroke_width: width, x1: 0, y1: 0, x2: 90, y2: 40 });
const flush = () => new Promise((r) => setTimeout(r, 0));

function setup(answers: Record<string, (args: Record<string, unknown>) => unknown>) {
  const shot = { image: {}, pixelSize: { width: 400, height: 300 } } as unknown as Shot;
  let document: EditorDocument = { shot, annotations: [] };
  const calls: [string, Record<string, unknown>][] = [];
  const bridge = {
    isNative: true,
    invoke: vi.fn(async (command: string, args: Record<string, unknown> = {}) => {
      calls.push([command, args]);
      const answer = answers[command];
      if (!answer) return null;
      return answer(args);
    }),
  } as unknown as EditorBridge;
  const deps: QueueDeps = {
    bridge,
    snapshot: () => ({ document, selectedId: null, target: null, imageUrl: "data:image/png;base64,AA", capture: null }),
    current: () => document,
    styles: () => ({}),
    commit: (annotations) => (document = { ...document, annotations }),
    appear: vi.fn(),
    undo: vi.fn(),
    redo: vi.fn(),
    crop: vi.fn(),
    endInteraction: vi.fn(),
  };
  const queue = createRequestQueue(deps);
  return {
    queue,
    calls,
    deps,
    get document() {
      return document;
    },
    set document(d: EditorDocument) {
      document = d;
    },
  };
}

describe("request queue", () => {
  it("keeps the 39 newest finished requests and refuses unusable ids", () => {
    const finished: EditorRequest[] = Array.from({ length: 40 }, (_, i) => ({ id: `r${i}`, turn: i + 1, instruction: "x", status: "completed" }));
    const next = withRequest(finished, { id: "new", turn: 41, instruction: "y", status: "queued" });
    expect(next).toHaveLength(40);
    expect(next[0].id).toBe("r1");
    expect(next.at(-1)!.id).toBe("new");
    expect(withRequest(finished, { id: "x".repeat(129), turn: 41, instruction: "y", status: "queued" })).toHaveLength(40);
    expect(withRequest(finished, { id: "r5", turn: 41, instruction: "y", status: "queued" })).toHaveLength(40);
    expect(activityText([{ id: "a", turn: 1, instruction: "", status: "running" }, { id: "b", turn: 2, instruction: "", status: "queued" }])).toBe(
      "1 thinking · 1 queued",
    );
  });

  it("carries out a classified cancel of a numbered request", async () => {
    let release!: (v: unknown) => void;
    const t = setup({
      classify_editor_instruction: (a) => (String(a.instruction).startsWith("cancel") ? { action: "cancel_number", number: 1 } : {}),
      plan_annotations: () => new Promise((r) => (release = r)),
    });
    t.queue.enqueue("box the title", undefined, "r1");
    await flush();
    await flush();
    expect(t.queue.requests[0].status).toBe("running");
    t.queue.enqueue("cancel request one", undefined, "r2");
    await flush();
    await flush();
    expect(t.queue.requests.map((r) => [r.status, r.detail])).toEqual([
      ["canceled", "Request canceled."],
      ["completed", "cancel number"],
    ]);
    expect(t.calls.some(([c, a]) => c === "cancel_request" && a.requestId === "r1")).toBe(true);
    release({ annotations: [box(9)], reply: "late" });
    await flush();
    expect(t.document.annotations).toEqual([]); // the cancelled answer is not applied
  });

  it("treats a failed classification as no action and plans the request", async () => {
    const t = setup({
      classify_editor_instruction: () => {
        throw new Error("Command classify_editor_instruction not found");
      },
      plan_annotations: () => ({ annotations: [box(1)], reply: "Boxed the title." }),
    });
    t.queue.enqueue("box the title");
    await vi.waitFor(() => expect(t.queue.requests[0].status).toBe("completed"));
    expect(t.queue.requests[0].detail).toBe("Boxed the title.");
    expect(t.document.annotations.map((a) => a.id)).toEqual([id(1)]);
    expect(t.deps.appear).toHaveBeenCalledWith([id(1)]);
  });

  it("keeps a hand edit and drops an answer made for another image", async () => {
    let release!: (v: unknown) => void;
    const t = setup({ plan_annotations: () => new Promise((r) => (release = r)) });
    t.document = { ...t.document, annotations: [box(1), box(2)] };
    t.queue.enqueue("make them blue");
    await vi.waitFor(() => expect(t.queue.requests[0].status).toBe("running"));
    const moved = { ...box(1), x: 200 };
    t.document = { ...t.document, annotations: [moved, box(2)] }; // edited by hand meanwhile
    release({ annotations: [{ ...box(1), color: "blue" }, { ...box(2), color: "blue" }], reply: "Done." });
    await vi.waitFor(() => expect(t.queue.requests[0].status).toBe("completed"));
    expect(t.document.annotations).toEqual([moved, { ...box(2), color: "blue" }]);

    t.queue.enqueue("box it");
    await vi.waitFor(() => expect(t.queue.requests[1].status).toBe("running"));
    const before = t.document.annotations;
    t.document = { shot: { image: {}, pixelSize: { width: 10, height: 10 } } as unknown as Shot, annotations: before };
    release({ annotations: [box(7)], reply: "Boxed." });
    await vi.waitFor(() => expect(t.queue.requests[1].status).toBe("completed"));
    expect(t.document.annotations).toEqual(before);
  });

  it("fails a request without an image or outside the desktop", async () => {
    const t = setup({});
    t.deps.snapshot = () => null;
    t.queue.enqueue("box it");
    await vi.waitFor(() => expect(t.queue.requests[0].status).toBe("failed"));
    expect(t.queue.requests[0].detail).toBe("Open an image first.");
  });
});

describe("planned styles", () => {
  it("raises a planned arrow to its floor unless the instruction names a stroke", () => {
    expect(plannedStyle(arrow(1, 4), "arrow to the save button", {}).stroke_width).toBe(35);
    expect(plannedStyle(arrow(1, 4), "a thin arrow to the save button", {}).stroke_width).toBe(4);
    expect(plannedStyle(arrow(1, 400), "a 400px arrow", {}).stroke_width).toBe(100);
    expect(plannedStyle(arrow(1, 4), "arrow", { arrow: { stroke_width: 8 } }).stroke_width).toBe(8);
    expect(plannedStyle(arrow(1, 4), "a thick arrow", { arrow: { stroke_width: 8 } }).stroke_width).toBe(4);
    const blue = plannedStyle(box(1), "a green box", { box: { paint: { kind: "preset", color: "blue" } } });
    expect(blue.color).toBe("red"); // the instruction names a colour: the remembered paint stays out
  });

  it("appends new answer annotations with their style and drops untouched removed ones", () => {
    const merged = mergeAnswer([box(1), box(2)], [box(1), box(2)], [box(2), arrow(3)], "point at it", {});
    expect(merged.annotations.map((a) => a.id)).toEqual([id(2), id(3)]);
    expect(merged.annotations[1].stroke_width).toBe(35);
    expect(merged.added).toEqual([id(3)]);
  });
});

describe("web recorder WAV", () => {
  it("writes mono 16 kHz PCM16 with the rounding of both signs", () => {
    const wav = encodeWav(new Float32Array([0, 1, -1, 2, 0.5]));
    const view = new DataView(wav.buffer);
    expect(new TextDecoder().decode(wav.subarray(0, 4))).toBe("RIFF");
    expect(view.getUint32(4, true)).toBe(36 + 10);
    expect(view.getUint32(24, true)).toBe(16000);
    expect(view.getUint32(28, true)).toBe(32000);
    expect(view.getUint16(32, true)).toBe(2);
    expect(view.getUint32(40, true)).toBe(10);
    expect([0, 1, 2, 3, 4].map((i) => view.getInt16(44 + i * 2, true))).toEqual([0, 32767, -32768, 32767, 16384]);
  });

  it("averages when resampling and judges speech and level", () => {
    const out = Array.from(resample(new Float32Array([0, 1, 0.5, 0.5, 1, 1]), 48000));
    expect(out).toHaveLength(2);
    expect(out[0]).toBeCloseTo(0.5);
    expect(out[1]).toBeCloseTo(2.5 / 3);
    expect(() => resample(new Float32Array(4), 0)).toThrow("Invalid microphone sample rate");
    expect(hasSpeech(new Float32Array(16000).fill(0.01), 16000)).toBe(true);
    expect(hasSpeech(new Float32Array(16000).fill(0.001), 16000)).toBe(false);
    expect(hasSpeech(new Float32Array(3000).fill(0.5), 16000)).toBe(false);
    expect(level(new Float32Array(10).fill(1))).toBe(1);
    expect(level(new Float32Array(10).fill(0.0001))).toBe(0);
  });
});

describe("status texts", () => {
  it("names the local model's state in the chip", async () => {
    const { modelChip } = await import("./assistant");
    const local = "local/gemma-4-E2B-it";
    const listed = (state: string) => ({ local_models: [{ model: local, state: { state } }] });
    expect(modelChip("apple-intelligence", null, null)).toBeNull();
    expect(modelChip(local, null, null)?.text).toBe("Gemma status unavailable");
    expect(modelChip(local, { state: { state: "starting" } }, null)?.text).toBe("Gemma getting ready…");
    expect(modelChip(local, { model: local, state: { state: "ready", port: 8765 } }, null)?.text).toBe("Gemma ready");
    expect(modelChip(local, { state: { state: "failed", detail: "no memory" } }, null)).toEqual({ text: "Gemma unavailable", title: "no memory" });
    expect(modelChip(local, { state: { state: "stopped" } }, listed("not_downloaded"))?.text).toBe("Gemma needs download");
    expect(modelChip(local, { state: { state: "stopped" } }, listed("ready"))?.text).toBe("Gemma idle");
  });
});
