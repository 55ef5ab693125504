// Accelerator texts as hot keys. See accelerator.h.
#include "desktop/window_shell/accelerator.h"

#include <cctype>

#include <fmt/format.h>

#include "core/shortcuts/accelerator.h"

namespace quorbit::desktop::window_shell {

namespace {

namespace shortcuts = core::shortcuts;

// Compares ASCII letters without regard to case. The casts to unsigned char matter because
// std::tolower is undefined for a negative char, which a byte of UTF-8 text can be.
bool same_word(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The X mask of a modifier word; 0 when the word is none.
unsigned modifier_word(std::string_view word) {
  // "CmdOrCtrl" gives Control while plain "Cmd" gives Mod4; whole words are compared, so neither
  // is taken for the other.
  for (auto w : {"Control", "Ctrl", "CmdOrCtrl", "CommandOrControl"})
    if (same_word(word, w)) return shortcuts::kXControl;
  for (auto w : {"Alt", "Option"})
    if (same_word(word, w)) return shortcuts::kXMod1;
  if (same_word(word, "Shift")) return shortcuts::kXShift;
  for (auto w : {"Super", "Meta", "Command", "Cmd"})
    if (same_word(word, w)) return shortcuts::kXMod4;
  return 0;
}

}  // namespace

// Reads from left to right: a word followed by "+" must be a modifier, the last word must be the
// key. "Control+Alt+KeyR" adds kXControl, then kXMod1, then finds no further "+" and looks KeyR
// up. A repeated modifier changes nothing, since masks are or-ed.
std::expected<HotKey, std::string> parse_accelerator(std::string_view text) {
  if (text.empty()) return std::unexpected(std::string("The shortcut is empty."));
  HotKey key;
  std::string_view rest = text;
  while (true) {
    auto plus = rest.find('+');
    std::string_view word = rest.substr(0, plus);
    if (word.empty()) return std::unexpected(fmt::format("The shortcut \"{}\" has an empty part.", text));
    if (plus == std::string_view::npos) {
      const shortcuts::Key* found = nullptr;
      for (const auto& row : shortcuts::keys())
        if (same_word(row.code, word)) found = &row;
      if (found == nullptr)
        return std::unexpected(fmt::format("Unknown key \"{}\" in the shortcut \"{}\".", word, text));
      if (found->keysym == 0 || shortcuts::modifier_of_key(found->key_code) != 0)
        return std::unexpected(fmt::format("The shortcut \"{}\" needs a key besides its modifiers.", text));
      key.keysym = found->keysym;
      return key;
    }
    unsigned mask = modifier_word(word);
    if (mask == 0) return std::unexpected(fmt::format("Unknown modifier \"{}\" in the shortcut \"{}\".", word, text));
    key.modifiers |= mask;
    // A "+" at the very end leaves rest empty, so "Control+" fails as an empty part in the next
    // round, as does "Control++KeyR".
    rest = rest.substr(plus + 1);
  }
}

}  // namespace quorbit::desktop::window_shell
