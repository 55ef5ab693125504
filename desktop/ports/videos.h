#pragma once
// Video recording, as other features reach it: controlling the running recording (from the
// tray, a shortcut or a voice take), opening the video window, and what the tray and a
// voice take need to know of the session. Offered by the video feature's state; absent when
// that state is not managed, so no recording can run. Thread-safe; window work goes to the
// main loop.
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/json/json.h"
#include "core/video/options.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

inline constexpr std::string_view videos_unavailable_sentence = "Video recording is unavailable.";
inline constexpr std::string_view voice_control_ended_sentence =
    "That recording has ended. The voice command was not applied.";

struct Videos {
  virtual ~Videos() = default;

  // The controls' action ("stop", "pause", "resume", "mute", "discard", "cancel") on the
  // session; with a voice generation only on that running session. Absent: success, no
  // recording runs to control.
  virtual std::expected<void, std::string> control_session(const window_shell::AppHandle& app, std::string_view action,
                                                           std::optional<bool> muted,
                                                           std::optional<std::uint64_t> voice_generation) = 0;
  // A spoken control of the session of that generation. Absent: "That recording has
  // ended. The voice command was not applied.".
  virtual std::expected<void, std::string> control_for_session(const window_shell::AppHandle& app,
                                                               std::uint64_t generation, std::string_view action) = 0;
  // The video window: the setup (no id) or a saved recording. Absent: "Video recording is
  // unavailable.".
  virtual std::expected<core::json::Value, std::string> open(const window_shell::AppHandle& app,
                                                             const std::optional<std::string>& id) = 0;
  // The setup prepared with the spoken options. Absent: "Video recording is unavailable.".
  virtual std::expected<void, std::string> open_for_voice(const window_shell::AppHandle& app,
                                                          const core::video::Options& options) = 0;
  // Whether the session records or is paused, and its generation. Absent: {false, 0}.
  virtual std::pair<bool, std::uint64_t> voice_session() const = 0;
  // The tray's recording mode: 0 idle, 1 countdown, 2 recording, 3 paused, 4 finalizing.
  // Absent: 0.
  virtual int tray_mode() const = 0;
};

}  // namespace quorbit::desktop::ports
