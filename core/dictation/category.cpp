// Application categories and their final punctuation rule; see category.h.
#include "core/dictation/category.h"

#include <array>
#include <utility>

#include "core/dictation/unicode.h"

namespace quorbit::core::dictation {
namespace {

using Entry = std::pair<std::string_view, AppCategory::Value>;

constexpr std::array<Entry, 41> kTable{{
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
}};

constexpr std::string_view kJetBrainsPrefix = "com.jetbrains.";

}  // namespace

AppCategory AppCategory::from_bundle_id(std::optional<std::string_view> bundle_id) {
  std::string id = unicode::to_lower(bundle_id.value_or(""));
  for (const auto& [known, category] : kTable) {
    if (known == id) return category;
  }
  if (id.starts_with(kJetBrainsPrefix)) return CodeEditor;
  return Other;
}

std::string AppCategory::finish(std::string_view text) const {
  std::string_view trimmed = unicode::trim(text);
  if (value_ != Chat && value_ != CodeEditor && value_ != Terminal) return std::string(trimmed);
  if (!trimmed.ends_with('.')) return std::string(trimmed);
  std::string_view before = trimmed.substr(0, trimmed.size() - 1);
  if (before.find_first_of("\n!?.") != std::string_view::npos) return std::string(trimmed);
  return std::string(before);
}

}  // namespace quorbit::core::dictation
