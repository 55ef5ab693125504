// The activity panel's rules: what counts as live, the owner's short name, the usage
// line, durations, and when "Clear history" can run.
import type { ActivitySnapshot } from "../../records/setup";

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
