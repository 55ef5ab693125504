// The editor's request bar: the instruction field, the voice control with its level
// meter, the activity of the request queue with "Cancel all requests", the last
// transcript, the assistant's status line and the local model chip.
import { createContext } from "preact";
import { useContext, useEffect, useState } from "preact/hooks";
import type { Assistant, AssistantState } from "./assistant";
import { isActive } from "./requests";

export const AssistantContext = createContext<Assistant | null>(null);

export function useAssistant(): [Assistant | null, AssistantState | null] {
  const assistant = useContext(AssistantContext);
  const [state, setState] = useState(assistant?.state ?? null);
  useEffect(() => {
    if (!assistant) return;
    setState(assistant.state);
    const off = assistant.subscribe(setState);
    return () => void off();
  }, [assistant]);
  return [assistant, state];
}

// The status line: a voice error, the pending count, else the newest request's detail or status.
export function statusLine(state: AssistantState): { text: string; error: boolean } | null {
  if (state.voice.error) return { text: state.voice.error, error: true };
  const active = state.requests.filter((r) => isActive(r.status)).length;
  if (active) return { text: `${active} ${active === 1 ? "request" : "requests"} pending`, error: false };
  const newest = state.requests.at(-1);
  if (!newest) return null;
  return { text: newest.detail || newest.status, error: newest.status === "failed" };
}

function VoiceControl({ assistant, state }: { assistant: Assistant; state: AssistantState }) {
  const [busy, setBusy] = useState(false);
  const speech = state.speech;
  if (!speech?.ready) {
    const unavailable = speech?.error === "unavailable";
    const label = busy ? "Starting speech…" : speech?.downloading ? "Downloading speech…" : speech?.installed ? "Retry startup" : "Set up speech";
    return (
      <>
        <button
          type="button"
          class="qe-button"
          data-testid="voice-setup"
          disabled={busy || !!speech?.downloading || unavailable}
          onClick={async () => {
            setBusy(true);
            try {
              await assistant.setUpSpeech();
            } finally {
              setBusy(false);
            }
          }}
        >
          {label}
        </button>
        {unavailable ? <span class="qe-error">Speech runtime unavailable. Open Speech settings.</span> : null}
      </>
    );
  }
  const v = state.voice;
  const label = v.phase === "opening" ? "Opening mic…" : v.phase === "recording" ? "Listening" : "Voice";
  return (
    <>
      <button
        type="button"
        class="qe-button"
        data-testid="voice-control"
        aria-pressed={v.phase !== "idle"}
        title={state.shortcut ? `Hold ${state.shortcut} to speak an edit` : "Speak an edit"}
        disabled={!assistant.usable() && v.phase === "idle"}
        onClick={() => (v.phase === "idle" ? void assistant.voice.start(crypto.randomUUID()) : void assistant.voice.stop())}
      >
        {label}
        {v.phase === "recording" ? (
          <span class="qe-meter" aria-hidden="true">
            {[0, 1, 2, 3, 4].map((i) => (
              <span key={i} class={i / 5 < v.level ? "qe-meter-on" : "qe-meter-off"} />
            ))}
          </span>
        ) : null}
      </button>
      {v.phase === "recording" || v.phase === "opening" || assistant.voice.transcribing ? (
        <button type="button" class="qe-button" data-testid="voice-cancel" title="Cancel the current recording or newest transcription" onClick={() => assistant.voice.cancel()}>
          Cancel voice
        </button>
      ) : null}
    </>
  );
}

export function AssistantBar() {
  const [assistant, state] = useAssistant();
  const [text, setText] = useState("");
  useEffect(() => {
    if (!assistant) return;
    const onKey = (e: KeyboardEvent) => {
      const primary = e.ctrlKey || e.metaKey;
      if (!primary || e.altKey) return;
      const key = e.key.toLowerCase();
      if (e.key === ".") assistant.queue.cancelNewest();
      else if (key === "r" && !e.shiftKey) assistant.queue.retry();
      else if (key === "d" && !e.shiftKey) void assistant.toggleActivity();
      else return;
      e.preventDefault();
    };
    window.addEventListener("keydown", onKey);
    return () => window.removeEventListener("keydown", onKey);
  }, [assistant]);
  if (!assistant || !state) return null;
  const activity = assistant.activity();
  const active = assistant.active();
  const status = statusLine(state);
  return (
    <section class="qe-assistant" aria-label="Edit requests">
      <form
        class="qe-row"
        onSubmit={(e) => {
          e.preventDefault();
          if (assistant.ask(text)) setText("");
        }}
      >
        <input
          class="qe-instruction"
          data-testid="instruction"
          aria-label="Edit instruction"
          placeholder="Describe an edit, for example “box the title”"
          value={text}
          onInput={(e) => setText((e.target as HTMLInputElement).value)}
        />
        <button type="submit" class="qe-button" disabled={!text.trim()}>
          Ask
        </button>
        <VoiceControl assistant={assistant} state={state} />
      </form>
      <div class="qe-row qe-assistant-status">
        {activity ? (
          <span data-testid="request-activity" title={`${activity}. You can keep editing or record another instruction.`}>
            {activity}
          </span>
        ) : null}
        {active ? (
          <button type="button" class="qe-button" data-testid="cancel-all" onClick={() => assistant.queue.cancelAll()}>
            Cancel all requests ({active})
          </button>
        ) : null}
        {state.voice.heard ? (
          <span data-testid="heard" aria-label={`Heard: ${state.voice.heard}`}>
            Heard: “{state.voice.heard}”
          </span>
        ) : null}
        {status ? (
          <span data-testid="assistant-status" role={status.error ? "alert" : "status"} class={status.error ? "qe-error" : ""}>
            {status.text}
          </span>
        ) : null}
        <span class="qe-spacer" />
        {state.chip ? (
          <span class="qe-chip" data-testid="model-chip" title={state.chip.title}>
            {state.chip.text}
          </span>
        ) : null}
      </div>
    </section>
  );
}
