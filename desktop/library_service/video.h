// Recordings as the windows see them. A recording item answers a SavedVideo whose
// media URLs are served by the "quorbit-video" scheme:
//   url        quorbit-video://localhost/{token}/{item id}/{video hash}/video
//   posterUrl  quorbit-video://localhost/{token}/{item id}/{poster hash}/poster
// The hashes are part of the URL, so a changed file gets a new URL; the token is new
// at every launch.
//
// JSON keys, in order: id, path, url, posterUrl, width, height, durationSeconds.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_service {

struct SavedVideo {
  std::string id;
  std::string path;  // the MP4 inside the library (invalid UTF-8 replaced)
  std::string url;
  std::string poster_url;
  std::uint32_t width = 0;  // of the video asset
  std::uint32_t height = 0;
  double duration_seconds = 0;
  friend bool operator==(const SavedVideo&, const SavedVideo&) = default;
};
core::json::Value to_json(const SavedVideo& video);

// "quorbit-video://localhost/" + the media token.
std::string media_base(const LibraryState& state);

// The SavedVideo of a recording item, holding the slot for the whole run (no lease);
// links the recording as "video:{id}:{path}" in the capture references. "This item is
// not a recording." for any other kind.
std::expected<SavedVideo, std::string> video_result(const window_shell::AppHandle& app, const std::string& id);

// Stores a finished recording (its MP4 and poster PNG) as a video item titled
// "{Area|Window|Edited|Screen} recording" after the target ("area"/"region", "window",
// "trim", else screen) and answers its SavedVideo; "library-changed" follows. The item
// id is the name of the MP4's folder when that is a canonical UUID (so a recording
// published twice finds its item), else a new UUID. Runs in the slot on the blocking
// pool under an activity lease and waits for it: never on the main thread.
std::expected<SavedVideo, std::string> save_video(const window_shell::AppHandle& app, const std::filesystem::path& mp4,
                                                  const std::filesystem::path& poster, double duration_seconds,
                                                  std::uint32_t width, std::uint32_t height, std::string_view target);
// Moves a saved recording's item to the library's Trash.
std::expected<void, std::string> trash_saved_video(const window_shell::AppHandle& app, const SavedVideo& video);
// Refuses an export destination inside the active library's folder.
std::expected<void, std::string> protect_video_export(const window_shell::AppHandle& app,
                                                      const std::filesystem::path& destination);

}  // namespace quorbit::desktop::library_service
