// The activity panel: live requests of the editor windows, the log of past requests with
// their stages, the session's usage, "Copy debug report" and "Clear history". Standalone
// in the activity window; embeddable in another page with that page's own requests.
import { useMemo } from "preact/hooks";
import type { ActivityEntry } from "../../records/setup";
import { Button, LoadingIndicator } from "../../ui/controls";
import { useStarted, useStoreChanges } from "../stores";
import { clearDisabled, isLive, shortOwner, statusWithDuration, usageLine } from "./activity";
import { createActivityBridge } from "./bridge";
import { createActivityStore, type ActivityStore, type KindFilter } from "./store";

export interface HostRequest {
  id: string;
  turn: number;
  instruction: string;
  status: string;
  detail?: string | null;
}

const FILTERS: [KindFilter, string][] = [
  ["all", "All requests"],
  ["voice", "Voice"],
  ["ai", "Thinking model"],
  ["local", "Local commands"],
];

export function ActivityPanel({
  requests,
  onCancel,
  standalone = false,
  store: given,
}: {
  requests: HostRequest[];
  onCancel?: (id: string) => void;
  standalone?: boolean;
  store?: ActivityStore;
}) {
  const store = useMemo(() => given ?? createActivityStore(createActivityBridge()), [given]);
  useStarted(store);
  useStoreChanges(store);
  const { snapshot, filter, error, clearing, copied } = store.state;
  const native = store.native;

  const liveSnapshot = (snapshot?.requests ?? []).filter((r) => isLive(r.status));
  const hostShown = native ? requests.filter((r) => isLive(r.status)) : requests;
  const inFlight = standalone ? liveSnapshot.length : requests.filter((r) => isLive(r.status)).length;
  const entries = (snapshot?.entries ?? []).filter((e) => filter === "all" || e.kind === filter);

  const nothing = entries.length === 0 && hostShown.length === 0 && (!standalone || liveSnapshot.length === 0);
  return (
    <section
      aria-label="Annotation activity"
      class={standalone ? "tm-activity tm-activity-standalone" : "tm-activity tm-activity-embedded"}
      data-selectable-text
    >
      {native ? (
        <header class="tm-activity-header">
          <span class={inFlight > 0 ? "tm-activity-busy" : "tm-activity-idle"}>
            {inFlight > 0 ? `${inFlight} in flight` : "idle"}
          </span>
          <Button
            size="sm"
            variant="outline"
            title="Copy versions, permissions, windows, full activity and event logs. Secret values are scrubbed."
            onClick={() => void store.copyReport()}
          >
            {copied ? "Copied" : "Copy debug report"}
          </Button>
          <Button size="sm" variant="outline" disabled={clearDisabled(snapshot, clearing)} onClick={() => void store.clear()}>
            Clear history
          </Button>
        </header>
      ) : null}
      {snapshot ? <p class="tm-activity-usage">{usageLine(snapshot.usage)}</p> : null}
      <label class="tm-activity-filter">
        Show{" "}
        <select value={filter} onChange={(e) => store.setFilter((e.currentTarget as HTMLSelectElement).value as KindFilter)}>
          {FILTERS.map(([value, label]) => (
            <option key={value} value={value}>
              {label}
            </option>
          ))}
        </select>
      </label>
      {error ? (
        <p role="alert" class="tm-activity-error">
          {error}
        </p>
      ) : null}
      <div class="tm-activity-lists">
        {standalone && liveSnapshot.length ? (
          <ul aria-label="Live requests" class="tm-activity-live">
            {liveSnapshot.map((r) => {
              const owner = shortOwner(r.owner);
              return (
                <li key={`${r.owner}/${r.id}`} class="tm-activity-card">
                  <div class="tm-activity-row">
                    <strong>R{r.turn}</strong> <span>{r.status}</span>{" "}
                    <span title={r.owner}>{owner}</span>
                    <Button size="xs" variant="ghost" aria-label={`Cancel R${r.turn} in ${owner}`} onClick={() => void store.cancel(r.owner, r.id)}>
                      Cancel
                    </Button>
                  </div>
                  <div>{r.instruction || "Transcribing recording…"}</div>
                  {r.detail ? <div class="tm-activity-detail">{r.detail}</div> : null}
                </li>
              );
            })}
          </ul>
        ) : null}
        {hostShown.length ? (
          <ul class="tm-activity-live">
            {hostShown.map((r) => (
              <li key={r.id} class="tm-activity-card">
                <div class="tm-activity-row">
                  <span>
                    R{r.turn} · {r.instruction}
                  </span>
                  <span>{r.status}</span>
                  {onCancel && isLive(r.status) ? (
                    <Button size="xs" variant="ghost" aria-label={`Cancel R${r.turn}`} onClick={() => onCancel(r.id)}>
                      Cancel
                    </Button>
                  ) : null}
                </div>
                {r.detail ? <div class="tm-activity-detail">{r.detail}</div> : null}
              </li>
            ))}
          </ul>
        ) : null}
        {entries.map((e) => (
          <EntryCard key={e.id} entry={e} />
        ))}
        {nothing ? (
          native && !snapshot && !error ? (
            <LoadingIndicator label="Loading activity…" />
          ) : (
            <p class="tm-activity-empty">No activity yet.</p>
          )
        ) : null}
      </div>
    </section>
  );
}

function EntryCard({ entry }: { entry: ActivityEntry }) {
  const started = new Date(entry.timestamp);
  const failed = entry.status === "failed";
  return (
    <article class={failed ? "tm-activity-card tm-activity-failed" : "tm-activity-card"}>
      <div class="tm-activity-row">
        <strong>{entry.kind.toUpperCase()}</strong>
        {entry.turn !== null && entry.turn !== undefined ? <span>R{entry.turn}</span> : null}
        <span>{statusWithDuration(entry.status, entry.timestamp, entry.finished_at)}</span>
        <time dateTime={started.toISOString()}>{started.toLocaleTimeString()}</time>
      </div>
      <div>{entry.instruction}</div>
      {entry.detail ? <div class={failed ? "tm-activity-detail tm-activity-destructive" : "tm-activity-detail"}>{entry.detail}</div> : null}
      {entry.details.map((d, i) => (
        <div key={i} class="tm-activity-stage">
          <div class="tm-activity-label">{d.label}</div>
          <pre>{d.value}</pre>
        </div>
      ))}
    </article>
  );
}
