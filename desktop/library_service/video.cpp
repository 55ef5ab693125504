// Recordings as the windows see them. See video.h.
#include "desktop/library_service/video.h"

#include "core/process/process.h"

namespace quorbit::desktop::library_service {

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

std::expected<SavedVideo, std::string> video_result(const AppHandle& app, const std::string& id) {
  auto& state = app.state<LibraryState>();
  auto slot = state.lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kWorkerUnavailable));
  auto library = store(*slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item) return std::unexpected(item.error().message);
  const auto* video = std::get_if<library::VideoPayload>(&item->payload.value);
  if (!video) return std::unexpected(std::string("This item is not a recording."));
  auto path = (*library)->asset_path(id);
  if (!path) return std::unexpected(path.error().message);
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
  slot->references[fmt::format("video:{}:{}", saved.id, saved.path)] = CaptureReference{(*library)->root(), id};
  return saved;
}

}  // namespace quorbit::desktop::library_service
