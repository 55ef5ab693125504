// Application categories and their final punctuation rule; see category.h.
#include "core/dictation/category.h"

#include <array>
#include <utility>

#include "core/dictation/terminals.h"
#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

using Entry = std::pair<std::string_view, AppCategory::Value>;

// Sorts an application identifier into a kind and applies that kind's rule for the final period.
// The lookup lower-cases the identifier once and then goes from the most exact test to the
// loosest: this table, the shared terminal list, two prefixes, and Other when nothing fits. The
// stored kind is then all that finish() needs to decide whether a period may go. Keys here must be
// lower case, because an entry with a capital could not equal the lowered identifier.
constexpr auto kTable = std::to_array<Entry>({
    {"org.tabby", AppCategory::Terminal},
    {"dev.warp.warp", AppCategory::Terminal},
    {"dev.warp.warp-stable", AppCategory::Terminal},
    {"org.alacritty", AppCategory::Terminal},
    {"com.apple.terminal", AppCategory::Terminal},
    {"com.googlecode.iterm2", AppCategory::Terminal},
    {"com.mitchellh.ghostty", AppCategory::Terminal},
    {"net.kovidgoyal.kitty", AppCategory::Terminal},
    {"com.github.wez.wezterm", AppCategory::Terminal},
    {"dev.zed.zed", AppCategory::CodeEditor},
    {"dev.zed.zed-preview", AppCategory::CodeEditor},
    {"com.vscodium", AppCategory::CodeEditor},
    {"com.microsoft.vscode", AppCategory::CodeEditor},
    {"com.microsoft.vscodeinsiders", AppCategory::CodeEditor},
    {"com.visualstudio.code.oss", AppCategory::CodeEditor},
    {"com.exafunction.windsurf", AppCategory::CodeEditor},
    {"com.todesktop.230313mzl4w4u92", AppCategory::CodeEditor},
    {"com.apple.dt.xcode", AppCategory::CodeEditor},
    {"com.panic.nova", AppCategory::CodeEditor},
    {"com.sublimetext.3", AppCategory::CodeEditor},
    {"com.sublimetext.4", AppCategory::CodeEditor},
    {"com.apple.mail", AppCategory::Email},
    {"com.microsoft.outlook", AppCategory::Email},
    {"com.readdle.smartemail-mac", AppCategory::Email},
    {"org.mozilla.thunderbird", AppCategory::Email},
    {"it.bloop.airmail3", AppCategory::Email},
    {"com.tinyspeck.slackmacgap", AppCategory::Chat},
    {"com.hnc.discord", AppCategory::Chat},
    {"com.apple.mobilesms", AppCategory::Chat},
    {"com.microsoft.teams", AppCategory::Chat},
    {"com.microsoft.teams2", AppCategory::Chat},
    {"ru.keepcoder.telegram", AppCategory::Chat},
    {"org.telegram.desktop", AppCategory::Chat},
    {"net.whatsapp.whatsapp", AppCategory::Chat},
    {"org.whispersystems.signal-desktop", AppCategory::Chat},
    {"com.apple.iwork.pages", AppCategory::Document},
    {"com.microsoft.word", AppCategory::Document},
    {"com.apple.notes", AppCategory::Document},
    {"com.apple.textedit", AppCategory::Document},
    {"notion.id", AppCategory::Document},
    {"md.obsidian", AppCategory::Document},
    // Linux desktop-file ids and WM_CLASS names.
    {"code", AppCategory::CodeEditor},
    {"code-oss", AppCategory::CodeEditor},
    {"codium", AppCategory::CodeEditor},
    {"com.visualstudio.code", AppCategory::CodeEditor},
    {"com.vscodium.codium", AppCategory::CodeEditor},
    {"dev.zed.zed-nightly", AppCategory::CodeEditor},
    {"zed", AppCategory::CodeEditor},
    {"sublime_text", AppCategory::CodeEditor},
    {"com.sublimetext.three", AppCategory::CodeEditor},
    {"org.gnome.builder", AppCategory::CodeEditor},
    {"org.kde.kate", AppCategory::CodeEditor},
    {"thunderbird", AppCategory::Email},
    {"org.gnome.evolution", AppCategory::Email},
    {"evolution", AppCategory::Email},
    {"org.gnome.geary", AppCategory::Email},
    {"geary", AppCategory::Email},
    {"slack", AppCategory::Chat},
    {"com.slack.slack", AppCategory::Chat},
    {"discord", AppCategory::Chat},
    {"com.discordapp.discord", AppCategory::Chat},
    {"telegram-desktop", AppCategory::Chat},
    {"org.signal.signal", AppCategory::Chat},
    {"signal", AppCategory::Chat},
    {"element", AppCategory::Chat},
    {"im.riot.riot", AppCategory::Chat},
    {"teams-for-linux", AppCategory::Chat},
    {"libreoffice-writer", AppCategory::Document},
    {"org.gnome.texteditor", AppCategory::Document},
    {"org.gnome.gedit", AppCategory::Document},
    {"gedit", AppCategory::Document},
    {"obsidian", AppCategory::Document},
    {"md.obsidian.obsidian", AppCategory::Document},
});

// Both prefixes are lower case for the same reason as the table keys, and they end in their
// separator, so a longer vendor name that merely begins alike does not match.
constexpr std::string_view kJetBrainsPrefix = "com.jetbrains.";
constexpr std::string_view kJetBrainsWindowClass = "jetbrains-";  // WM_CLASS "jetbrains-idea", …

}  // namespace

AppCategory AppCategory::from_bundle_id(std::optional<std::string_view> bundle_id) {
  std::string id = unicode::to_lower(bundle_id.value_or(""));
  // Compares whole identifiers: "org.gnome.Builder" is lowered to "org.gnome.builder" and found,
  // while "codex" does not match the entry "code". The scan stops at the first hit, so of two rows
  // with the same key only the upper one counts.
  for (const auto& [known, category] : kTable) {
    if (known == id) return category;
  }
  // Asked after the table, so an identifier listed in both keeps the table's kind.
  if (terminals::is_terminal(id)) return Terminal;
  if (id.starts_with(kJetBrainsPrefix) || id.starts_with(kJetBrainsWindowClass)) return CodeEditor;
  return Other;
}

std::string AppCategory::finish(std::string_view text) const {
  std::string_view trimmed = unicode::trim(text);
  // Email, Document and Other keep their punctuation; only the outer white space goes.
  if (value_ != Chat && value_ != CodeEditor && value_ != Terminal) return std::string(trimmed);
  if (!trimmed.ends_with('.')) return std::string(trimmed);
  // The period is one byte in UTF-8, so cutting one byte cannot split a character.
  std::string_view before = trimmed.substr(0, trimmed.size() - 1);
  // A mark or line break earlier in the text means more than one plain sentence, and the final
  // period stays. "On my way." becomes "On my way", but "Done. Thanks." is unchanged. Any inner
  // period counts, so "Version 1.2 is out." and "Wait..." also keep theirs. A text that is just
  // "." comes back empty.
  if (before.find_first_of("\n!?.") != std::string_view::npos) return std::string(trimmed);
  return std::string(before);
}

}  // namespace quorbit::core::dictation
