// Ingest, reading, stored edits, recordings and changes of single items (library.h).
//
// Revision model: every change makes a new revision (new random revision_id, the old one
// as parent), written once to its immutable revision file and to the item file, then
// projected into the catalogue by publish().
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <map>
#include <set>

#include <fmt/format.h>

#include "core/files/io.h"
#include "core/ids/ids.h"
#include "library/library.h"
#include "library/validate.h"

namespace quorbit::library {

using core::json::Value;

// Called after each piece that ingest_video_asset has written to its staging file; null means no
// call. It runs before the final length check, so a source that grows or shrinks during the call
// is noticed there. This is a plain global, so set it while no other thread is copying a
// recording.
bool (*video_copy_hook)(const fs::path& source) = nullptr;

namespace {

// Applied twice: to the size found before the copy, and to the running total, because the source
// may grow while it is read.
constexpr std::uint64_t kMaxRecording = 137'438'953'472;  // 128 GiB

// Changes only the bytes a to z, whatever the locale: "#a1b2ff" becomes "#A1B2FF". Colours are
// stored and compared in this form.
std::string upper_ascii(std::string_view text) {
  std::string out(text);
  for (char& c : out) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return out;
}

// Follows symbolic links, so a link to a regular file counts. Any stat error, not just a missing
// file, gives false.
bool is_regular_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

// Serialises the whole item on each call, which is why fit_context works from estimates between
// calls.
std::size_t pretty_size(const Item& item) { return to_pretty(item).size(); }

// Keeps an item within the metadata limit by trimming what the capture recorded about
// its surroundings: elements (with their texts) first, last source first, then the
// recognised text. The picture and the user's own fields are never touched. Sizes are
// estimated from the pieces removed and checked again on the whole item, so a large
// item is serialised only a few times.
void fit_context(Item& item) {
  constexpr std::size_t kSlack = 4096;  // indentation and separators around removed pieces
  std::size_t size = pretty_size(item);
  for (auto source = item.context.sources.rbegin(); source != item.context.sources.rend(); ++source) {
    // Runs again when the estimate fell short. Each pass removes at least one element, so the loop
    // ends.
    while (size > kMaxMetadataBytes && !source->elements.empty()) {
      std::size_t excess = size - kMaxMetadataBytes;
      std::size_t removed = 0;
      // With an excess of 10,000 bytes the loop goes on until more than 14,096 have been counted.
      // Elements counted at 5,000 each would stop it after the third, at 15,000.
      while (!source->elements.empty() && removed <= excess + kSlack) {
        removed += core::json::to_pretty(to_json(source->elements.back())).size() + 64;
        source->elements.pop_back();
      }
      size = pretty_size(item);
    }
  }
  // Still too large at this point means that no source has any elements left.
  while (size > kMaxMetadataBytes && !item.context.ocr_text.empty()) {
    std::size_t excess = size - kMaxMetadataBytes;
    std::string& text = item.context.ocr_text;
    // A text of 100,000 bytes with an excess of 10,000 keeps 85,904. A text no longer than the
    // excess plus the slack is dropped whole.
    std::size_t keep = text.size() > excess + kSlack ? text.size() - excess - kSlack : 0;
    while (keep > 0 && (static_cast<unsigned char>(text[keep]) & 0xC0) == 0x80) --keep;
    // The step back above stops at the first byte of a UTF-8 sequence, and the cut falls just
    // before it, so no character is split.
    text.resize(keep);
    size = pretty_size(item);
  }
}

}  // namespace

// ---- stored edits record ----------------------------------------------------------------

Value to_json(const StoredEdits& e) {
  // These five names are the stored format and must match those in decode below. Renaming one in a
  // single place makes existing records unreadable.
  Value o = Value::object();
  o["format_version"] = e.format_version;
  o["item_id"] = e.item_id;
  o["image_hash"] = e.image_hash;
  o["base"] = to_json(e.base);
  o["document"] = e.document;
  return o;
}

core::json::Result<void> decode(const Value& v, StoredEdits& out) {
  return core::json::Fields("struct StoredEdits")
      .required("format_version", out.format_version)
      .required("item_id", out.item_id)
      .required("image_hash", out.image_hash)
      .required("base", out.base)
      .required("document", out.document)
      .read(v);
}

// Only the type is checked here: a base has to be a PNG. The remaining asset checks are shared
// with recordings through validate_asset.
Result<void> edits::validate_base(const Asset& asset) {
  if (asset.mime_type != "image/png") return fail_invalid("Invalid edited image base");
  return video::validate_asset(asset);
}

// Gives one entry for each JSON file found. A record that cannot be read or fails a check does not
// fail the call: its error is kept in the entry's edits. Only a failure to resolve or list the
// folder ends the call, and a missing folder gives an empty list.
Result<std::vector<edits::Entry>> edits::stored_edits(const fs::path& root) {
  auto folder = checked_path(root, "metadata/edits");
  if (!folder) return std::unexpected(folder.error());
  std::vector<Entry> entries;
  if (!exists_following(*folder)) return entries;
  std::vector<fs::path> paths;
  if (auto r = archive::collect_json_paths(*folder, 0, paths); !r) return std::unexpected(r.error());
  // Makes the result independent of the order in which the file system lists the files.
  std::sort(paths.begin(), paths.end());
  for (const auto& path : paths) {
    Entry entry;
    auto rel = path.lexically_relative(root);
    // A path that leads out of the root, such as "../x.json", is reported with an empty relative
    // path.
    entry.relative_path = rel.empty() || rel.begin()->string() == ".." ? std::string() : rel.generic_string();
    // The lambda is called on the spot so that its early returns end up in this entry instead of
    // leaving the whole function.
    entry.edits = [&]() -> Result<StoredEdits> {
      auto read = read_versioned<StoredEdits>(path);
      if (!read) return read;
      // The id comes from the file's content, so it is checked before a path is built from it.
      if (auto r = valid_id(read->item_id); !r) return std::unexpected(r.error());
      // The file's place and the id inside it have to agree. A valid record copied under another
      // item's name is refused.
      if (edits_relative_path(read->item_id) != entry.relative_path) {
        return fail_invalid("Edits are stored at an unexpected path");
      }
      if (auto r = validate_base(read->base); !r) return std::unexpected(r.error());
      return read;
    }();
    entries.push_back(std::move(entry));
  }
  return entries;
}

// ---- content objects ----------------------------------------------------------------------

Result<Asset> Library::store_png(std::string_view png, std::uint32_t width, std::uint32_t height) {
  // The digest decides the path, so the same bytes stored twice share one object. Width and height
  // are only passed through: the callers here run validate_png first.
  const std::string hash = digest(png);
  const std::string rel = asset_relative_path(hash);
  if (auto r = create_archive_parent(root(), rel); !r) return std::unexpected(r.error());
  const fs::path path = root() / rel;
  if (!exists_following(path)) {
    if (auto r = atomic_bytes(path, png); !r) return std::unexpected(r.error());
  } else if (auto r = verify_asset_file(path, hash, png.size()); !r) {
    // The object's name is the digest of these very bytes, so an object that holds
    // something else is damaged: put the right content in its place instead of failing
    // every later save of this picture.
    if (r.error().kind != ErrorKind::invalid || r.error().message.find("mismatch") == std::string::npos) {
      // Other errors, such as a failed read, are passed on so that an object which merely could
      // not be checked is not overwritten. The choice depends on the word "mismatch" in the
      // message from verify_asset_file; rewording it would end the repair both here and in
      // ingest_video_asset.
      return std::unexpected(r.error());
    }
    if (auto w = atomic_bytes(path, png); !w) return std::unexpected(w.error());
  }
  return Asset{hash, rel, "image/png", png.size(), width, height};
}

Result<Asset> Library::ingest_asset(std::optional<std::string_view> png, std::uint32_t width, std::uint32_t height) {
  // Refused here so that ingest_with_video can pass its optional picture on without testing it for
  // images and bookmarks.
  if (!png) return fail_invalid("Image bytes are required");
  if (auto r = validate_png(*png, width, height); !r) return std::unexpected(r.error());
  return store_png(*png, width, height);
}

Result<Asset> Library::ingest_video_asset(const fs::path& source, std::uint32_t width, std::uint32_t height) {
  struct stat info {};
  // lstat looks at the link itself, not at its target. O_NOFOLLOW in the open below covers a link
  // put in place between the two calls.
  if (::lstat(source.c_str(), &info) != 0) return failure(io_errno(errno));
  if (S_ISLNK(info.st_mode)) return failure(symlink_error(source));
  constexpr std::string_view kRange = "Recording must be an MP4 file between 16 bytes and 128 GiB";
  // The lower bound matches the 16 bytes of header read below.
  if (!S_ISREG(info.st_mode) || info.st_size < 16 || static_cast<std::uint64_t>(info.st_size) > kMaxRecording) {
    return fail_invalid(kRange);
  }
  const auto size = static_cast<std::uint64_t>(info.st_size);
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (in < 0) return failure(io_errno(errno));
  // Closes the source on every return. The output descriptor has no such guard: it is closed by
  // abandon or explicitly after the copy.
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } in_guard{in};
  unsigned char head[16];
  std::size_t got = 0;
  // A read may return fewer bytes than asked for, so the loop goes on until all 16 are there. Zero
  // here means the file became shorter after lstat.
  while (got < sizeof head) {
    ssize_t n = ::read(in, head + got, sizeof head - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return failure(n < 0 ? io_errno(errno) : io_error("unexpected end of file"));
    got += static_cast<std::size_t>(n);
  }
  // MP4 box lengths are big-endian: the bytes 00 00 00 20 give 32. An ftyp box needs at least 16
  // bytes for its length, type, major brand and minor version.
  std::uint32_t box = (std::uint32_t{head[0]} << 24) | (std::uint32_t{head[1]} << 16) | (std::uint32_t{head[2]} << 8) |
                      std::uint32_t{head[3]};
  if (std::string_view(reinterpret_cast<const char*>(head + 4), 4) != "ftyp" || box < 16) {
    return fail_invalid("Recording is not an MP4 container");
  }
  // Back to the start, because the header bytes belong in both the digest and the copy.
  if (::lseek(in, 0, SEEK_SET) != 0) return failure(io_errno(errno));

  // Staging lies under the same root as the objects, since rename works only within one file
  // system.
  auto staging = checked_path(root(), "staging");
  if (!staging) return std::unexpected(staging.error());
  fs::path temporary;
  int out = -1;
  // O_EXCL makes open fail on a name already taken. Only that failure leads to another random
  // name, at most 64 times; any other error ends the import at once.
  for (int attempt = 0; attempt < 64 && out < 0; ++attempt) {
    temporary = *staging / fmt::format(".tmp{}", new_id().substr(0, 6));
    out = core::files::io::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (out < 0 && errno != EEXIST) return failure(io_errno(errno));
  }
  if (out < 0) return failure(io_errno(EEXIST));
  // The way out for failures while the staging file exists: it closes the descriptor if still open
  // and removes the file. The error is built from errno before the call, so the close and unlink
  // in here cannot change it.
  auto abandon = [&](Error error) -> Result<Asset> {
    if (out >= 0) ::close(out);
    (void)core::files::io::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  // The digest is taken from the same buffer that is written out, so it describes the copy even if
  // the source changes meanwhile.
  core::Sha256 sha;
  std::uint64_t total = 0;
  std::string buffer(kDigestPiece, '\0');
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(io_errno(errno));
    }
    if (n == 0) break;
    total += static_cast<std::uint64_t>(n);
    // Tested before the piece is written, so a source that keeps growing cannot push the staging
    // file past the limit.
    if (total > kMaxRecording) return abandon(invalid("Recording exceeds 128 GiB"));
    std::string_view piece(buffer.data(), static_cast<std::size_t>(n));
    sha.update(piece);
    // write may accept only part of the piece; the rest is offered again from where it stopped.
    while (!piece.empty()) {
      ssize_t w = core::files::io::write(out, piece.data(), piece.size());
      if (w < 0) {
        if (errno == EINTR) continue;
        return abandon(io_errno(errno));
      }
      piece.remove_prefix(static_cast<std::size_t>(w));
    }
    if (video_copy_hook) video_copy_hook(source);
  }
  // The number of bytes copied has to equal the size seen before opening, so a recording still
  // being written is refused.
  if (total != size) return abandon(invalid("Recording changed while saving"));
  // The data must reach the disk before the rename gives it its final name. Otherwise a crash
  // could leave an object whose content is incomplete.
  if (core::files::io::fsync(out) != 0) return abandon(io_errno(errno));
  ::close(out);
  // Tells abandon that the descriptor is closed. Closing the number again could hit a file that
  // another thread has opened since.
  out = -1;
  const std::string hash = sha.hex();
  const std::string rel = video::relative_path(hash);
  auto parent = create_archive_parent(root(), rel);
  if (!parent) return abandon(parent.error());
  const fs::path target = root() / rel;
  // A link in the object's place is refused before its existence or content is looked at.
  if (auto r = reject_symlink(target); !r) return abandon(r.error());
  bool replace = !exists_following(target);
  if (!replace) {
    auto verified = verify_asset_file(target, hash, size);
    // An object whose content does not match its name is damaged: the verified copy
    // takes its place.
    replace = !verified && verified.error().kind == ErrorKind::invalid &&
              verified.error().message.find("mismatch") != std::string::npos;
    // When the existing object could not be checked at all, it is left alone and the import ends.
    if (!verified && !replace) return abandon(verified.error());
  }
  if (replace) {
    // rename swaps the name in one step, so a reader finds either the old object or the complete
    // new one.
    if (core::files::io::rename(temporary.c_str(), target.c_str()) != 0) return abandon(io_errno(errno));
    // Makes the new name itself survive a crash. The staging name is gone after the rename, so a
    // failure here returns directly instead of through abandon.
    if (auto r = sync_directory(*parent); !r) return std::unexpected(r.error());
  } else {
    (void)core::files::io::unlink(temporary.c_str());
  }
  return Asset{hash, rel, "video/mp4", size, width, height};
}

// ---- ingest ---------------------------------------------------------------------------------

Result<Item> Library::ingest(const NewItem& item, std::optional<std::string_view> png) {
  return ingest_with_video(item, png, std::nullopt, std::nullopt);
}

// Giving dates also changes the tags: they are recorded as manual instead of as coming from the
// context.
Result<Item> Library::ingest_dated(const NewItem& item, std::optional<std::string_view> png, const ItemDates& dates) {
  return ingest_with_video(item, png, std::nullopt, dates);
}

Result<Item> Library::ingest_video(const NewItem& item, const fs::path& recording,
                                   std::optional<std::string_view> poster) {
  // ingest_with_video uses the recording only for video payloads, so without this check it would
  // be silently ignored for other kinds.
  if (!std::holds_alternative<NewVideo>(item.payload)) return fail_invalid("Expected a video payload");
  return ingest_with_video(item, poster, recording, std::nullopt);
}

namespace {

// Whether a repeated ingest under a known id brings the same content.
Result<bool> same_content(const Item& stored, const NewItem& fresh, std::optional<std::string_view> png,
                          const std::optional<fs::path>& recording) {
  // Without picture bytes the answer is "not the same", not an error.
  auto same_picture = [&](const Asset& asset, std::uint32_t w, std::uint32_t h) {
    return png && digest(*png) == asset.hash && w == asset.width && h == asset.height;
  };
  const auto& p = stored.payload.value;
  if (auto* n = std::get_if<NewImage>(&fresh.payload)) {
    auto* s = std::get_if<ImagePayload>(&p);
    return s && same_picture(s->asset, n->width, n->height);
  }
  if (auto* n = std::get_if<NewVideo>(&fresh.payload)) {
    auto* s = std::get_if<VideoPayload>(&p);
    // The cheap comparisons come first, because the file digest further down has to read the whole
    // recording. A stored item of another kind also counts as different.
    if (!s || !recording || !png || digest(*png) != s->poster.hash) return false;
    if (n->width != s->asset.width || n->height != s->asset.height || n->duration_seconds != s->duration_seconds) {
      return false;
    }
    auto d = file_digest(*recording);
    // A recording that cannot be read is an error; calling it "different" would give the caller a
    // misleading message about the id.
    if (!d) return std::unexpected(d.error());
    return d->hash == s->asset.hash && d->length == s->asset.byte_length;
  }
  if (auto* n = std::get_if<NewBookmark>(&fresh.payload)) {
    auto* s = std::get_if<BookmarkPayload>(&p);
    return s && s->url == n->url && same_picture(s->asset, n->width, n->height);
  }
  if (auto* n = std::get_if<NewText>(&fresh.payload)) {
    auto* s = std::get_if<TextPayload>(&p);
    return s && s->text == n->text;
  }
  // The other four kinds have returned by now, so a colour is what remains. "#ff00aa" and
  // "#FF00AA" count as the same.
  auto* n = std::get_if<NewColor>(&fresh.payload);
  auto* s = std::get_if<ColorPayload>(&p);
  return s && upper_ascii(s->hex) == upper_ascii(n->hex);
}

}  // namespace

// Objects are stored first and the item is published last. A failure in between can leave an
// object that no item uses, but not a published item whose object was never stored.
Result<Item> Library::ingest_with_video(const NewItem& fresh, std::optional<std::string_view> png,
                                        std::optional<fs::path> recording, std::optional<ItemDates> dates) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = valid_id(fresh.id); !r) return std::unexpected(r.error());
  // Makes a repeated ingest harmless: the same id with the same content returns the stored item.
  // Title, note, tags and context are not compared, and new values for them are not taken over.
  if (exists_following(item_path(root(), fresh.id))) {
    auto stored = get(fresh.id);
    if (!stored) return stored;
    auto same = same_content(*stored, fresh, png, recording);
    if (!same) return std::unexpected(same.error());
    if (!*same) return fail_invalid("This capture ID already belongs to different content");
    return stored;
  }
  if (auto r = validate_context(fresh.context); !r) return std::unexpected(r.error());
  if (auto r = validate_edit(fresh.title, fresh.note.size(), fresh.tags); !r) return std::unexpected(r.error());

  std::string created = now(clock());
  std::string updated = created;
  // Imported dates are parsed and written again in one format. The update time cannot precede
  // creation: created at 10:00 and updated at 09:00 gives 10:00 for both.
  if (dates) {
    auto c = core::parse_rfc3339(dates->created_at);
    auto u = core::parse_rfc3339(dates->updated_at);
    if (!c || !u) return fail_invalid("Imported dates must be RFC 3339 timestamps");
    created = core::format_rfc3339(*c);
    updated = core::format_rfc3339(std::max(*c, *u));
  }

  Payload payload;
  if (auto* ni = std::get_if<NewImage>(&fresh.payload)) {
    auto asset = ingest_asset(png, ni->width, ni->height);
    if (!asset) return std::unexpected(asset.error());
    payload.value = ImagePayload{*asset};
  } else if (auto* nv = std::get_if<NewVideo>(&fresh.payload)) {
    if (auto r = video::validate_dimensions(nv->width, nv->height, nv->duration_seconds); !r) {
      return std::unexpected(r.error());
    }
    if (!png) return fail_invalid("A video poster is required");
    // The poster's size is read from its own PNG. The width and height in the payload belong to
    // the recording.
    auto size = png_size(*png);
    if (!size) {
      std::string_view message = size.error().message;
      // Drops the 13 characters of the prefix, so "Invalid PNG: too short" is reported as "Invalid
      // poster: too short".
      if (message.starts_with("Invalid PNG: ")) message.remove_prefix(13);
      return fail_invalid(fmt::format("Invalid poster: {}", message));
    }
    auto poster = ingest_asset(png, size->first, size->second);
    if (!poster) return std::unexpected(poster.error());
    if (!recording) return fail_invalid("A video file is required");
    auto asset = ingest_video_asset(*recording, nv->width, nv->height);
    if (!asset) return std::unexpected(asset.error());
    payload.value = VideoPayload{*asset, *poster, nv->duration_seconds};
  } else if (auto* nb = std::get_if<NewBookmark>(&fresh.payload)) {
    // Checked before the picture is stored, so a bad address leaves no object behind.
    if (auto r = validate_bookmark_url(nb->url); !r) return std::unexpected(r.error());
    auto asset = ingest_asset(png, nb->width, nb->height);
    if (!asset) return std::unexpected(asset.error());
    payload.value = BookmarkPayload{nb->url, *asset};
  } else if (auto* nt = std::get_if<NewText>(&fresh.payload)) {
    // An attached picture is refused, not dropped, so the caller learns that it would not be kept.
    if (png || nt->text.empty() || nt->text.size() > kMaxText) {
      return fail_invalid("Text content must be nonempty, at most 16 MiB, and contain no image attachment");
    }
    payload.value = TextPayload{nt->text};
  } else {
    const auto& hex = std::get<NewColor>(fresh.payload).hex;
    if (png) return fail_invalid("Color items do not have image attachments");
    if (auto r = validate_color(hex); !r) return std::unexpected(r.error());
    payload.value = ColorPayload{upper_ascii(hex)};
  }

  Item item;
  item.id = fresh.id;
  // No parent is set, which marks this as the first revision. original_image_path stops its walk
  // at such an item.
  item.revision_id = new_id();
  item.created_at = created;
  item.updated_at = updated;
  item.title = trim_unicode(fresh.title);
  item.note = fresh.note;
  // Names that share a key become one tag and the first spelling is kept. In update the last
  // spelling wins.
  std::set<std::string> keys;
  for (const auto& name : fresh.tags) {
    if (!keys.insert(tag_key(name)).second) continue;
    item.tags.push_back(Tag{display_tag(name), dates ? TagSource::manual : TagSource::context, created, false});
  }
  item.context = fresh.context;
  item.payload = std::move(payload);
  // Has to come after all fields are filled in, because title, note, tags and payload count
  // towards the size too.
  fit_context(item);
  if (auto r = publish(item); !r) return std::unexpected(r.error());
  return item;
}

// ---- paths ------------------------------------------------------------------------------------

fs::path Library::item_path(const fs::path& root, std::string_view id) { return root / item_relative_path(id); }

Result<fs::path> Library::asset_path(std::string_view id) const {
  auto item = get(id);
  if (!item) return std::unexpected(item.error());
  const Asset* asset = item->payload.main_asset();
  if (!asset) return fail_invalid("This item does not contain an image");
  auto path = checked_path(root(), asset->relative_path);
  if (!path) return path;
  // Only the file's presence is tested. Its content is not compared with the stored digest here.
  if (!is_regular_following(*path)) return fail_invalid("The original image is missing; restore it from a backup");
  return path;
}

// Follows the parent links back to the first revision and returns the picture it held. An empty
// result is not an error: the item is not an image, its picture is the same as at first, or the
// first picture's file is gone.
Result<std::optional<fs::path>> Library::original_image_path(std::string_view id) const {
  auto current = get(id);
  if (!current) return std::unexpected(current.error());
  auto* image = std::get_if<ImagePayload>(&current->payload.value);
  if (!image) return std::optional<fs::path>{};
  Item walked = *current;
  // Each step loads one revision file. The limit ends the walk if damaged files point back at each
  // other.
  for (int links = 0; walked.parent_revision_id; ++links) {
    if (links >= 100'000) return fail_invalid("The item's revision history loops");
    std::string parent = *walked.parent_revision_id;
    // The parent id was read from a file, so it is checked before it becomes part of a path.
    if (auto r = valid_id(parent); !r) return std::unexpected(r.error());
    auto path = checked_path(root(), revision_relative_path(walked.id, parent));
    if (!path) return std::unexpected(path.error());
    auto read = read_versioned<Item>(*path);
    if (!read) return std::unexpected(read.error());
    walked = std::move(*read);
  }
  auto* first = std::get_if<ImagePayload>(&walked.payload.value);
  // Equal digests mean that the picture was never replaced, or was changed back to the first one.
  if (!first || first->asset.hash == image->asset.hash) return std::optional<fs::path>{};
  auto path = checked_path(root(), first->asset.relative_path);
  if (!path) return std::unexpected(path.error());
  if (!is_regular_following(*path)) return std::optional<fs::path>{};
  return std::optional<fs::path>{*path};
}

Result<fs::path> Library::poster_path(std::string_view id) const {
  auto item = get(id);
  if (!item) return std::unexpected(item.error());
  auto* v = std::get_if<VideoPayload>(&item->payload.value);
  if (!v) return fail_invalid("This item is not a recording");
  auto path = checked_path(root(), v->poster.relative_path);
  if (!path) return path;
  if (!is_regular_following(*path)) return fail_invalid("The recording poster is missing");
  return path;
}

// Only builds the path; nothing is created or looked up. The first two characters of the key name
// a subfolder: "ab12" gives cache/thumbnails-v3/ab/ab12.
Result<fs::path> Library::thumbnail_cache_path(std::string_view key) const {
  return checked_path(root(), fmt::format("cache/thumbnails-v3/{}/{}", key.substr(0, 2), key));
}

// Same layout as the thumbnails under another folder, so equal keys in the two caches do not
// collide.
Result<fs::path> Library::gallery_cache_path(std::string_view key) const {
  return checked_path(root(), fmt::format("cache/gallery-v1/{}/{}", key.substr(0, 2), key));
}

// ---- stored edits ---------------------------------------------------------------------------

Result<std::optional<ImageEdits>> Library::image_edits(std::string_view id) const {
  auto item = get(id);
  if (!item) return std::unexpected(item.error());
  auto* image = std::get_if<ImagePayload>(&item->payload.value);
  if (!image) return std::optional<ImageEdits>{};
  auto path = checked_path(root(), edits_relative_path(id));
  if (!path) return std::unexpected(path.error());
  if (!exists_following(*path)) return std::optional<ImageEdits>{};
  auto stored = read_versioned<StoredEdits>(*path);
  // A record holds for one exact picture. Once replace_image has changed it, the old record no
  // longer matches and counts as absent, as does one that cannot be read. The test of stored has
  // to stay first, since the other terms use its value.
  if (!stored || stored->item_id != id || stored->image_hash != image->asset.hash ||
      !edits::validate_base(stored->base)) {
    return std::optional<ImageEdits>{};
  }
  auto base_path = checked_path(root(), stored->base.relative_path);
  if (!base_path) return std::unexpected(base_path.error());
  // The base's bytes are checked against the record, so a document is not handed out together with
  // a different picture. A base that fails the check means "no edits".
  if (!verify_asset_file(*base_path, stored->base.hash, stored->base.byte_length)) return std::optional<ImageEdits>{};
  return std::optional<ImageEdits>{ImageEdits{stored->base, *base_path, std::move(stored->document)}};
}

// Without a document the record is removed and base_png is ignored. With one, the record is tied
// to the item's current picture, so when both change, replace_image has to run first. No new
// revision of the item is made.
Result<void> Library::set_image_edits(std::string_view id, std::string_view base_png,
                                      std::optional<core::json::Value> document) {
  auto item = get(id);
  if (!item) return std::unexpected(item.error());
  auto* image = std::get_if<ImagePayload>(&item->payload.value);
  if (!image) return fail_invalid("This item does not contain an image");
  const std::string rel = edits_relative_path(id);
  auto path = checked_path(root(), rel);
  if (!path) return std::unexpected(path.error());
  if (!document) {
    if (core::files::io::unlink(path->c_str()) != 0) {
      // Nothing to remove counts as success, so clearing the edits twice is fine.
      if (errno == ENOENT) return {};
      return failure(io_errno(errno));
    }
    // Syncing the folder keeps the removed record from coming back after a crash.
    return sync_directory(path->parent_path());
  }
  auto size = png_size(base_png);
  if (!size) return std::unexpected(size.error());
  // The dimensions come from the picture itself, as the caller gives none; this call checks the
  // PNG against them.
  if (auto r = validate_png(base_png, size->first, size->second); !r) return r;
  // The base is stored before the record that names it. If a later step fails, the base may remain
  // without a record, but no record points to a base that was not stored.
  auto base = store_png(base_png, size->first, size->second);
  if (!base) return std::unexpected(base.error());
  StoredEdits edits{1, std::string(id), image->asset.hash, *base, std::move(*document)};
  std::string text;
  try {
    // With the strict handler, nlohmann::json throws on text that is not valid UTF-8. The
    // exception is turned into an ordinary error here.
    text = to_json(edits).dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return failure(json_error(e.what()));
  }
  if (text.size() > kMaxMetadataBytes) return fail_invalid("The edits are too large to keep");
  if (auto r = create_archive_parent(root(), rel); !r) return std::unexpected(r.error());
  return atomic_bytes(*path, text);
}

// ---- changes ----------------------------------------------------------------------------------

Result<std::optional<std::vector<std::string>>> Library::edit_base(const Item& current,
                                                                   std::string_view expected) const {
  using Keys = std::optional<std::vector<std::string>>;
  // There are three outcomes: an error, an empty optional for a conflict, or a list of tag keys
  // when the change may go ahead. The list holds model tags that the caller has not seen, and is
  // empty when the caller has the current revision.
  if (expected == current.revision_id) return Keys{std::vector<std::string>{}};
  // Only one step back is tolerated. If the current revision is C with parent B, a caller holding
  // B may still pass, while one holding A gets a conflict.
  if (!current.parent_revision_id || *current.parent_revision_id != expected) return Keys{};
  if (auto r = valid_id(expected); !r) return std::unexpected(r.error());
  auto path = checked_path(root(), revision_relative_path(current.id, expected));
  if (!path) return std::unexpected(path.error());
  auto base = read_versioned<Item>(*path);
  if (!base) return std::unexpected(base.error());
  std::set<std::string> base_keys;
  for (const auto& tag : base->tags) base_keys.insert(tag_key(tag.name));
  std::vector<std::string> added;
  for (const auto& tag : current.tags) {
    std::string key = tag_key(tag.name);
    // Collects the model tags that the caller's revision did not have.
    if (tag.source == TagSource::model && !base_keys.contains(key)) added.push_back(key);
  }
  // Takes a copy of the current item and undoes what an enrichment changes: revision ids, update
  // time, context and the new model tags.
  Item probe = current;
  probe.revision_id = base->revision_id;
  probe.parent_revision_id = base->parent_revision_id;
  probe.updated_at = base->updated_at;
  probe.context = base->context;
  std::erase_if(probe.tags,
                [&](const Tag& t) { return std::find(added.begin(), added.end(), tag_key(t.name)) != added.end(); });
  // Equal now means that the last change was nothing but an enrichment, so the caller's edit can
  // go on top of it. If the title differs as well, somebody else edited the item and the result is
  // a conflict.
  if (probe == *base) return Keys{std::move(added)};
  return Keys{};
}

Result<Item> Library::update(std::string_view id, std::string_view expected_revision, std::string_view title,
                             std::string_view note, const std::vector<std::string>& tags) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = validate_edit(title, note.size(), tags); !r) return std::unexpected(r.error());
  auto item = get(id);
  if (!item) return item;
  auto base = edit_base(*item, expected_revision);
  if (!base) return std::unexpected(base.error());
  // The outer result carries real failures; an empty optional inside it means that the caller's
  // revision is out of date.
  if (!*base) return failure(conflict());
  const std::string time = now(clock());
  std::map<std::string, std::string> requested;  // key → display form (last spelling wins)
  for (const auto& name : tags) requested[tag_key(name)] = display_tag(name);
  for (auto& tag : item->tags) {
    std::string key = tag_key(tag.name);
    if (auto found = requested.find(key); found != requested.end()) {
      // A requested tag that already exists is shown again under the new spelling and keeps its
      // source. Taking it out of the map leaves only new names there for the loop below.
      tag.suppressed = false;
      tag.name = found->second;
      requested.erase(found);
    } else if (std::find((*base)->begin(), (*base)->end(), key) == (*base)->end()) {
      // A tag the user left out is hidden, not erased. Those in the base list are exempt, since
      // the user had not seen them: if "dog" was added by the model while the user edited an item
      // tagged "cat", saving "cat" alone keeps "dog".
      tag.suppressed = true;
    }
  }
  // The map is sorted by key, so new tags are appended in that order, not in the order they were
  // given.
  for (const auto& [key, name] : requested) item->tags.push_back(Tag{name, TagSource::manual, time, false});
  item->title = trim_unicode(title);
  item->note = std::string(note);
  advance_revision(*item, time);
  if (auto r = publish(*item); !r) return std::unexpected(r.error());
  return item;
}

Result<Item> Library::set_trashed(std::string_view id, std::string_view expected_revision, bool trashed) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto item = get(id);
  if (!item) return item;
  auto base = edit_base(*item, expected_revision);
  if (!base) return std::unexpected(base.error());
  if (!*base) return failure(conflict());
  // No new revision when the state is already right, so trashing twice keeps the first time. The
  // revision check comes before this, so an outdated caller gets a conflict even then.
  if (item->trashed_at.has_value() == trashed) return item;
  const std::string time = now(clock());
  item->trashed_at = trashed ? std::optional<std::string>(time) : std::nullopt;
  advance_revision(*item, time);
  if (auto r = publish(*item); !r) return std::unexpected(r.error());
  return item;
}

Result<Item> Library::replace_image(std::string_view id, std::string_view starting_png, std::string_view png,
                                    std::uint32_t width, std::uint32_t height) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto item = get(id);
  if (!item) return item;
  auto* image = std::get_if<ImagePayload>(&item->payload.value);
  if (!image) return fail_invalid("This item does not contain an image");
  if (item->trashed_at) return fail_invalid("Restore this item from Trash before saving changes");
  if (auto r = validate_png(png, width, height); !r) return std::unexpected(r.error());
  // Comes before the conflict check so that repeating a save that already succeeded returns the
  // item. In the other order the repeat would be a conflict, because the starting picture is no
  // longer the current one.
  if (digest(png) == image->asset.hash) return item;
  // The guard here is the picture, not the revision: a title changed during the edit does not stop
  // the save, but a replaced picture does.
  if (digest(starting_png) != image->asset.hash) return failure(conflict());
  // The previous object is not removed; original_image_path can still reach it through the earlier
  // revisions.
  auto asset = store_png(png, width, height);
  if (!asset) return std::unexpected(asset.error());
  // image points into this payload, so the comparisons with the old digest have to be finished
  // before this line.
  item->payload.value = ImagePayload{*asset};
  // What was read from the old picture may be what the edit hides (a redacted password):
  // its recognised text, the labels drawn from it and the texts of the screen's elements
  // it showed go with it, and the new picture is read again. A label the user removed
  // stays suppressed, so that it does not come back.
  item->context.ocr_text.clear();
  for (auto& source : item->context.sources) source.elements.clear();
  // Manual and context tags stay, as they were not read from the picture.
  std::erase_if(item->tags, [](const Tag& tag) {
    return !tag.suppressed && (tag.source == TagSource::ocr || tag.source == TagSource::model);
  });
  advance_revision(*item, now(clock()));
  if (auto r = publish(*item); !r) return std::unexpected(r.error());
  // Nor may it linger in the write-ahead log: the catalogue's new pages go into the file
  // (where deleted text is overwritten) and the log is emptied. A reader that holds the
  // log back only delays this to a later checkpoint; the save has succeeded.
  (void)catalog().exec("PRAGMA wal_checkpoint(TRUNCATE);");
  return item;
}

// expected is the context the caller started from and context is what it made of it. The item may
// have changed meanwhile, so the two are compared with what is stored now before anything is taken
// over.
Result<Item> Library::enrich(std::string_view id, const CaptureContext& expected, const CaptureContext& context,
                             const std::vector<std::string>& labels) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto item = get(id);
  if (!item) return item;
  // Compares the caller's two contexts with each other. Mode, time and region describe the capture
  // itself and have to be equal in both.
  if (context.capture_mode != expected.capture_mode || context.captured_at != expected.captured_at ||
      context.region != expected.region) {
    return fail_invalid("Enrichment cannot change capture identity");
  }
  CaptureContext stored;
  // An unchanged context is replaced as a whole. If it has changed but is still the same capture
  // without text, only the recognised text is taken.
  if (item->context == expected) {
    stored = context;
  } else if (item->context.capture_mode == context.capture_mode && item->context.captured_at == context.captured_at &&
             item->context.ocr_text.empty()) {
    // Starts from the stored context, so that changes made to it in the meantime are kept.
    stored = item->context;
    stored.ocr_text = context.ocr_text;
  } else {
    // A result that arrives too late is dropped without an error: the caller gets the item as it
    // stands, and its labels are not added either.
    return item;
  }
  const std::string time = now(clock());
  auto added = derived_tags(item->tags, labels, time);
  // Nothing new means no new revision, so running the same enrichment again does not lengthen the
  // history.
  if (stored == item->context && added.empty()) return item;
  item->context = std::move(stored);
  item->tags.insert(item->tags.end(), added.begin(), added.end());
  advance_revision(*item, time);
  if (auto r = publish(*item); !r) return std::unexpected(r.error());
  return item;
}

Result<Item> Library::enrich_context(std::string_view id, const CaptureContext& expected,
                                     const CaptureContext& context) {
  return enrich(id, expected, context, {});
}

Result<Item> Library::fill_missing_text(std::string_view id, std::string_view text,
                                        const std::vector<std::string>& labels) {
  auto item = get(id);
  if (!item) return item;
  // Text that is already there is never overwritten by this method, and the labels are ignored in
  // that case too.
  if (!item->context.ocr_text.empty()) return item;
  CaptureContext next = item->context;
  next.ocr_text = std::string(text);
  // The context just read serves as the expected one. enrich loads the item again, so a change
  // between the two reads is handled by its own comparison.
  return enrich(id, item->context, next, labels);
}

// The catalogue picks the candidates, newest first with the id deciding ties; whether text is
// missing is then read from each item. Items in the trash are left out.
Result<std::vector<std::string>> Library::images_without_text() {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto stmt = catalog().prepare(
      "SELECT id FROM items WHERE in_trash=0 AND kind IN ('image','full_page') ORDER BY created_at DESC, id DESC");
  if (!stmt) return failure(db_error(stmt.error()));
  std::vector<std::string> ids;
  for (;;) {
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    std::string id = stmt->column_text(0);
    // An item that cannot be loaded is skipped, so one bad item does not hide the rest. A failing
    // catalogue query does end the call.
    auto item = get(id);
    if (item && item->context.ocr_text.empty()) ids.push_back(std::move(id));
  }
  return ids;
}

}  // namespace quorbit::library
