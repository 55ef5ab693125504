// Small helpers shared by the speech engine's own sources (not part of its interface).
#pragma once

#include <chrono>
#include <expected>
#include <string>
#include <string_view>

namespace quorbit::core::speech {

// How often a waiting loop looks again for cancellation or a finished server.
inline constexpr auto kPoll = std::chrono::milliseconds(25);

// A failure carrying the sentence shown to the user.
inline std::unexpected<std::string> sentence(std::string_view text) { return std::unexpected(std::string(text)); }

}  // namespace quorbit::core::speech
