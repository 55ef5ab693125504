// Small recognisers of what a capture command is aimed at or where its result goes: a
// recording control, the phrases naming the whole screen, selection words, clipboard
// destinations and the description that may follow a bookmark command.
//
// Pure functions; thread-safe. full_screen_targets is built once on first use.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::voice_commands {

// "pause", "resume" or "stop" when the transcript is only that recording control.
[[nodiscard]] std::optional<std::string> recording_control(std::string_view transcript);

// The 113 phrases that name the whole screen ("screen", "the current screen", …, "fullscreen").
[[nodiscard]] const std::vector<std::string>& full_screen_targets();

// Whether a whitespace-separated word of the phrase names a selection ("area", "selected", …).
[[nodiscard]] bool has_selection_object(std::string_view phrase);

// The nineteen clipboard destination phrases, in their order of preference on ties.
[[nodiscard]] const std::vector<std::string>& clipboard_destinations();

// The end offset of a clipboard destination at offset (white space and one comma may come first).
[[nodiscard]] std::optional<std::size_t> clipboard_destination(std::string_view transcript, std::size_t offset);

// The spoken description of the page after a bookmark command ("is about …"), or nothing.
[[nodiscard]] std::optional<std::string_view> bookmark_description(std::string_view text);

}  // namespace quorbit::core::voice_commands
