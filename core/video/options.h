// The recording options (what to record and with which inputs), the live status of a
// recording session and the shorter status of the floating controls, with their JSON
// forms, defaults, validation and the settings file video-settings.json.
//
// Options, in wire order (every key written, absent optionals as null):
//
// clang-format off
//   | key            | type                           | default        | valid values                      |
//   |----------------|--------------------------------|----------------|-----------------------------------|
//   | target         | string                         | "screen"       | "screen", "window", "area"        |
//   | displayId      | optional u32                   | null           | a display; 0 counts as absent     |
//   | windowId       | optional u32                   | null           | a window; 0 counts as absent      |
//   | region         | optional {x, y, width, height} | null           | points; see valid_region          |
//   | microphone     | bool                           | false          |                                   |
//   | microphoneId   | optional string                | null           | at most 512 bytes                 |
//   | webcam         | bool                           | false          |                                   |
//   | cameraId       | optional string                | null           | at most 512 bytes                 |
//   | cameraPosition | string                         | "bottom-right" | "top-left", "top-right",          |
//   |                |                                |                | "bottom-left", "bottom-right"     |
//   | cameraSize     | string                         | "medium"       | "small", "medium", "large"        |
//   | systemAudio    | bool                           | false          |                                   |
//   | showCursor     | bool                           | true           |                                   |
//   | resolution     | string                         | "1080p"        | "original", "1080p"               |
//   | countdown      | u32 seconds                    | 3              | 0, 3, 5                           |
// clang-format on
//
// Reading: a missing key takes its default; an unknown key or a wrong type makes the
// whole record unreadable (an unknown key is an error, never silently dropped); an array
// of up to fourteen values in field order is accepted too.
//
// video-settings.json holds one Options object, compact and in the wire order above,
// in the application's configuration folder; an unreadable or invalid file is left
// alone and the defaults are used. The helper's job files (helper.h) are compact JSON
// with keys in ascending byte order.
//
// Threading: value types and plain functions.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/annotation/geometry_json.h"
#include "core/json/json.h"

namespace quorbit::core::video {

struct Options {
  std::string target = "screen";
  std::optional<std::uint32_t> displayId;
  std::optional<std::uint32_t> windowId;
  std::optional<geometry::Rect> region;
  bool microphone = false;
  std::optional<std::string> microphoneId;
  bool webcam = false;
  std::optional<std::string> cameraId;
  std::string cameraPosition = "bottom-right";
  std::string cameraSize = "medium";
  bool systemAudio = false;
  bool showCursor = true;
  std::string resolution = "1080p";
  std::uint32_t countdown = 3;

  // The general checks, and with require_target the presence of the target's source.
  // Errors: "Choose valid recording options.", "Choose a display to record.",
  // "Select an area to record.", "Choose a window to record.".
  [[nodiscard]] std::expected<void, std::string> validate(bool require_target) const;
  friend bool operator==(const Options&, const Options&) = default;
};

// All four numbers finite; width and height each from 2 to 32768.
bool valid_region(const geometry::Rect& region);

json::Value to_json(const Options& options);
json::Result<void> decode(const json::Value& value, Options& out);

// The session status polled by the recording setup window.
struct Status {
  std::string phase = "idle";  // idle, countdown, recording, paused, finalizing, complete, error
  double elapsedSeconds = 0;
  std::uint32_t countdownRemaining = 0;
  double microphoneLevel = 0;
  bool microphoneTesting = false;
  bool cameraTesting = false;
  std::optional<std::string> cameraPreview;  // JPEG data URL of the latest test frame
  bool muted = false;
  bool discarding = false;
  std::optional<std::string> reason;
  std::optional<std::string> error;
  json::Value result = nullptr;  // the published recording, null until then
  Options options;

  // countdown, recording, paused or finalizing: a new recording is refused.
  bool busy() const;
};

json::Value to_json(const Status& status);
// The same for the JSON library's conversions (a command answering a Status).
inline void to_json(json::Value& out, const Status& status) { out = to_json(status); }
// Both again for a Status given away: its camera preview (a data URL of megabytes) is
// moved into the value instead of copied.
json::Value to_json(Status&& status);
inline void to_json(json::Value& out, Status&& status) { out = to_json(std::move(status)); }
// The floating controls' status: phase, elapsedSeconds, countdownRemaining, countdown,
// muted, microphone, microphoneLevel, discarding.
json::Value controls_status_json(const Status& status);

// <configuration folder>/video-settings.json
std::filesystem::path settings_path(const std::filesystem::path& config_dir);
// Writes compact JSON atomically (temporary file in the same folder, flushed, renamed
// over the path), creating the folder and its missing parents. The Options form keeps
// the wire order; the general form, used for the helper's job files, writes object keys
// in ascending byte order at every depth. Errors are sentences; "Invalid recording
// destination." for a path without a parent folder.
[[nodiscard]] std::expected<void, std::string> write_json(const std::filesystem::path& path, const Options& options);
[[nodiscard]] std::expected<void, std::string> write_json(const std::filesystem::path& path, const json::Value& value);
// `value` with object keys in ascending byte order at every depth.
[[nodiscard]] json::Value sorted_keys(const json::Value& value);
// The options in the settings file, or the defaults when it is missing, unreadable,
// not Options or not valid. Never reports, never touches the file.
Options load_settings(const std::filesystem::path& path);

}  // namespace quorbit::core::video
