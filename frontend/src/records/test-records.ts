// Records for unit tests: a clipboard entry as the back end sends it.
import type { ClipboardEntry } from "./clipboard";

export const clipboardEntry = (over: Partial<ClipboardEntry> = {}): ClipboardEntry => ({
  id: "e1",
  kind: "text",
  facets: [],
  preview: "hello",
  sourceAppName: null,
  sourceBundleId: null,
  agentSession: null,
  copiedAt: Date.UTC(2026, 4, 1, 8, 0),
  isPinned: false,
  isSecret: false,
  color: null,
  thumbnailPath: null,
  byteCount: 5,
  fileCount: null,
  ...over,
});
