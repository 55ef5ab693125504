// The editor page's request queue: every typed or spoken instruction becomes a request
// that is classified, planned on the desktop and merged into the document while the user
// keeps editing. The queue keeps every active request and the 39 newest finished ones,
// publishes its active requests to the activity panel, and re-checks at each asynchronous
// step that its request is still running.
import type { EditorBridge } from "./bridge";
import type { Annotation, EditorDocument, Rect } from "./model";
import { readAnnotation } from "./model";
import { mergeAnswer } from "./planned";
import type { Styles } from "./styles";

export type RequestStatus = "transcribing" | "queued" | "running" | "completed" | "failed" | "canceled";
export const isActive = (s: RequestStatus) => s === "transcribing" || s === "queued" || s === "running";

export interface Sample {
  x: number;
  y: number;
  time: number;
}
export interface Transcript {
  text: string;
  words: { word: string; start: number; end: number }[];
}
export interface RequestContext {
  samples?: Sample[];
  transcript?: Transcript;
  selection?: Rect;
}
export interface EditorRequest {
  id: string;
  turn: number;
  instruction: string;
  status: RequestStatus;
  context?: RequestContext;
  detail?: string;
  classified?: boolean;
}

const MAX_FINISHED = 39;
export const CANCELED = "Request canceled.";

// The list with a new request, or the list unchanged when the id is unusable or taken.
export function withRequest(list: readonly EditorRequest[], request: EditorRequest): EditorRequest[] {
  if (!request.id || request.id.length > 128 || list.some((r) => r.id === request.id)) return [...list];
  const finished = list.filter((r) => !isActive(r.status));
  const drop = new Set(finished.slice(0, Math.max(0, finished.length - MAX_FINISHED)).map((r) => r.id));
  return [...list.filter((r) => !drop.has(r.id)), request];
}

// "2 thinking · 1 transcribing · 1 queued" (non-zero parts only).
export function activityText(list: readonly EditorRequest[]): string {
  const count = (s: RequestStatus) => list.filter((r) => r.status === s).length;
  return [
    [count("running"), "thinking"],
    [count("transcribing"), "transcribing"],
    [count("queued"), "queued"],
  ]
    .filter(([n]) => n)
    .map(([n, word]) => `${n} ${word}`)
    .join(" · ");
}

// What the page works on when a request starts.
export interface Snapshot {
  document: EditorDocument;
  selectedId: string | null;
  target: Rect | null;
  imageUrl: string;
  capture: { id: string; rect: Rect } | null;
}

export interface PlanAnswer {
  annotations: Annotation[];
  reply: string;
  action?: string;
}

export interface QueueDeps {
  bridge: EditorBridge;
  snapshot(): Snapshot | null; // null: no image
  current(): EditorDocument;
  styles(): Styles;
  commit(annotations: Annotation[]): void; // one history step
  appear(ids: readonly string[]): void;
  undo(): void;
  redo(): void;
  crop(target: Rect): void;
  endInteraction(): void;
  onChange?(list: readonly EditorRequest[]): void;
}

export function createRequestQueue(deps: QueueDeps) {
  let list: EditorRequest[] = [];
  let nextTurn = 1;
  let revision = 0;
  const { bridge } = deps;

  const find = (id: string) => list.find((r) => r.id === id);
  function publish() {
    deps.onChange?.(list);
    if (!bridge.isNative) return;
    revision += 1;
    const requests = list
      .filter((r) => isActive(r.status))
      .map((r) => ({ id: r.id, turn: r.turn, instruction: r.instruction, status: r.status, detail: r.detail ?? null }));
    bridge.invoke("activity_queue_update", { revision, requests }).catch((e) => console.warn("activity update", e));
  }
  function change(id: string, patch: Partial<EditorRequest>) {
    list = list.map((r) => (r.id === id ? { ...r, ...patch } : r));
    publish();
  }
  const running = (id: string) => find(id)?.status === "running";
  const fail = (id: string, text: string) => {
    if (find(id) && isActive(find(id)!.status)) change(id, { status: "failed", detail: text });
  };

  function add(request: EditorRequest) {
    if (find(request.id)) return false;
    list = withRequest(list, request);
    if (!find(request.id)) return false;
    publish();
    return true;
  }

  async function classify(request: EditorRequest): Promise<{ action?: string; number?: number }> {
    if (!bridge.isNative) return {};
    try {
      const answer = await bridge.invoke<{ action?: string; number?: number }>("classify_editor_instruction", {
        instruction: request.instruction,
      });
      return answer && typeof answer === "object" ? answer : {};
    } catch {
      return {}; // an unanswered classification counts as no action
    }
  }

  async function carryOut(request: EditorRequest, action: string, number?: number) {
    const active = () => list.filter((r) => isActive(r.status) && r.id !== request.id);
    switch (action) {
      case "open_settings":
      case "open_library":
      case "open_editor":
        await bridge.invoke("open_editor_voice_destination", { action });
        break;
      case "undo":
        deps.undo();
        break;
      case "redo":
        deps.redo();
        break;
      case "cancel_all":
        active().forEach((r) => cancel(r.id));
        break;
      case "cancel_latest":
        if (active().length) cancel(active()[active().length - 1].id);
        break;
      case "cancel_oldest":
        if (active().length) cancel(active()[0].id);
        break;
      case "cancel_number": {
        const target = active().find((r) => r.turn === number);
        if (target) cancel(target.id);
        break;
      }
    }
  }

  async function run(id: string) {
    const request = find(id);
    if (!request) return;
    const classified = await classify(request);
    if (find(id)?.status !== "queued") return;
    if (classified.action) {
      const detail = classified.action.replaceAll("_", " ");
      try {
        await carryOut(request, classified.action, classified.number);
        change(id, { status: "completed", detail, classified: true });
        bridge.invoke("record_local_activity", { instruction: request.instruction, result: detail }).catch(() => {});
      } catch (e) {
        fail(id, e instanceof Error ? e.message : String(e));
      }
      return;
    }
    await plan(id);
  }

  async function plan(id: string) {
    change(id, { status: "running" });
    const request = find(id)!;
    const snapshot = deps.snapshot();
    if (!snapshot) return fail(id, "Open an image first.");
    if (!bridge.isNative) return fail(id, "Open Quorbit desktop to use a thinking model for AI edits.");
    const context = request.context ?? {};
    const planning: Record<string, unknown> = {
      request_id: id,
      turn: request.turn,
      instruction: request.instruction.trim(),
      image_data_url: snapshot.imageUrl,
      annotations: snapshot.document.annotations,
      selected_id: snapshot.selectedId,
      selection: context.selection ?? snapshot.target,
    };
    if (snapshot.capture) {
      planning.capture_id = snapshot.capture.id;
      planning.capture_rect = snapshot.capture.rect;
    }
    if (context.samples?.length) planning.samples = context.samples;
    if (context.transcript) planning.transcript = context.transcript;
    try {
      await bridge.invoke("prepare_reference", { request: planning });
      if (!running(id)) return;
      const answer = await bridge.invoke<PlanAnswer>("plan_annotations", { request: planning });
      if (!running(id)) return;
      applyAnswer(id, snapshot, answer);
    } catch (e) {
      if (!running(id)) return;
      fail(id, e instanceof Error ? e.message : String(e));
    }
  }

  function applyAnswer(id: string, snapshot: Snapshot, answer: PlanAnswer) {
    const request = find(id)!;
    const now = deps.current();
    if (now.shot !== snapshot.document.shot) {
      change(id, { status: "completed", detail: answer.reply });
      return; // another image: the answer no longer applies
    }
    const action = answer.action;
    if (action === "undo") deps.undo();
    else if (action === "redo") deps.redo();
    else if (action === "crop" && snapshot.target) deps.crop(snapshot.target);
    else if (action === "cancel_all" || action === "cancel_latest") deps.endInteraction();
    else {
      const planned = (answer.annotations ?? []).map(readAnnotation).filter((a): a is Annotation => a !== null);
      const merged = mergeAnswer([...now.annotations], [...snapshot.document.annotations], planned, request.instruction, deps.styles());
      deps.commit(merged.annotations);
      if (merged.added.length) deps.appear(merged.added);
    }
    change(id, { status: "completed", detail: answer.reply || action?.replaceAll("_", " ") });
    const others = () => list.filter((r) => isActive(r.status));
    if (action === "cancel_all") others().forEach((r) => cancel(r.id));
    if (action === "cancel_latest" && others().length) cancel(others()[others().length - 1].id);
  }

  function cancel(id: string) {
    const request = find(id);
    if (!request || !isActive(request.status)) return;
    const wasRunning = request.status === "running" || request.status === "transcribing";
    change(id, { status: "canceled", detail: CANCELED });
    if (wasRunning && bridge.isNative) bridge.invoke("cancel_request", { requestId: id }).catch(() => {});
    onCancel?.(id);
  }
  let onCancel: ((id: string) => void) | undefined;

  return {
    get requests(): readonly EditorRequest[] {
      return list;
    },
    // A typed or transcribed instruction; false when it is empty or its id unusable.
    enqueue(instruction: string, context?: RequestContext, id: string = crypto.randomUUID()): boolean {
      const text = instruction.trim();
      if (!text) return false;
      if (!add({ id, turn: nextTurn, instruction: text, status: "queued", context })) return false;
      nextTurn += 1;
      void run(id);
      return true;
    },
    // A voice take's request while it is transcribed; its turn, or null.
    registerVoice(id: string): number | null {
      const turn = nextTurn;
      if (!add({ id, turn, instruction: "", status: "transcribing" })) return null;
      nextTurn += 1;
      return turn;
    },
    submitVoice(id: string, text: string, context: RequestContext) {
      if (find(id)?.status !== "transcribing") return;
      change(id, { instruction: text.trim(), context, status: "queued" });
      void run(id);
    },
    fail,
    cancel,
    cancelNewest() {
      const active = list.filter((r) => isActive(r.status));
      if (active.length) cancel(active[active.length - 1].id);
    },
    cancelAll() {
      list.filter((r) => isActive(r.status)).forEach((r) => cancel(r.id));
    },
    retry() {
      const failed = [...list].reverse().find((r) => r.status === "failed");
      if (failed) this.enqueue(failed.instruction, failed.context);
    },
    onCancel(handler: (id: string) => void) {
      onCancel = handler;
    },
    dispose() {
      this.cancelAll();
      if (bridge.isNative)
        bridge.invoke("activity_queue_update", { revision: revision + 1, requests: [] }).catch(() => {});
    },
  };
}

export type RequestQueue = ReturnType<typeof createRequestQueue>;
