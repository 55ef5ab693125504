// Helpers and limits the voice take's files share (the take, its monitor, dictation, the
// overlay, command execution and delivery). Internal to voice capture.
#pragma once

#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "core/activity/state.h"
#include "core/settings/state.h"
#include "core/time/time.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::voice_capture::detail {

using Seconds = std::chrono::duration<double>;

inline constexpr double min_take_seconds = 1;       // a shorter take ends silently
inline constexpr double min_audio_seconds = 0.25;   // less audio: the microphone was silent
inline constexpr double min_speech_seconds = 0.35;  // less audio holds no speech
inline constexpr std::size_t shown_levels = 16;     // level bars on the pill

inline const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

inline double seconds_since(core::Clock& clock, core::SteadyTime since) {
  return Seconds(clock.steady() - since).count();
}

// "0.390 seconds", as activity details write durations.
inline std::string seconds_text(Seconds s) { return core::activity::seconds_text(s); }

// While the settings record a new shortcut, voice chords start nothing.
inline bool recording_shortcut(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  return settings && settings->shortcut_recording.load(std::memory_order_acquire);
}

// A line on the error stream when the lifecycle is traced (QUORBIT_TRACE_LIFECYCLE).
inline void trace(std::string_view line) {
  if (std::getenv("QUORBIT_TRACE_LIFECYCLE") != nullptr)
    std::fprintf(stderr, "voice: %.*s\n", int(line.size()), line.data());
}

// The newest levels the pill shows.
inline std::vector<double> last_levels(const std::vector<double>& levels) {
  auto from = levels.size() > shown_levels ? levels.end() - static_cast<std::ptrdiff_t>(shown_levels) : levels.begin();
  return {from, levels.end()};
}

// The pointer's count of presses and wheel steps as the gesture takes it.
inline std::uint64_t press_count(double activity) {
  return std::isfinite(activity) && activity > 0 ? static_cast<std::uint64_t>(activity) : 0;
}

}  // namespace quorbit::desktop::voice_capture::detail
