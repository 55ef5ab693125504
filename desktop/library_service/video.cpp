// Recordings as the windows see them. See video.h.
#include "desktop/library_service/video.h"

#include <algorithm>
#include <fstream>
#include <iterator>

#include "core/ids/ids.h"
#include "core/process/process.h"

namespace quorbit::desktop::library_service {

// Turns stored recordings into the SavedVideo records the windows use, and takes finished
// recordings into the library. save_video stores the item under the slot and then asks
// video_result for the answer, so a new recording and a repeated one are described by the same
// lookup. Trashing works under the slot as well, while the export check only compares paths.
// Library errors travel up as plain sentences in std::unexpected.
core::json::Value to_json(const SavedVideo& v) {
  return {{"id", v.id},
          {"path", v.path},
          {"url", v.url},
          {"posterUrl", v.poster_url},
          {"width", v.width},
          {"height", v.height},
          {"durationSeconds", library::number_json(v.duration_seconds)}};
}

std::string media_base(const LibraryState& state) { return "quorbit-video://localhost/" + state.media_token(); }

// Locks the slot itself, so a caller must not already hold it. A poisoned slot is refused before
// the library is opened.
std::expected<SavedVideo, std::string> video_result(const window_shell::AppHandle& app, const std::string& id) {
  auto& state = app.state<LibraryState>();
  auto slot = state.lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kWorkerUnavailable));
  auto library = store(*slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item) return std::unexpected(item.error().message);
  // get_if answers null when the payload holds another kind of item, which is how a screenshot's
  // id is turned away.
  const auto* video = std::get_if<library::VideoPayload>(&item->payload.value);
  if (!video) return std::unexpected(std::string("This item is not a recording."));
  auto path = (*library)->asset_path(id);
  if (!path) return std::unexpected(path.error().message);
  // The poster path is not part of the answer; resolving it makes a recording without a usable
  // poster fail here instead of handing out a posterUrl.
  auto poster = (*library)->poster_path(id);
  if (!poster) return std::unexpected(poster.error().message);
  auto base = media_base(state);
  SavedVideo saved{id,
                   core::process::replace_invalid_utf8(path->string()),
                   fmt::format("{}/{}/{}/video", base, id, video->asset.hash),
                   fmt::format("{}/{}/{}/poster", base, id, video->poster.hash),
                   video->asset.width,
                   video->asset.height,
                   video->duration_seconds};
  // The key is built from the cleaned path in the answer, not the raw one, so a lookup must use
  // the string the window received. Asking again for the same recording overwrites the same entry.
  slot->references[fmt::format("video:{}:{}", saved.id, saved.path)] = CaptureReference{(*library)->root(), id};
  return saved;
}

}  // namespace quorbit::desktop::library_service

namespace quorbit::desktop::library_service {

namespace {

constexpr std::uintmax_t max_poster_bytes = 536'870'912;

std::string recording_title(std::string_view target) {
  if (target == "area" || target == "region") return "Area recording";
  if (target == "window") return "Window recording";
  if (target == "trim") return "Edited recording";
  return "Screen recording";
}

// Size is checked before reading, so an oversized poster is refused without being loaded into
// memory. A file that cannot be opened has its fail bit set without end-of-file and ends in the
// last error.
std::expected<std::string, std::string> read_poster(const std::filesystem::path& poster) {
  std::error_code ec;
  auto size = std::filesystem::file_size(poster, ec);
  if (ec) return std::unexpected(ec.message());
  if (size > max_poster_bytes) return std::unexpected(std::string("The recording poster is too large."));
  std::ifstream in(poster, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (!in && !in.eof()) return std::unexpected(std::string("The recording poster could not be read."));
  return bytes;
}

}  // namespace

std::expected<SavedVideo, std::string> save_video(const window_shell::AppHandle& app, const std::filesystem::path& mp4,
                                                  const std::filesystem::path& poster, double duration_seconds,
                                                  std::uint32_t width, std::uint32_t height, std::string_view target) {
  // The folder name doubles as the item id, which makes a second call for the same recording
  // folder reach the lookup below instead of storing a copy.
  auto id = core::canonical_uuid(mp4.parent_path().filename().string()).value_or(core::new_uuid());
  library::NewItem item;
  item.id = id;
  item.title = recording_title(target);
  item.context.captured_at = now();
  item.context.capture_mode = std::string(target);
  item.payload = library::NewVideo{width, height, duration_seconds};
  auto stored = with_slot(app, [&](LibrarySlot& slot) -> std::expected<void, std::string> {
    auto library = store(slot);
    if (!library) return std::unexpected(library.error());
    if (auto existing = (*library)->get(id)) {
      // A repeat succeeds without reading the poster or the MP4. The arguments of the second call
      // are then ignored, and the answer describes what was stored first.
      if (std::holds_alternative<library::VideoPayload>(existing->payload.value)) return {};
      return std::unexpected(std::string("The recording ID belongs to a different capture."));
    }
    auto png = read_poster(poster);
    if (!png) return std::unexpected(png.error());
    auto saved = (*library)->ingest_video(item, mp4, *png);
    if (!saved) return std::unexpected(saved.error().message);
    return {};
  });
  if (!stored) return std::unexpected(stored.error());
  // Runs after with_slot has returned, because video_result takes the slot lock again.
  auto saved = video_result(app, id);
  if (saved) window_shell::AppHandle(app).emit("library-changed", nullptr);
  return saved;
}

std::expected<void, std::string> trash_saved_video(const window_shell::AppHandle& app, const SavedVideo& video) {
  return with_slot(app, [&](LibrarySlot& slot) -> std::expected<void, std::string> {
    auto library = store(slot);
    if (!library) return std::unexpected(library.error());
    auto item = (*library)->get(video.id);
    if (!item) return std::unexpected(item.error().message);
    // The revision comes from the item read just above under the same slot, so the caller needs
    // none, unlike library_trash, which passes on the window's revision.
    auto trashed = (*library)->set_trashed(video.id, item->revision_id, true);
    if (!trashed) return std::unexpected(trashed.error().message);
    slot.discarded.insert(video.id);
    return {};
  });
}

std::expected<void, std::string> protect_video_export(const window_shell::AppHandle& app,
                                                      const std::filesystem::path& destination) {
  if (destination.empty() || !destination.has_filename())
    return std::unexpected(std::string("The selected destination is not a file path."));
  auto active = active_library(app);
  if (!active) return std::unexpected(active.error());
  std::error_code ec;
  // weakly_canonical accepts a path whose last parts do not exist yet, as with a new export file,
  // and resolves links and dots in the part that does.
  auto root = std::filesystem::weakly_canonical(std::filesystem::path(active->path), ec);
  auto target = std::filesystem::weakly_canonical(destination, ec);
  // Compares whole path components, not characters. With root /a/lib, /a/lib/x.mp4 uses up the
  // root and is refused, while /a/library/x.mp4 differs at the second name and passes.
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  if (r == root.end())
    return std::unexpected(
        std::string("Choose a destination outside the library folder to preserve its original files."));
  return {};
}

}  // namespace quorbit::desktop::library_service
