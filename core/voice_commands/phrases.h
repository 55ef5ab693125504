// The vocabulary of global voice commands: the fourteen capture actions, the built-in
// phrase table (18,877 phrases, each with its action) and the library-words table
// (11,417 lead-ins that the library-search rule strips from a query).
//
// Both tables are generated from short word lists by fixed combination patterns (see
// phrases.cpp), then sorted longest first (equal lengths by ascending bytes) and cleared
// of duplicates. Each is built once, on the first call that needs it, under a once-only
// initialisation, and is then read without locks from any thread for the life of the
// process.
#pragma once

#include <array>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::voice_commands {

// The action identifiers of the built-in table.
inline constexpr std::array<std::string_view, 14> builtin_actions = {
    "region",    "screen", "window",     "record_screen", "record_window", "record_area", "copy_image",
    "copy_text", "color",  "copy_color", "bookmark",      "open_library",  "open_editor", "open_settings"};

struct PhraseRow {
  std::string phrase;       // lower-case words separated by single spaces, 7 to 64 bytes
  std::string_view action;  // one of builtin_actions
};

struct LibraryWord {
  std::string lead_in;  // lower-case, 3 to 36 bytes
  bool stands_alone;    // a bare item noun ("screenshots"): stripped only when nothing follows it
};

// The tables in their final order. generated_phrase_count is the number of rows the
// patterns produce before duplicates are removed (19,343).
[[nodiscard]] const std::vector<PhraseRow>& builtin_phrases();
[[nodiscard]] const std::vector<LibraryWord>& library_words();
[[nodiscard]] std::size_t generated_phrase_count();

// The built-in rows that can match a text beginning with this character, in table order.
// Every phrase begins with an ASCII letter, and phrase matching ignores ASCII case, so a
// scan of this list finds exactly the rows a scan of the whole table would.
[[nodiscard]] const std::vector<const PhraseRow*>& builtin_rows_starting_with(char32_t first);

}  // namespace quorbit::core::voice_commands
