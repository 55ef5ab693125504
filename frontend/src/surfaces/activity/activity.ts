// The activity panel's rules outside the component: what counts as live, the owner's
// short name, the usage line, durations, and when "Clear history" can run; and the
// panel's loading (an "activity-changed" event that arrives first wins over the answer
// of get_activity).
import { errorMessage, invoke, isNative, listen } from "../../ipc/bridge";
import { attempt, parse } from "../../records/schema";
import { ActivitySnapshotSchema, type ActivitySnapshot } from "../../records/setup";

export const LIVE_STATUSES = ["transcribing", "queued", "running"] as const;
export const isLive = (status: string) => (LIVE_STATUSES as readonly string[]).includes(status);

// "Editor" for the label "editor", else "Editor " + the label's last six characters.
export function shortOwner(label: string): string {
  return label === "editor" ? "Editor" : `Editor ${label.slice(-6)}`;
}

export function usageLine(usage: ActivitySnapshot["usage"], locale?: string): string {
  const n = (v: number) => v.toLocaleString(locale);
  let line = `${n(usage.requests)} requests · ${n(usage.free_turns)} local turns · ${n(usage.input_tokens)} input / ${n(
    usage.output_tokens,
  )} output tokens · $${usage.known_cost_usd.toFixed(4)} known cost`;
  if (usage.unpriced_models.length) line += ` · Pricing unavailable for ${usage.unpriced_models.join(", ")}`;
  return line;
}

// "completed · 2.5s" with a finish time, else just the status.
export function statusWithDuration(status: string, timestamp: number, finishedAt: number | null | undefined): string {
  if (finishedAt === null || finishedAt === undefined) return status;
  return `${status} · ${((finishedAt - timestamp) / 1000).toFixed(1)}s`;
}

export function clearDisabled(snapshot: ActivitySnapshot | null, clearing: boolean): boolean {
  if (clearing || !snapshot) return true;
  return snapshot.entries.length === 0 && snapshot.usage.requests === 0 && snapshot.usage.free_turns === 0;
}

export interface ActivityFeed {
  snapshot: ActivitySnapshot | null;
  error: string | null;
}

// Listens to "activity-changed" and asks get_activity once; calls `update` with each
// new state. Resolves to the function that stops listening.
export function watchActivity(update: (change: Partial<ActivityFeed>) => void): () => void {
  if (!isNative()) return () => {};
  let eventArrived = false;
  let stopped = false;
  let off: (() => void) | null = null;
  listen<unknown>("activity-changed", ({ payload }) => {
    const checked = attempt(ActivitySnapshotSchema, payload);
    if (!checked) {
      try {
        parse(ActivitySnapshotSchema, payload, "activity");
      } catch (error) {
        console.error("Invalid activity event", errorMessage(error));
      }
      return;
    }
    eventArrived = true;
    update({ snapshot: checked.value });
  }).then(
    (remove) => {
      if (stopped) remove();
      else off = remove;
    },
    (error) => update({ error: errorMessage(error) }),
  );
  invoke("get_activity").then(
    (answer) => {
      if (eventArrived || stopped) return;
      try {
        update({ snapshot: parse(ActivitySnapshotSchema, answer, "get_activity") });
      } catch (error) {
        update({ error: errorMessage(error) });
      }
    },
    (error) => update({ error: errorMessage(error) }),
  );
  return () => {
    stopped = true;
    off?.();
  };
}
