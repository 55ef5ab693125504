// The kind of application dictated text goes into, found from its bundle identifier
// (on Linux the desktop-file id or WM_CLASS stands in for it), and the final
// punctuation rule of each kind: chat, code editors and terminals lose the final
// period of a single sentence.
//
// Pure functions; thread-safe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::core::dictation {

class AppCategory {
 public:
  // Stored and compared by value; add new kinds only at the end.
  enum Value : std::uint8_t { Other, Chat, Email, Document, CodeEditor, Terminal };

  constexpr AppCategory(Value value = Other) : value_(value) {}  // NOLINT: implicit by design
  constexpr operator Value() const { return value_; }            // NOLINT: switch and compare as the enum

  // Lower-cases the identifier and looks it up in the fixed table (macOS bundle ids and
  // Linux desktop-file ids and WM_CLASS names); every terminal of terminals.h is a
  // Terminal; JetBrains IDEs match by the "com.jetbrains." or "jetbrains-" prefix. A missing identifier is Other.
  static AppCategory from_bundle_id(std::optional<std::string_view> bundle_id);

  // The text trimmed; for Chat, CodeEditor and Terminal without the final period of a
  // text that holds no other sentence end, question, exclamation or line break.
  [[nodiscard]] std::string finish(std::string_view text) const;

 private:
  Value value_;
};

}  // namespace quorbit::core::dictation
