// How a clipboard-history entry is summarised: its kind and facet labels, its age, the
// meta and detail lines, the preview text of a revealed secret, sizes, and the icon of
// the application or coding agent it came from.
import { useEffect, useState } from "preact/hooks";
import type { ClipboardEntry, ClipboardKind } from "../records/clipboard";
import { HEX_COLOR } from "../records/capture";
import { firstIcon, type IconSource } from "./appIcons";
import { Icons } from "./icons";

export const KIND_LABELS: Record<ClipboardKind, string> = { text: "Text", link: "Link", file: "File", image: "Image" };

const FACET_LABELS: Record<string, string> = {
  color: "Colour",
  emailAddress: "Email",
  phoneNumber: "Phone",
  sourceCode: "Code",
  jsonPayload: "JSON",
  filesystemPath: "Path",
  numeric: "Number",
  multipleLines: "Multi-line",
};

const AGENT_NAMES: Record<string, string> = {
  claude_code: "Claude Code",
  codex: "Codex",
  opencode: "OpenCode",
  pi: "Pi",
};

// Applications whose icon stands for an agent, tried in order.
const AGENT_BUNDLE_IDS: Record<string, readonly string[]> = {
  claude_code: ["com.anthropic.claudefordesktop", "com.anthropic.claude-code"],
  codex: ["com.openai.codex"],
};

// The agent's key: lower case, "-" read as "_" (the store writes "claude-code").
const agentKey = (agent: string) => agent.trim().toLowerCase().replaceAll("-", "_");

// The agent's display name; an agent we do not know keeps its own name.
export function agentName(agent: string | null | undefined): string | null {
  if (!agent || !agent.trim()) return null;
  return AGENT_NAMES[agentKey(agent)] ?? agent.trim();
}

// x rounded to the nearest whole number, halves upward.
const round = (x: number) => Math.floor(x + 0.5);

// "now", "5m ago", "3h ago", "2d ago", "1w ago", "4mo ago", "2y ago" (both in ms).
export function relativeAge(copiedAt: number, now: number): string {
  const s = Math.max(0, round((now - copiedAt) / 1000));
  if (s < 45) return "now";
  const m = round(s / 60);
  if (m < 60) return `${m}m ago`;
  const h = round(m / 60);
  if (h < 24) return `${h}h ago`;
  const d = round(h / 24);
  if (d < 7) return `${d}d ago`;
  if (d < 30) return `${round(d / 7)}w ago`;
  if (d < 365) return `${round(d / 30)}mo ago`;
  return `${round(d / 365)}y ago`;
}

// "999 B", "1.5 KB", "15 KB", "2.5 MB", "12 MB" (decimal units).
export function formatBytes(n: number): string {
  if (n < 1000) return `${n} B`;
  if (n < 1_000_000) return `${n < 10_000 ? (n / 1000).toFixed(1) : Math.round(n / 1000)} KB`;
  return `${n < 10_000_000 ? (n / 1_000_000).toFixed(1) : Math.round(n / 1_000_000)} MB`;
}

export interface ImageSize {
  width: number;
  height: number;
}

// Source, kind, picture size when known, age: "Claude Code · Text · 5m ago".
export function entryMeta(entry: ClipboardEntry, now: number, size?: ImageSize | null): string {
  const parts: string[] = [];
  const source = agentName(entry.agentSession) ?? entry.sourceAppName;
  if (source) parts.push(source);
  parts.push(KIND_LABELS[entry.kind]);
  if (entry.kind === "image" && size) parts.push(`${size.width} × ${size.height}`);
  parts.push(relativeAge(entry.copiedAt, now));
  return parts.join(" · ");
}

// "Codex in Terminal · 5/1/24, 8:00 AM · 1.5 MB".
export function entryDetail(entry: ClipboardEntry, locale?: string): string {
  const agent = agentName(entry.agentSession);
  const app = entry.sourceAppName;
  const who = agent && app ? `${agent} in ${app}` : (agent ?? app ?? "Unknown app");
  const when = new Intl.DateTimeFormat(locale, { dateStyle: "short", timeStyle: "short" }).format(entry.copiedAt);
  const parts = [who, when];
  if (entry.kind === "image" && entry.byteCount > 0) parts.push(formatBytes(entry.byteCount));
  return parts.join(" · ");
}

// A revealed secret shows the first line of its text (at most 160 characters); anything
// else shows the stored preview.
export function entryPreview(entry: ClipboardEntry, revealed: boolean, revealedText?: string | null): string {
  if (entry.isSecret && revealed && revealedText) {
    const first = revealedText.split(/\r\n|\n/, 1)[0];
    if (first) return [...first].slice(0, 160).join("");
  }
  return entry.preview;
}

export function isEntryVisible(entry: ClipboardEntry, revealedIds: Iterable<string>): boolean {
  return !entry.isSecret || new Set(revealedIds).has(entry.id);
}

export function facetLabels(facets: readonly string[]): string[] {
  return facets.map((f) => FACET_LABELS[f] ?? f).sort();
}

export function validHexColor(text: string | null | undefined): string | null {
  return text && HEX_COLOR.test(text) ? text : null;
}

const IMAGE_FILE = /\.(png|jpe?g|gif|tiff?|webp|bmp)$/i;

// Whether the entry can be shown as a picture: images, and a single image file.
export function isImageLike(entry: ClipboardEntry): boolean {
  if (entry.isSecret) return false;
  if (entry.kind === "image") return true;
  return entry.kind === "file" && (entry.fileCount ?? 1) === 1 && IMAGE_FILE.test(entry.preview.trim());
}

// ---- icons --------------------------------------------------------------------------

interface Glyph {
  viewBox: string;
  frame: string;
  evenOdd: boolean;
  block?: string;
}

const GLYPHS: Record<string, Glyph> = {
  opencode: {
    viewBox: "0.25 0.1875 0.5 0.625",
    frame: "M0.25 0.1875h0.5v0.625h-0.5z M0.375 0.3125h0.25v0.375h-0.25z",
    evenOdd: true,
    block: "M0.375 0.4375h0.25v0.25h-0.25z",
  },
  pi: {
    viewBox: "0.2066 0.2066 0.5868 0.5868",
    frame:
      "M0.2066 0.2066H0.6467V0.5H0.5V0.6467H0.3533V0.7934H0.2066Z M0.3533 0.3533h0.1467v0.1467h-0.1467z M0.6467 0.5h0.1467v0.2934h-0.1467z",
    evenOdd: false,
  },
};

export function hasAgentGlyph(agent: string | null | undefined): boolean {
  return !!agent && agentKey(agent) in GLYPHS;
}

// The drawn mark of an agent without an application icon: the frame in the primary
// text colour, the block in the secondary.
export function AgentGlyph({ agent, size = 16, class: className }: { agent: string; size?: number; class?: string }) {
  const glyph = GLYPHS[agentKey(agent)];
  if (!glyph) return null;
  return (
    <svg width={size} height={size} viewBox={glyph.viewBox} class={className} aria-hidden="true" data-agent={agentKey(agent)}>
      <path d={glyph.frame} fill="var(--tm-text-primary)" fill-rule={glyph.evenOdd ? "evenodd" : undefined} />
      {glyph.block ? <path d={glyph.block} fill="var(--tm-text-secondary)" /> : null}
    </svg>
  );
}

// Any other agent: the sparkles icon at 52% of the box.
export function FallbackAgentIcon({ size = 16, class: className }: { size?: number; class?: string }) {
  return (
    <span class={className} style={{ display: "inline-grid", placeItems: "center", width: size, height: size }}>
      <Icons.Sparkles size={Math.round(size * 0.52 * 100) / 100} aria-hidden="true" />
    </span>
  );
}

// The first icon found among the agent's applications; answers that arrive after the
// entry changed are dropped.
export function useAgentIcon(source: IconSource, agent: string | null | undefined): string | null {
  return useIcon(source, agent ? (AGENT_BUNDLE_IDS[agentKey(agent)] ?? []) : [], agent);
}

export function useAppIcon(source: IconSource, bundleId: string | null | undefined): string | null {
  return useIcon(source, bundleId ? [bundleId] : [], bundleId);
}

// The icon for the entry named by `key`, looked up again when the key changes.
function useIcon(source: IconSource, ids: readonly string[], key: string | null | undefined): string | null {
  const [icon, setIcon] = useState<string | null>(null);
  useEffect(() => {
    setIcon(null);
    let current = true;
    void firstIcon(source, ids, () => current, setIcon);
    return () => {
      current = false;
    };
  }, [source, key]);
  return icon;
}
