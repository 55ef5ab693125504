// The viewer of the item open: its picture, text, colour or video, its title, note and
// tags as an unsaved draft, and where and when it was captured.
import type { JSX } from "preact";
import { useState } from "preact/hooks";
import { mediaUrl } from "../../ipc/bridge";
import { pictureUrl } from "../../records/library";
import type { Conventions } from "../../platform/conventions";
import { Button } from "../../ui/controls";
import { Icons } from "../../ui/icons";
import { playbackError } from "../../ui/playback";
import { useLibraryStore } from "./parts";
import { isDirty } from "./store";

// A recording in the details: the player, or the sentence saying why it cannot play.
function Recording({ poster, src }: { poster: string; src: string }) {
  const [unplayable, setUnplayable] = useState<string | null>(null);
  return (
    <>
      <video controls preload="metadata" poster={poster} src={src} onError={(e) => setUnplayable(playbackError((e.currentTarget as HTMLVideoElement).error))} onPlaying={() => setUnplayable(null)} />
      {unplayable && <p role="alert">{unplayable}</p>}
    </>
  );
}

export function Details({ conventions }: { conventions: Conventions }) {
  const store = useLibraryStore();
  const detail = store.state.detail!;
  const { item, draft } = detail;
  const base = store.state.mediaBase;
  const [tagText, setTagText] = useState("");
  const payload = item.payload;
  let viewer: JSX.Element | null = null;
  if (payload.kind === "text") viewer = <pre class="tm-lib-text">{payload.text}</pre>;
  else if (payload.kind === "color") viewer = <span class="tm-lib-swatch tm-lib-swatch-large" style={{ background: payload.hex }} aria-label={payload.hex} />;
  else if (payload.kind === "video" && base)
    viewer = <Recording key={item.id} poster={mediaUrl(pictureUrl(base, item.id, "original", item.revision_id))} src={mediaUrl(`${base}/${item.id}/${payload.asset.hash}/video`)} />;
  else if (base) viewer = <img src={mediaUrl(pictureUrl(base, item.id, "gallery", item.revision_id))} alt={item.title} />;
  const source = item.context.sources[0];
  return (
    <aside class="tm-lib-details" aria-label="Item details">
      <div class="tm-lib-viewer">{viewer}</div>
      {payload.kind === "bookmark" ? (
        <p class="tm-lib-address">
          <Icons.Link size={12} /> {payload.url}
        </p>
      ) : null}
      <label>
        Title
        <input value={draft.title} maxLength={2000} onInput={(e) => store.editDraft({ title: (e.target as HTMLInputElement).value })} />
      </label>
      <label>
        Note
        <textarea value={draft.note} maxLength={2000} rows={3} onInput={(e) => store.editDraft({ note: (e.target as HTMLTextAreaElement).value })} />
      </label>
      <div class="tm-lib-tags" aria-label="Tags">
        {draft.tags.map((t) => (
          <span key={t} class="tm-lib-tag">
            {t}
            <button type="button" aria-label={`Remove tag ${t}`} onClick={() => store.editDraft({ tags: draft.tags.filter((x) => x !== t) })}>
              <Icons.X size={10} />
            </button>
          </span>
        ))}
        <input
          aria-label="Add a tag"
          placeholder="Add tag"
          value={tagText}
          onInput={(e) => setTagText((e.target as HTMLInputElement).value)}
          onKeyDown={(e) => {
            if (e.key !== "Enter") return;
            e.preventDefault();
            e.stopPropagation();
            const tag = tagText.trim();
            if (tag && !draft.tags.includes(tag)) store.editDraft({ tags: [...draft.tags, tag] });
            setTagText("");
          }}
        />
      </div>
      <div class="tm-lib-detail-actions">
        <Button size="sm" disabled={!isDirty(detail) || detail.saving} onClick={() => void store.saveDetail()}>
          {detail.saving ? "Saving…" : "Save"}
        </Button>
        {detail.conflict ? (
          <Button size="sm" variant="outline" onClick={() => void store.reloadDetail()}>
            Reload
          </Button>
        ) : null}
        <Button size="sm" variant="ghost" onClick={() => void store.closeDetail()}>
          Close
        </Button>
      </div>
      <dl class="tm-lib-context">
        {source ? (
          <>
            <dt>Application</dt>
            <dd>{source.app}</dd>
            {source.window_title ? (
              <>
                <dt>Window</dt>
                <dd>{source.window_title}</dd>
              </>
            ) : null}
            {source.url ? (
              <>
                <dt>Address</dt>
                <dd>{source.url}</dd>
              </>
            ) : null}
          </>
        ) : null}
        <dt>Captured</dt>
        <dd>{new Date(item.context.captured_at || item.created_at).toLocaleString()}</dd>
        {item.trashed_at ? (
          <>
            <dt>{conventions.trash.name}</dt>
            <dd>{new Date(item.trashed_at).toLocaleString()}</dd>
          </>
        ) : null}
      </dl>
      {item.context.ocr_text ? (
        <details class="tm-lib-ocr">
          <summary>Recognized text</summary>
          <pre>{item.context.ocr_text}</pre>
        </details>
      ) : null}
    </aside>
  );
}
