// How this page reaches the back end. Inside the desktop shell the page knows its window
// label and the run's key; both shells put them in the address's fragment
// (#window=…&key=…), which is never sent anywhere.
//
// - In a GTK window (WebKitGTK) requests go through the script message handler "quorbit",
//   whose promise answers the JSON text of {ok: true, value}, {ok: false, error} or, for raw bytes,
//   {ok: true, fetch} with the page-scheme path that hands them out once to this page
//   (given to the caller as a Uint8Array); events arrive as calls of window.__quorbitEvent made in this page.
//   Library media load from the shell's media server on 127.0.0.1, whose origin the
//   fragment names (media=…): WebKitGTK's player loads no custom scheme.
// - In the headless shell requests are POSTs to /shell/ipc/<command> and events arrive on
//   one server-sent stream per page.
//
// Outside the shell (the pages opened on their own while they are developed) there is no
// key: `isNative` is false and nothing is sent.

export interface Transport {
  readonly label: string;
  invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  // Registers a handler for messages of one listener id.
  onMessage(id: number, handler: (message: EventRecord) => void): () => void;
  // Resolves once the event stream is open, so registrations made after it are heard.
  ready(): Promise<void>;
  // The address of a local file that an image element can load; the shell serves only
  // the folders the application allows.
  fileUrl(path: string): string;
  // The address a page loads a library medium from, given its "quorbit-video" URL (the
  // media base of `library_media_base` and a path under it).
  mediaUrl(url: string): string;
  // Whether the page's window can hand a drag to the desktop (a native drag of files that
  // leaves the window); a page in a browser drags inside itself only.
  readonly desktopDrags: boolean;
}

// "quorbit-video://localhost/…", or the form some web views give custom schemes,
// "http://quorbit-video.localhost/…": the path below the scheme's host, from its "/".
export function mediaPath(url: string): string | null {
  const m = /^(?:quorbit-video:\/\/localhost|https?:\/\/quorbit-video\.localhost)(\/.*)?$/.exec(url);
  return m ? (m[1] ?? "/") : null;
}

export interface EventRecord {
  event: string;
  id: number;
  payload: unknown;
}

interface ShellMarker {
  label: string;
  key: string;
  // The GTK shell's media server ("http://127.0.0.1:<port>"); null elsewhere.
  media: string | null;
}

// The window label, key and media origin from the address's fragment; exported for tests.
export function readMarker(): ShellMarker | null {
  const hash = globalThis.location?.hash ?? "";
  const params = new URLSearchParams(hash.startsWith("#") ? hash.slice(1) : hash);
  const key = params.get("key");
  const label = params.get("window");
  if (!key || !label) return null;
  const media = params.get("media");
  return { key, label, media: media && /^http:\/\/127\.0\.0\.1:\d{1,5}$/.test(media) ? media : null };
}

function randomId(): string {
  const bytes = new Uint8Array(12);
  crypto.getRandomValues(bytes);
  return Array.from(bytes, (b) => b.toString(16).padStart(2, "0")).join("");
}

// What both shells' transports share: the window label, the key, local file addresses
// and the event handlers by listener id.
abstract class KeyedTransport implements Transport {
  readonly label: string;
  protected readonly key: string;
  protected readonly handlers = new Map<number, (message: EventRecord) => void>();

  constructor(marker: ShellMarker) {
    this.label = marker.label;
    this.key = marker.key;
  }

  abstract invoke(command: string, args: Record<string, unknown>): Promise<unknown>;
  abstract ready(): Promise<void>;
  abstract mediaUrl(url: string): string;
  abstract readonly desktopDrags: boolean;

  fileUrl(path: string): string {
    return `/shell/asset?${new URLSearchParams({ key: this.key, path })}`;
  }

  onMessage(id: number, handler: (message: EventRecord) => void): () => void {
    this.handlers.set(id, handler);
    return () => this.handlers.delete(id);
  }
}

class HttpTransport extends KeyedTransport {
  readonly desktopDrags = false;
  private readonly page = randomId();
  private stream: Promise<void> | null = null;

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const response = await fetch(`/shell/ipc/${encodeURIComponent(command).replace(/%3A/gi, ":")}`, {
      method: "POST",
      headers: {
        "Content-Type": "application/json",
        "X-Quorbit-Key": this.key,
        "X-Quorbit-Window": this.label,
        "X-Quorbit-Page": this.page,
      },
      body: JSON.stringify(args ?? {}),
    });
    if (response.headers.get("X-Quorbit-Answer") === "bytes") return new Uint8Array(await response.arrayBuffer());
    const text = await response.text();
    let value: unknown = text;
    try {
      value = JSON.parse(text);
    } catch {
      // a body that is not JSON is passed on as text
    }
    if (!response.ok) throw value;
    return value;
  }

  // The headless shell serves the scheme at /quorbit-video/… on the page's own origin.
  mediaUrl(url: string): string {
    const path = mediaPath(url);
    return path === null ? url : `/quorbit-video${path}`;
  }

  ready(): Promise<void> {
    if (!this.stream) {
      this.stream = new Promise((resolve) => {
        const query = new URLSearchParams({ key: this.key, window: this.label, page: this.page });
        const source = new EventSource(`/shell/events?${query}`);
        source.addEventListener("ready", () => resolve());
        source.onmessage = (e) => {
          let record: EventRecord;
          try {
            record = JSON.parse(e.data) as EventRecord;
          } catch {
            return;
          }
          this.handlers.get(record.id)?.(record);
        };
      });
    }
    return this.stream;
  }
}

interface ScriptMessageHandler {
  postMessage(message: unknown): Promise<unknown>;
}

interface WebKitAnswer {
  ok: boolean;
  value?: unknown;
  error?: unknown;
  fetch?: string;
  parts?: number;
}

// The shell answers with the JSON text of the answer (text crosses from the shell's
// process as it is, where an object would be rebuilt member by member); an answer that
// is not such a text is no answer.
function readAnswer(answer: unknown): WebKitAnswer {
  if (typeof answer !== "string") return { ok: false, error: "The answer could not be read." };
  try {
    const parsed: unknown = JSON.parse(answer);
    if (parsed && typeof parsed === "object") return parsed as WebKitAnswer;
  } catch {
    // falls through to the failure below
  }
  return { ok: false, error: "The answer could not be read." };
}

// The bytes of an answer, from the path the shell keeps them at for this page, its parts
// fetched side by side.
async function fetchBytes(path: string, parts: unknown): Promise<Uint8Array> {
  if (!path.startsWith("/shell/answer/") || !Number.isInteger(parts) || (parts as number) < 1 || (parts as number) > 64)
    throw "The answer could not be read.";
  const pieces = await Promise.all(
    Array.from({ length: parts as number }, async (_, i) => {
      const response = await fetch(`${path}/${i}`, { cache: "no-store" });
      if (!response.ok) throw "The answer could not be read.";
      return new Uint8Array(await response.arrayBuffer());
    }),
  );
  if (pieces.length === 1) return pieces[0];
  const out = new Uint8Array(pieces.reduce((n, p) => n + p.length, 0));
  let at = 0;
  for (const p of pieces) {
    out.set(p, at);
    at += p.length;
  }
  return out;
}

declare global {
  interface Window {
    __quorbitEvent?: (message: EventRecord) => void;
  }
}

function scriptMessageHandler(): ScriptMessageHandler | null {
  const webkit = (globalThis as { webkit?: { messageHandlers?: Record<string, ScriptMessageHandler> } }).webkit;
  return webkit?.messageHandlers?.quorbit ?? null;
}

export class WebKitTransport extends KeyedTransport {
  readonly desktopDrags = true;
  private readonly handler: ScriptMessageHandler;
  private readonly media: string | null;

  constructor(marker: ShellMarker, handler: ScriptMessageHandler) {
    super(marker);
    this.handler = handler;
    this.media = marker.media;
    // The back end delivers events by calling this function in the page.
    window.__quorbitEvent = (record) => this.handlers.get(record.id)?.(record);
  }

  // The media server answers the "quorbit-video" paths; without one, WebKit's scheme
  // (pictures load, but the player gets nothing).
  mediaUrl(url: string): string {
    const path = mediaPath(url);
    return path === null || !this.media ? url : `${this.media}${path}`;
  }

  async invoke(command: string, args: Record<string, unknown>): Promise<unknown> {
    const answer = await this.handler.postMessage({ command, args: args ?? {}, key: this.key });
    const { ok, value, error, fetch: path, parts } = readAnswer(answer);
    if (!ok) throw error;
    if (typeof path === "string") return fetchBytes(path, parts);
    return value ?? null;
  }

  ready(): Promise<void> {
    return Promise.resolve();
  }
}

function makeTransport(): Transport | null {
  const marker = readMarker();
  if (!marker) return null;
  const handler = scriptMessageHandler();
  return handler ? new WebKitTransport(marker, handler) : new HttpTransport(marker);
}

let transport: Transport | null = makeTransport();

export function currentTransport(): Transport | null {
  return transport;
}

// For tests: replace the transport (null: outside the shell).
export function setTransport(next: Transport | null) {
  transport = next;
}
