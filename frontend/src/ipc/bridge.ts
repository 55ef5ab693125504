// The page's end of the IPC channel: invoke a named command, listen to back-end events
// for any window or for this page's own window, and turn failures into the sentence the
// user sees.
import { currentTransport, type EventRecord } from "./transport";

export type { EventRecord };

export const FALLBACK_MESSAGE = "Something went wrong. Please try again.";

// A result that did not fit the record it was checked against. `message` says what is
// wrong (a user's sentence where the record has one); `path` names the member.
export class RecordValidationError extends Error {
  readonly path: string;
  constructor(message: string, path = "") {
    super(message);
    this.name = "RecordValidationError";
    this.path = path;
  }
}

// The native marker: true exactly when the page runs inside the desktop shell.
export function isNative(): boolean {
  return currentTransport() !== null;
}

// The label of this page's window, or null outside the shell.
export function currentWindowLabel(): string | null {
  return currentTransport()?.label ?? null;
}

// The address an image element loads a local file from: the shell's local-file scheme,
// or a file: address outside the shell.
export function fileUrl(path: string): string {
  const transport = currentTransport();
  if (transport) return transport.fileUrl(path);
  return `file://${path.split("/").map(encodeURIComponent).join("/")}`;
}

// The address of a library medium ("quorbit-video" URL) as this page loads it.
export function mediaUrl(url: string): string {
  return currentTransport()?.mediaUrl(url) ?? url;
}

export async function invoke<T = unknown>(command: string, args: Record<string, unknown> = {}): Promise<T> {
  const transport = currentTransport();
  if (!transport) throw new Error("Quorbit's desktop app is not running this page.");
  return (await transport.invoke(command, args)) as T;
}

export type Target = { kind: "any" } | { kind: "window"; label: string };
export const ANY: Target = { kind: "any" };
export const ownWindow = (): Target => ({ kind: "window", label: currentWindowLabel() ?? "" });

// Registers a listener; resolves to the function that removes it.
export async function listen<T = unknown>(
  event: string,
  handler: (record: EventRecord & { payload: T }) => void,
  target: Target = ANY,
): Promise<() => void> {
  const transport = currentTransport();
  if (!transport) return () => {};
  await transport.ready();
  const id = await transport.invoke("shell:event.listen", {
    event,
    target: target.kind === "window" ? target.label : null,
  });
  if (typeof id !== "number") throw new RecordValidationError("listener id");
  const off = transport.onMessage(id, handler as (r: EventRecord) => void);
  return () => {
    off();
    void transport.invoke("shell:event.unlisten", { id }).catch(() => {});
  };
}

// Registers (for any window unless a target is given) and returns a remover at once. A
// registration that completes after the remover was called is removed at once; a failed
// one is written to the console.
export function listenUntilDisposed<T = unknown>(event: string, handler: (payload: T) => void, target: Target = ANY): () => void {
  let disposed = false;
  let remove: (() => void) | null = null;
  listen<T>(
    event,
    (record) => {
      if (!disposed) handler(record.payload);
    },
    target,
  ).then(
    (off) => {
      if (disposed) off();
      else remove = off;
    },
    (error) => console.error(`Could not subscribe to ${event}`, error),
  );
  return () => {
    disposed = true;
    remove?.();
    remove = null;
  };
}

// The text to show for a failed call or validation.
export function errorMessage(error: unknown, fallback: string = FALLBACK_MESSAGE): string {
  if (error instanceof RecordValidationError) return `Quorbit received data it didn't expect. ${fallback}`;
  if (typeof error === "string") return error.trim() || fallback;
  if (error instanceof Error) return error.message.trim() || fallback;
  if (typeof error === "object" && error !== null) {
    const message = (error as { message?: unknown }).message;
    if (typeof message === "string" && message.trim()) return message.trim();
  }
  return fallback;
}

// Invokes and reads the answer with a record schema (records/schema.ts); an answer
// that does not fit fails as a RecordValidationError. The call's own failure passes
// through untouched.
export async function invokeChecked<T>(
  command: string,
  args: Record<string, unknown>,
  schema: { read(value: unknown, path: string): T },
): Promise<T> {
  return schema.read(await invoke(command, args), command);
}

// The caption buttons' window operations, on this page's own window.
export const currentWindow = {
  minimize: () => invoke<null>("shell:window.minimize"),
  toggleMaximize: () => invoke<null>("shell:window.toggle_maximize"),
  close: () => invoke<null>("shell:window.close"),
  isMaximized: () => invoke<boolean>("shell:window.is_maximized"),
  startDragging: () => invoke<null>("shell:window.start_dragging"),
};
