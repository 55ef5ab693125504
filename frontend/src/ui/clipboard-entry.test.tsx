import { act, cleanup, render } from "@testing-library/preact";
import { afterEach, describe, expect, it, vi } from "vitest";
import { clipboardEntry } from "../records/test-records";
import {
  agentName,
  AgentGlyph,
  entryDetail,
  entryMeta,
  entryPreview,
  facetLabels,
  formatBytes,
  hasAgentGlyph,
  isEntryVisible,
  isImageLike,
  relativeAge,
  useAgentIcon,
  validHexColor,
} from "./clipboard-entry";

const entry = clipboardEntry;
const COPIED = entry().copiedAt;

afterEach(cleanup);

describe("clipboard entry lines", () => {
  it.each([
    [0, "now"],
    [44.4, "now"],
    [44.5, "1m ago"],
    [45, "1m ago"],
    [-30, "now"],
    [89 * 60, "1h ago"],
    [3 * 86400, "3d ago"],
    [6.5 * 86400, "1w ago"],
    [10 * 86400, "1w ago"],
    [40 * 86400, "1mo ago"],
    [400 * 86400, "1y ago"],
  ])("relativeAge of %s s is %s", (seconds, text) => {
    expect(relativeAge(COPIED, COPIED + seconds * 1000)).toBe(text);
  });

  it.each([
    [999, "999 B"],
    [1000, "1.0 KB"],
    [1500, "1.5 KB"],
    [15000, "15 KB"],
    [2500000, "2.5 MB"],
    [25000000, "25 MB"],
  ])("formatBytes(%s) is %s", (n, text) => {
    expect(formatBytes(n)).toBe(text);
  });

  it("names the agent before the application, and the picture size only for images", () => {
    const now = COPIED + 5 * 60_000;
    expect(entryMeta(entry({ agentSession: "claude-code", sourceAppName: "Terminal" }), now)).toBe("Claude Code · Text · 5m ago");
    expect(entryMeta(entry({ kind: "image", sourceAppName: "GIMP" }), now, { width: 640, height: 480 })).toBe(
      "GIMP · Image · 640 × 480 · 5m ago",
    );
    expect(entryMeta(entry(), now, { width: 1, height: 1 })).toBe("Text · 5m ago");
    expect(agentName("OPENCODE")).toBe("OpenCode");
    expect(agentName("aider")).toBe("aider");
  });

  it("details say who and when, and the size of pictures", () => {
    const when = new Intl.DateTimeFormat("en-US", { dateStyle: "short", timeStyle: "short" }).format(COPIED);
    expect(entryDetail(entry({ agentSession: "codex", sourceAppName: "Terminal" }), "en-US")).toBe(`Codex in Terminal · ${when}`);
    expect(entryDetail(entry({ kind: "image", byteCount: 1500 }), "en-US")).toBe(`Unknown app · ${when} · 1.5 KB`);
    expect(entryDetail(entry({ kind: "image", byteCount: 0, sourceAppName: "GIMP" }), "en-US")).toBe(`GIMP · ${when}`);
  });

  it("a revealed secret shows its first line, cut to 160 characters", () => {
    const secret = entry({ isSecret: true, preview: "••••••••" });
    expect(entryPreview(secret, true, "hunter2\r\nsecond line")).toBe("hunter2");
    expect(entryPreview(secret, true, "x".repeat(200))).toHaveLength(160);
    expect(entryPreview(secret, true, "\nsecond")).toBe("••••••••");
    expect(entryPreview(secret, false, "hunter2")).toBe("••••••••");
    expect(isEntryVisible(secret, [])).toBe(false);
    expect(isEntryVisible(secret, ["e1"])).toBe(true);
  });

  it.each([
    ["an image", entry({ kind: "image" }), true],
    ["a secret image", entry({ kind: "image", isSecret: true }), false],
    ["one PNG file", entry({ kind: "file", preview: " /tmp/Shot.PNG ", fileCount: 1 }), true],
    ["a file without a count", entry({ kind: "file", preview: "/tmp/a.webp", fileCount: null }), true],
    ["two files", entry({ kind: "file", preview: "/tmp/a.png", fileCount: 2 }), false],
    ["a text file", entry({ kind: "file", preview: "/tmp/a.txt", fileCount: 1 }), false],
    ["text naming a picture", entry({ preview: "a.png" }), false],
  ])("isImageLike: %s", (_, e, expected) => {
    expect(isImageLike(e)).toBe(expected);
  });

  it("labels facets sorted and checks colours", () => {
    expect(facetLabels(["sourceCode", "color", "custom"])).toEqual(["Code", "Colour", "custom"]);
    expect(validHexColor("#A0b1C2")).toBe("#A0b1C2");
    expect(validHexColor("#abc")).toBeNull();
    expect(validHexColor(null)).toBeNull();
  });
});

describe("agent icons", () => {
  it("draws a glyph for opencode and pi only", () => {
    expect([hasAgentGlyph("opencode"), hasAgentGlyph("Pi"), hasAgentGlyph("codex")]).toEqual([true, true, false]);
    const { container } = render(<AgentGlyph agent="opencode" />);
    const paths = container.querySelectorAll("path");
    expect(paths).toHaveLength(2);
    expect(paths[0].getAttribute("fill-rule")).toBe("evenodd");
    expect(container.querySelector("svg")?.getAttribute("viewBox")).toBe("0.25 0.1875 0.5 0.625");
  });

  it("tries the agent's applications in order and drops answers for an entry that changed", async () => {
    const answers: Record<string, (v: string | null) => void> = {};
    const bridge = { appIcon: vi.fn((id: string) => new Promise<string | null>((r) => (answers[id] = r))) };
    let icon: string | null = "unset";
    function Row({ agent }: { agent: string }) {
      icon = useAgentIcon(bridge, agent);
      return null;
    }
    const { rerender } = render(<Row agent="claude_code" />);
    await act(async () => answers["com.anthropic.claudefordesktop"](null));
    await act(async () => answers["com.anthropic.claude-code"]("asset:/claude.png"));
    expect(icon).toBe("asset:/claude.png");

    rerender(<Row agent="codex" />);
    rerender(<Row agent="pi" />);
    await act(async () => answers["com.openai.codex"]("asset:/codex.png"));
    expect(icon).toBeNull();
  });
});
