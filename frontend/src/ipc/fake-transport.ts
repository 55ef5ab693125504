// A scripted transport for unit tests: commands answer from a table, listener
// registrations are recorded with their window target, and `emit` delivers an event
// the way the shell does (to listeners of any window and of the addressed window).
import { setTransport, type EventRecord, type Transport } from "./transport";

type Answer = (args: Record<string, unknown>) => unknown;

export function installFakeTransport(label = "preview-1") {
  const answers = new Map<string, Answer>();
  const listeners = new Map<number, { event: string; target: string | null }>();
  const handlers = new Map<number, (m: EventRecord) => void>();
  const calls: [string, Record<string, unknown>][] = [];
  let held: (() => void)[] | null = null;
  let nextId = 1;

  const transport: Transport = {
    label,
    async invoke(command, args) {
      calls.push([command, args]);
      if (command === "shell:event.listen") {
        if (held) await new Promise<void>((resolve) => held!.push(resolve));
        const id = nextId++;
        listeners.set(id, { event: String(args.event), target: (args.target as string | null) ?? null });
        return id;
      }
      if (command === "shell:event.unlisten") {
        listeners.delete(Number(args.id));
        return null;
      }
      const answer = answers.get(command);
      return answer ? answer(args) : null;
    },
    onMessage(id, handler) {
      handlers.set(id, handler);
      return () => handlers.delete(id);
    },
    ready: () => Promise.resolve(),
    fileUrl: (path) => `asset:${path}`,
    mediaUrl: (url) => url,
    desktopDrags: true,
  };
  setTransport(transport);

  return {
    transport,
    calls,
    listeners,
    handlers,
    // Scripts a command's answer; a function that throws makes the command fail.
    answer(command: string, answer: Answer | unknown) {
      answers.set(command, typeof answer === "function" ? (answer as Answer) : () => answer);
    },
    // Delivers an event; `window` addresses one window, as emit_to does.
    emit(event: string, payload: unknown, window: string | null = null) {
      for (const [id, l] of listeners)
        if (l.event === event && (l.target === null || window === null || l.target === window))
          handlers.get(id)?.({ event, id, payload });
    },
    // Holds listener registrations until `release` is called.
    hold() {
      held = [];
    },
    release() {
      const waiting = held ?? [];
      held = null;
      waiting.forEach((resolve) => resolve());
    },
    commands: () => calls.map(([c]) => c).filter((c) => !c.startsWith("shell:")),
  };
}
