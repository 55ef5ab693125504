// The library window's records (snake_case keys, as the library store writes them;
// unknown keys are dropped): the search the page sends, item summaries and pages, whole
// items, the sidebar's facets, folders, the last import, shares and the requests other
// parts of the program park for the window; and the image and Ostrand imports' requests,
// progress and reports.
import {
  bool,
  int,
  list,
  literal,
  mapOf,
  nullable,
  num,
  oneOf,
  optional,
  record,
  text,
  union,
  withDefault,
  type Infer,
} from "./schema";

export const KINDS = ["image", "full_page", "text", "color", "bookmark", "video"] as const;
export type Kind = (typeof KINDS)[number];
export const SORTS = ["newest", "oldest", "source", "title"] as const;
export type Sort = (typeof SORTS)[number];
export type Collection = "all" | "inbox" | "recent" | "trash";

// The search record the page sends; every member is the page's own choice.
export interface Query {
  text: string;
  kind: Kind | null;
  app: string | null;
  tags: string[];
  in_trash: boolean;
  collection: Collection;
  folder_id: string | null;
  ids?: string[];
  import_id?: string;
  sort: Sort;
  limit: number;
  cursor: string | null;
}
export const PAGE_SIZE = 100;
export const MAX_TEXT = 2000;

const whole = () => int({ min: 0 });

export const ItemSummarySchema = record({
  id: text({ min: 1 }),
  revision_id: text(),
  title: text(),
  kind: oneOf(KINDS),
  created_at: text(),
  trashed_at: withDefault(nullable(text()), null),
  source_app: withDefault(nullable(text()), null),
  tags: withDefault(list(text()), []),
  excerpt: withDefault(text(), ""),
  color: withDefault(nullable(text()), null),
  duration_seconds: withDefault(nullable(num()), null),
  width: optional(whole()),
  height: optional(whole()),
});
export type ItemSummary = Infer<typeof ItemSummarySchema>;

export const PageSchema = record({
  items: list(ItemSummarySchema),
  next_cursor: withDefault(nullable(text()), null),
  total: withDefault(nullable(whole()), null),
});
export type Page = Infer<typeof PageSchema>;

const RectSchema = record({ x: num(), y: num(), width: num(), height: num() });
const SourceSchema = record({
  app: text(),
  bundle_id: withDefault(nullable(text()), null),
  window_title: withDefault(text(), ""),
  url: withDefault(nullable(text()), null),
});
const TagSchema = record({ name: text(), source: withDefault(text(), "user"), suppressed: withDefault(bool(), false) });
const AssetSchema = record({ hash: text(), mime_type: text(), byte_length: whole(), width: whole(), height: whole() });

export const PayloadSchema = union(
  record({ kind: oneOf(["image", "full_page"] as const), asset: AssetSchema }),
  record({ kind: literal("video"), asset: AssetSchema, poster: AssetSchema, duration_seconds: num() }),
  record({ kind: literal("bookmark"), url: text(), asset: AssetSchema }),
  record({ kind: literal("text"), text: text() }),
  record({ kind: literal("color"), hex: text() }),
);
export type Payload = Infer<typeof PayloadSchema>;

export const ItemSchema = record({
  id: text({ min: 1 }),
  revision_id: text(),
  created_at: text(),
  updated_at: withDefault(text(), ""),
  trashed_at: withDefault(nullable(text()), null),
  title: text(),
  note: withDefault(text(), ""),
  tags: withDefault(list(TagSchema), []),
  context: record({
    capture_mode: withDefault(text(), ""),
    captured_at: withDefault(text(), ""),
    sources: withDefault(list(SourceSchema), []),
    ocr_text: withDefault(text(), ""),
    region: withDefault(nullable(RectSchema), null),
  }),
  payload: PayloadSchema,
});
export type Item = Infer<typeof ItemSchema>;

const CountsSchema = record({ all: whole(), inbox: whole(), recent: whole(), trash: whole() });
export const FacetsSchema = record({
  total: whole(),
  collections: CountsSchema,
  sources: list(
    record({
      name: text(),
      bundle_id: withDefault(nullable(text()), null),
      count: whole(),
      icon_data_url: withDefault(nullable(text()), null),
    }),
  ),
  tags: list(record({ name: text(), count: whole() })),
  types: mapOf(whole()),
});
export type Facets = Infer<typeof FacetsSchema>;

export const FolderSchema = record({
  id: text({ min: 1 }),
  name: text(),
  parent_id: withDefault(nullable(text()), null),
  count: withDefault(whole(), 0),
});
export type Folder = Infer<typeof FolderSchema>;

export const ImportRecordSchema = record({ id: text({ min: 1 }), source: text(), started_at: text(), count: whole() });
export type ImportRecord = Infer<typeof ImportRecordSchema>;

// What another part of the program asks the window to show; a reveal needs an id.
export const LibraryRequestSchema = union(
  record({ kind: literal("search"), query: text() }),
  record({ kind: literal("reveal"), id: text({ min: 1 }) }),
);
export type LibraryRequest = Infer<typeof LibraryRequestSchema>;

export const ShareSchema = record({ id: text(), source_id: withDefault(nullable(text()), null) });

// ---- imports ----------------------------------------------------------------------------

export type Destination =
  | { kind: "unfiled" }
  | { kind: "existing"; folder_id: string }
  | { kind: "new"; name: string; parent_id: string | null };

export interface ImportRequest {
  job_id: string;
  paths: string[];
  destination: Destination;
}

export const FileResultSchema = record({
  path: text(),
  item_id: withDefault(nullable(text()), null),
  folder_id: withDefault(nullable(text()), null),
  status: oneOf(["imported", "skipped", "failed"] as const),
  message: withDefault(nullable(text()), null),
});
export type FileResult = Infer<typeof FileResultSchema>;

export const ImportReportSchema = record({
  job_id: text(),
  imported: whole(),
  skipped: whole(),
  failed: whole(),
  cancelled: bool(),
  items: list(FileResultSchema),
  flattened_directories: list(text()),
  destination_folder_id: withDefault(nullable(text()), null),
  error: withDefault(nullable(text()), null),
});
export type ImportReport = Infer<typeof ImportReportSchema>;

export const ImportProgressSchema = record({
  job_id: text(),
  phase: union(literal("scanning"), literal("importing")),
  current_path: nullable(text()),
  completed: whole(),
  total: whole(),
  imported: whole(),
  skipped: whole(),
  failed: whole(),
});
export type ImportProgress = Infer<typeof ImportProgressSchema>;

export const OstrandAvailabilitySchema = record({ clipboard: bool(), library_items: whole() });
export type OstrandAvailability = Infer<typeof OstrandAvailabilitySchema>;

export const OstrandReportSchema = record({
  clipboard: withDefault(nullable(record({ imported: whole(), skipped: whole() })), null),
  library: withDefault(nullable(record({ imported: whole() })), null),
  message: text(),
});
export type OstrandReport = Infer<typeof OstrandReportSchema>;

export type OstrandScope = "clipboard" | "clipboard_and_library" | "library";

// ---- kinds, media addresses and identifier pages -----------------------------------------

// The shortest kind word for a tile's caption.
export const KIND_LABELS: Record<Kind, string> = {
  image: "Screenshot",
  full_page: "Scrolling capture",
  text: "Text",
  color: "Color",
  bookmark: "Bookmark",
  video: "Recording",
};

export const isPicture = (kind: Kind) => kind === "image" || kind === "full_page" || kind === "bookmark" || kind === "video";

// The media addresses of an item's pictures under the run's media base.
// The revision names the picture's version: a picture is served for as long as the page
// lives without asking again, so a new revision (an edit saved from the editor) must be a
// new address, or the old picture keeps showing.
export const pictureUrl = (base: string, id: string, size: "thumbnail" | "gallery" | "original", revision: string) =>
  `${base}/${id}/${size}?revision=${encodeURIComponent(revision)}`;

export const ID_PAGE = 100;
// Identifier lists (the Shared view) go to the store in pages of at most 100.
export function idPages(ids: string[]): string[][] {
  const pages: string[][] = [];
  for (let i = 0; i < ids.length; i += ID_PAGE) pages.push(ids.slice(i, i + ID_PAGE));
  return pages;
}
