// Small helpers shared by the speech engine's own sources (not part of its interface).
#pragma once

#include <algorithm>
#include <chrono>
#include <expected>
#include <string>
#include <string_view>

#include "core/process/process.h"

namespace quorbit::core::speech {

// How often a waiting loop looks again for cancellation or a finished server.
inline constexpr auto kPoll = std::chrono::milliseconds(25);

// The threads a transcription uses: the CPUs this process may run on (its affinity,
// which a server it starts inherits), at most four. The engine's threads wait on each
// other at every step, so more of them than allowed CPUs makes a transcription crawl.
inline int speech_threads() { return static_cast<int>(std::clamp(process::allowed_cpus(), 1U, 4U)); }

// A failure carrying the sentence shown to the user.
inline std::unexpected<std::string> sentence(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace quorbit::core::speech
