// Ostrand's library import; see ostrand_library.h.
#include "desktop/imports/ostrand/ostrand_library.h"

#include <dirent.h>
#include <fcntl.h>
#include <openssl/evp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include <fmt/format.h>

#include <sqlite3.h>
#include "core/ids/ids.h"
#include "core/process/process.h"
#include "core/regex/text.h"

#include "core/sqlite/sqlite.h"
#include "core/time/time.h"
#include "desktop/imports/decode_image.h"
#include "desktop/imports/library_import/recorder.h"
#include "desktop/library_service/state.h"
#include "desktop/vips/vips.h"
#include "library/validate.h"

namespace quorbit::desktop::imports::ostrand {

namespace json = core::json;

namespace {

constexpr std::size_t max_title_chars = 500;
constexpr std::size_t max_tags = 100;
constexpr std::size_t max_tag_chars = 100;
constexpr std::size_t max_app_name_bytes = 1000;
constexpr std::size_t max_window_title_bytes = 16000;
constexpr std::size_t batch_size = 16;

json::Result<void> decode_payload(const json::Value& v, SidecarPayload& out) {
  if (!v.is_object()) return std::unexpected(json::invalid_type(v, "internally tagged enum SidecarPayload"));
  auto kind = v.find("kind");
  if (kind == v.end()) return std::unexpected(json::missing_field("kind"));
  if (!kind->is_string()) return std::unexpected(json::invalid_type(*kind, "a string"));
  SidecarPayload payload;
  const auto& word = kind->get_ref<const std::string&>();
  if (word == "image") {
    payload.kind = SidecarPayload::Kind::image;
    if (auto r = json::Fields("image").optional("capture_kind", payload.capture_kind).ignore_unknown().read(v); !r)
      return r;
  } else if (word == "link") {
    payload.kind = SidecarPayload::Kind::link;
    if (auto r = json::Fields("link").required("url", payload.url).ignore_unknown().read(v); !r) return r;
  } else if (word == "text") {
    payload.kind = SidecarPayload::Kind::text;
  }
  out = std::move(payload);
  return {};
}

// Reads a whole file that must be a regular file of at most `limit` bytes, opened
// without following a link and checked once open.
enum class ReadFailure { missing, not_regular, too_large, empty, io };
std::expected<std::string, std::pair<ReadFailure, int>> read_regular(const fs::path& path, std::uint64_t limit) {
  int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    int error = errno;
    return std::unexpected(std::pair(error == ELOOP ? ReadFailure::not_regular : ReadFailure::missing, error));
  }
  struct stat st {};
  auto fail = [&](ReadFailure failure, int error) {
    ::close(fd);
    return std::unexpected(std::pair(failure, error));
  };
  if (::fstat(fd, &st) != 0) return fail(ReadFailure::io, errno);
  if (!S_ISREG(st.st_mode)) return fail(ReadFailure::not_regular, 0);
  if (static_cast<std::uint64_t>(st.st_size) > limit) return fail(ReadFailure::too_large, 0);
  if (st.st_size == 0) return fail(ReadFailure::empty, 0);
  std::string bytes(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return fail(ReadFailure::io, errno);
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(done);
  return bytes;
}

std::string trimmed(const std::optional<std::string>& text) {
  return text ? std::string(core::text::trim(*text)) : std::string();
}

// The first `chars` characters.
std::string first_chars(std::string_view text, std::size_t chars) {
  std::size_t i = 0;
  for (std::size_t n = 0; i < text.size() && n < chars; ++n) core::text::next_code_point(text, i);
  return std::string(text.substr(0, i));
}

// At most `bytes` bytes, cut back to a character boundary.
std::string first_bytes(std::string_view text, std::size_t bytes) {
  if (text.size() <= bytes) return std::string(text);
  std::size_t end = bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return std::string(text.substr(0, end));
}

bool has_control(std::string_view text) {
  for (std::size_t i = 0; i < text.size();) {
    char32_t c = core::text::next_code_point(text, i);
    if (c < 0x20 || (c >= 0x7F && c <= 0x9F)) return true;
  }
  return false;
}

bool is_ostrand_bundle(std::string_view id) {
  return id == bundle_identifier || (id.size() > bundle_identifier.size() && id.starts_with(bundle_identifier) &&
                                     id[bundle_identifier.size()] == '.');
}

std::optional<library::Source> source_of(const Sidecar& s, const std::optional<std::string>& page) {
  std::string bundle = trimmed(s.source_application_identifier);
  std::string name = trimmed(s.source_application_name);
  if (bundle.empty() && name.empty() && !page) return std::nullopt;
  library::Source source;
  bool ours = bundle.empty() || is_ostrand_bundle(bundle);
  if (ours && (name.empty() || name == "Ostrand" || name.starts_with("Ostrand "))) {
    source.app = "Ostrand";
    source.bundle_id = std::string(bundle_identifier);
  } else if (ours) {
    source.app = name;
    if (s.source_application_identifier) source.bundle_id = *s.source_application_identifier;
  } else {
    source.app = name.empty() ? "Ostrand" : name;
    source.bundle_id = bundle;
  }
  source.app = first_bytes(source.app, max_app_name_bytes);
  source.window_title = first_bytes(s.source_window_title.value_or(""), max_window_title_bytes);
  source.url = page;
  return source;
}

std::string capture_time(const Sidecar& s) {
  if (auto t = core::parse_rfc3339(s.captured_at)) return core::format_rfc3339(*t);
  if (auto t = core::parse_rfc3339(s.created_at)) return core::format_rfc3339(*t);
  return library_service::now();
}

std::vector<std::string> folder_path(const std::optional<std::string>& folder_id, const FolderMap& folders) {
  std::vector<std::string> names;
  std::optional<std::string> at = folder_id;
  while (at) {
    auto found = folders.find(*at);
    if (found == folders.end() || names.size() > folders.size()) break;
    names.push_back(found->second.name);
    at = found->second.parent_folder_id;
  }
  std::reverse(names.begin(), names.end());
  if (names.size() > 2) names.resize(2);
  return names;
}

std::string lowered(std::string_view text) { return core::text::to_lower(core::text::trim(text)); }

}  // namespace

json::Result<void> decode(const json::Value& v, Sidecar& out) {
  Sidecar s;
  auto r = json::Fields("struct Sidecar")
               .required("item_id", s.item_id)
               .optional("title", s.title)
               .optional("note", s.note)
               .optional("description", s.description)
               .optional("body", s.body)
               .defaulted_or_null("tags", s.tags)
               .optional("source_application_identifier", s.source_application_identifier)
               .optional("source_application_name", s.source_application_name)
               .optional("source_window_title", s.source_window_title)
               .optional("source_url", s.source_url)
               .required("captured_at", s.captured_at)
               .required("created_at", s.created_at)
               .optional("updated_at", s.updated_at)
               .optional("folder_id", s.folder_id)
               .optional("trashed_at", s.trashed_at)
               .ignore_unknown()
               .read(v);
  if (!r) return r;
  auto payload = v.find("payload");
  if (payload == v.end()) return std::unexpected(json::missing_field("payload"));
  if (auto p = decode_payload(*payload, s.payload); !p) return p;
  out = std::move(s);
  return {};
}

std::optional<std::string> read_ordinary_file(const fs::path& path, std::uint64_t limit) {
  auto bytes = read_regular(path, limit);
  if (!bytes) return std::nullopt;
  return std::move(*bytes);
}

json::Value to_json(const LibraryImportSummary& summary) {
  return json::Value{{"imported", summary.imported}, {"skipped", summary.skipped}, {"failed", summary.failed}};
}

std::string item_uuid(std::string_view item_id) {
  // RFC 4122 version 5: SHA-1 of the namespace's 16 bytes and the name.
  std::array<unsigned char, 16> ns{};
  std::string hex;
  for (char c : uuid_namespace)
    if (c != '-') hex.push_back(c);
  for (std::size_t i = 0; i < 16; ++i) ns[i] = static_cast<unsigned char>(std::stoi(hex.substr(i * 2, 2), nullptr, 16));
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  EVP_DigestInit_ex(ctx, EVP_sha1(), nullptr);
  EVP_DigestUpdate(ctx, ns.data(), ns.size());
  EVP_DigestUpdate(ctx, item_id.data(), item_id.size());
  EVP_DigestFinal_ex(ctx, digest.data(), &length);
  EVP_MD_CTX_free(ctx);
  digest[6] = static_cast<unsigned char>((digest[6] & 0x0F) | 0x50);
  digest[8] = static_cast<unsigned char>((digest[8] & 0x3F) | 0x80);
  std::string out;
  for (std::size_t i = 0; i < 16; ++i) {
    if (i == 4 || i == 6 || i == 8 || i == 10) out.push_back('-');
    out += fmt::format("{:02x}", digest[i]);
  }
  return out;
}

std::uint64_t count(const fs::path& library_folder) {
  DIR* dir = ::opendir(library_folder.c_str());
  if (!dir) return 0;
  std::uint64_t n = 0;
  while (const dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    if (name.ends_with(".json") && name.find("--") != std::string_view::npos &&
        core::process::replace_invalid_utf8(name) == name)
      ++n;
  }
  ::closedir(dir);
  return n;
}

FolderMap read_folders(const fs::path& database) {
  std::error_code ec;
  if (!fs::is_regular_file(database, ec)) return {};
  auto db = core::sqlite::Database::open(database, core::sqlite::Database::Mode::read_only);
  if (!db) return {};
  auto statement = db->prepare("SELECT folder_id, parent_folder_id, name FROM library_folders");
  if (!statement) return {};
  FolderMap folders;
  for (;;) {
    auto row = statement->step();
    if (!row) return {};
    if (!*row) break;
    if (statement->column_type(0) != SQLITE_TEXT || statement->column_type(2) != SQLITE_TEXT) return {};
    int parent = statement->column_type(1);
    if (parent != SQLITE_TEXT && parent != SQLITE_NULL) return {};
    folders[statement->column_text(0)] = OstrandFolder{statement->column_optional_text(1), statement->column_text(2)};
  }
  return folders;
}

std::expected<OstrandLibrary, std::string> read(const fs::path& library_folder, const fs::path& database) {
  DIR* dir = ::opendir(library_folder.c_str());
  if (!dir) return std::unexpected(std::string("Ostrand's library was not found on this computer."));
  OstrandLibrary library;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(dir)) {
    std::string name = entry->d_name;
    if (core::process::replace_invalid_utf8(name) != name) continue;
    if (name.ends_with(".json") && name.find("--") != std::string::npos) names.push_back(std::move(name));
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());  // a stable start for the sort by created_at
  for (const auto& name : names) {
    fs::path path = library_folder / name;
    auto bytes = read_regular(path, max_sidecar_bytes);
    Sidecar sidecar;
    if (!bytes || !json::read(*bytes, sidecar)) {
      ++library.failed;
      continue;
    }
    library.items.push_back({std::move(sidecar), fs::path(path).replace_extension()});
  }
  std::stable_sort(library.items.begin(), library.items.end(), [](const OstrandItem& a, const OstrandItem& b) {
    return a.sidecar.created_at < b.sidecar.created_at;
  });
  library.folders = read_folders(database);
  return library;
}

std::expected<Picture, std::string> picture(const fs::path& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::unexpected(std::string("Ostrand's picture for this item is missing."));
  const std::string unreadable = "Ostrand's picture for this item could not be read.";
  if (!S_ISREG(st.st_mode) || st.st_size <= 0 || static_cast<std::uint64_t>(st.st_size) > max_picture_bytes)
    return std::unexpected(unreadable);
  auto bytes = read_regular(path, max_picture_bytes);
  if (!bytes) {
    if (bytes.error().first == ReadFailure::io || bytes.error().first == ReadFailure::missing)
      return std::unexpected(std::string(std::strerror(bytes.error().second)));
    return std::unexpected(unreadable);
  }
  if (bytes->starts_with("\x89PNG\r\n\x1a\n")) {
    // Header only: the size is known before any pixel is decoded.
    vips::Image image(vips::ready() ? vips_image_new_from_buffer(bytes->data(), bytes->size(), "", nullptr) : nullptr);
    if (!image) return std::unexpected(fmt::format("Ostrand's picture is damaged: {}", vips::message()));
    auto width = static_cast<std::uint64_t>(image->Xsize);
    auto height = static_cast<std::uint64_t>(image->Ysize);
    if (width == 0 || height == 0 || width * height > max_pixels)
      return std::unexpected(std::string("This image exceeds 100 million pixels."));
    if (width * height * static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_PEL(image.get())) > max_picture_bytes)
      return std::unexpected(std::string("This image requires more than 512 MiB to decode."));
    return Picture{std::move(*bytes), static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height)};
  }
  auto decoded = decode_image(path);
  if (!decoded) return std::unexpected(decoded.error().message);
  return Picture{std::move(decoded->png), decoded->width, decoded->height};
}

std::expected<std::optional<ReadyItem>, std::string> prepare(const OstrandItem& item, const FolderMap& folders) {
  const Sidecar& s = item.sidecar;
  if (s.trashed_at || s.payload.kind == SidecarPayload::Kind::other) return std::optional<ReadyItem>();
  auto sibling = [&](std::string_view suffix) {
    return item.stem.parent_path() / (item.stem.filename().native() + std::string(suffix));
  };
  ReadyItem ready;
  std::string mode = "imported";
  std::optional<std::string> page;
  switch (s.payload.kind) {
    case SidecarPayload::Kind::image: {
      auto loaded = picture(sibling(".png"));
      if (!loaded) return std::unexpected(loaded.error());
      const auto& kind = s.payload.capture_kind;
      if (kind == "window") mode = "window";
      if (kind == "region") mode = "region";
      if (kind == "display") mode = "screen";
      ready.item.payload = library::NewImage{loaded->width, loaded->height};
      ready.png = std::move(loaded->png);
      break;
    }
    case SidecarPayload::Kind::link: {
      std::string url(core::text::trim(s.payload.url));
      auto loaded = picture(sibling("-thumbnail.jpg"));
      if (loaded && library::validate_bookmark_url(url)) {
        ready.item.payload = library::NewBookmark{url, loaded->width, loaded->height};
        ready.png = std::move(loaded->png);
        page = url;
      } else if (!url.empty()) {
        ready.item.payload = library::NewText{url};
      } else {
        return std::optional<ReadyItem>();
      }
      break;
    }
    case SidecarPayload::Kind::text: {
      std::string text = trimmed(s.body);
      if (text.empty()) text = trimmed(s.title);
      if (text.empty()) return std::optional<ReadyItem>();
      ready.item.payload = library::NewText{text};
      break;
    }
    case SidecarPayload::Kind::other:
      return std::optional<ReadyItem>();
  }
  ready.item.id = item_uuid(s.item_id);
  ready.item.title = first_chars(trimmed(s.title), max_title_chars);
  std::string note = trimmed(s.note);
  std::string description = trimmed(s.description);
  if (description == note) description.clear();
  ready.item.note = note.empty() ? description : description.empty() ? note : note + "\n\n" + description;
  for (const auto& tag : s.tags) {
    std::string t(core::text::trim(tag));
    if (t.empty() || core::text::length(t) > max_tag_chars || has_control(t)) continue;
    ready.item.tags.push_back(std::move(t));
    if (ready.item.tags.size() == max_tags) break;
  }
  if (!page) {
    std::string url = trimmed(s.source_url);
    if (!url.empty()) page = url;
  }
  bool is_text = s.payload.kind == SidecarPayload::Kind::text;
  auto& context = ready.item.context;
  context.capture_mode = mode;
  context.captured_at = capture_time(s);
  if (auto source = source_of(s, page)) context.sources.push_back(std::move(*source));
  context.ocr_text = is_text ? "" : trimmed(s.body);
  ready.folder_path = folder_path(s.folder_id, folders);
  ready.dates = library::ItemDates{s.created_at, s.updated_at.value_or(s.created_at)};
  ready.analyse = s.payload.kind == SidecarPayload::Kind::image && context.ocr_text.empty();
  return std::optional<ReadyItem>(std::move(ready));
}

namespace {

using library_service::ImportLibraryLease;

// Stores the item, brings it back from the Trash after an undone import, or leaves
// one that is already there: its id, none, or the sentence.
std::expected<std::optional<std::string>, std::string> save(library::Library& library, const ReadyItem& ready,
                                                            const std::set<std::string>& undone) {
  auto found = library.get(ready.item.id);
  if (!found && found.error().kind == library::ErrorKind::not_found) {
    auto png = ready.png ? std::optional<std::string_view>(*ready.png) : std::nullopt;
    auto stored = library.ingest_dated(ready.item, png, ready.dates);
    if (!stored && stored.error().kind == library::ErrorKind::index_recovery)
      stored = library.ingest_dated(ready.item, png, ready.dates);
    if (!stored) return std::unexpected(stored.error().message);
    return std::optional(ready.item.id);
  }
  if (!found) return std::unexpected(found.error().message);
  if (!found->trashed_at || !undone.contains(ready.item.id)) return std::optional<std::string>();
  auto restored = library.set_trashed(ready.item.id, found->revision_id, false);
  if (!restored) return std::unexpected(restored.error().message);
  if (restored->context.sources != ready.item.context.sources) {
    auto context = restored->context;
    context.sources = ready.item.context.sources;
    if (auto enriched = library.enrich_context(ready.item.id, restored->context, context); !enriched)
      return std::unexpected(enriched.error().message);
  }
  return std::optional(ready.item.id);
}

// The library folder for Ostrand's folder path, made where missing.
std::expected<std::optional<std::string>, std::string> destination(
    library::Library& library, const std::vector<std::string>& path,
    std::map<std::vector<std::string>, std::string>& cache) {
  std::optional<std::string> parent;
  std::vector<std::string> prefix;
  for (const auto& name : path) {
    prefix.push_back(name);
    if (auto cached = cache.find(prefix); cached != cache.end()) {
      parent = cached->second;
      continue;
    }
    auto folders = library.folders();
    if (!folders) return std::unexpected(folders.error().message);
    std::optional<std::string> match;
    for (const auto& folder : *folders)
      if (folder.parent_id == parent && lowered(folder.name) == lowered(name)) {
        match = folder.id;
        break;
      }
    if (!match) {
      auto created = library.create_import_folders({name}, parent);
      if (!created) return std::unexpected(created.error().message);
      if (created->empty()) return std::unexpected(std::string("Could not make a folder for Ostrand's items."));
      match = created->back().id;
    }
    cache[prefix] = *match;
    parent = match;
  }
  return parent;
}

void file(const window_shell::AppHandle& app, const library_service::ImportLibraryLease& lease,
          std::map<std::string, std::vector<std::string>>& pending) {
  for (const auto& [folder, ids] : std::exchange(pending, {})) {
    auto moved = library_step(
        app, lease, [&, folder = folder](library::Library& library) { return library.move_items(ids, folder); });
    if (!moved) std::fprintf(stderr, "Could not file Ostrand items into their folder: %s\n", moved.error().c_str());
  }
}

}  // namespace

std::expected<LibraryImportSummary, std::string> import_library(const window_shell::AppHandle& app,
                                                                const fs::path& data_root) {
  auto library = read(data_root / "Library", data_root / "ostrand.sqlite3");
  if (!library) return std::unexpected(library.error());
  auto lease = library_service::begin_import(app);
  if (!lease) return std::unexpected(lease.error());
  ImportRecorder recorder("Ostrand");
  std::map<std::vector<std::string>, std::string> folder_cache;
  std::map<std::string, std::vector<std::string>> pending;
  auto undone = library_service::with_import_library(
      app, *lease, [](library::Library& l) { return sentence(l.undone_import_items()); });
  if (!undone) return std::unexpected(undone.error());
  LibraryImportSummary summary;
  summary.failed = library->failed;
  std::size_t batch = 0;
  for (const auto& item : library->items) {
    auto ready = prepare(item, library->folders);
    if (!ready) {
      std::fprintf(stderr, "Could not import a Ostrand library item: %s\n", ready.error().c_str());
      ++summary.failed;
      continue;
    }
    if (!*ready) {
      ++summary.skipped;
      continue;
    }
    auto saved = library_service::with_import_library(
        app, *lease,
        [&](library::Library& l)
            -> std::expected<std::pair<std::optional<std::string>, std::optional<std::string>>, std::string> {
          auto id = save(l, **ready, *undone);
          if (!id) return std::unexpected(id.error());
          if (!*id) return std::pair(std::optional<std::string>(), std::optional<std::string>());
          auto folder = destination(l, (*ready)->folder_path, folder_cache);
          if (!folder) return std::unexpected(folder.error());
          return std::pair(*id, *folder);
        });
    if (!saved) {
      std::fprintf(stderr, "Could not save a Ostrand library item: %s\n", saved.error().c_str());
      ++summary.failed;
      auto usable = library_service::with_import_library(
          app, *lease, [](library::Library&) -> std::expected<void, std::string> { return {}; });
      if (!usable) break;
      continue;
    }
    if (!saved->first) {
      ++summary.skipped;
      continue;
    }
    recorder.add(*saved->first);
    if (saved->second) pending[*saved->second].push_back(*saved->first);
    if ((*ready)->analyse && (*ready)->png)
      enrich_image(app, *lease, *saved->first, (*ready)->item.context, *(*ready)->png);
    ++summary.imported;
    if (++batch == batch_size) {
      batch = 0;
      recorder.flush(app, *lease);
      file(app, *lease, pending);
      window_shell::AppHandle(app).emit("library-changed", nullptr);
    }
  }
  recorder.flush(app, *lease);
  file(app, *lease, pending);
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  return summary;
}

}  // namespace quorbit::desktop::imports::ostrand
