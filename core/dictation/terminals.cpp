// Terminals and coding agents. See terminals.h.
#include "core/dictation/terminals.h"

#include <array>

#include "core/dictation/unicode.h"

namespace quorbit::core::dictation::terminals {

namespace {

constexpr auto kTerminals = std::to_array<std::string_view>({
    "org.gnome.terminal",
    "gnome-terminal",
    "gnome-terminal-server",
    "org.gnome.console",
    "kgx",
    "org.gnome.ptyxis",
    "org.kde.konsole",
    "konsole",
    "xfce4-terminal",
    "mate-terminal",
    "lxterminal",
    "qterminal",
    "tilix",
    "com.gexperts.tilix",
    "terminator",
    "io.elementary.terminal",
    "deepin-terminal",
    "sakura",
    "xterm",
    "uxterm",
    "urxvt",
    "rxvt",
    "st",
    "st-256color",
    "alacritty",
    "org.alacritty",
    "io.alacritty",
    "kitty",
    "net.kovidgoyal.kitty",
    "org.wezfurlong.wezterm",
    "com.github.wez.wezterm",
    "wezterm",
    "foot",
    "footclient",
    "com.mitchellh.ghostty",
    "ghostty",
    "hyper",
    "co.zeit.hyper",
    "tabby",
    "org.tabby",
    "dev.warp.warp",
    "dev.warp.warp-stable",
    "warp",
    "com.raggesilver.blackbox",
    "com.apple.terminal",
    "com.googlecode.iterm2",
    "com.brave.terminal",
    "org.gnome.ptyxis.devel",
    "xterm-256color",
    "roxterm",
    "guake",
});

constexpr auto kPasteEditors =
    std::to_array<std::string_view>({"dev.zed.zed", "dev.zed.zed-preview", "dev.zed.zed-nightly", "zed"});

bool listed(std::optional<std::string_view> id, auto const& table) {
  if (!id) return false;
  auto lower = unicode::to_lower(*id);
  for (auto known : table)
    if (known == lower) return true;
  return false;
}

bool lower_or_digit(char c) { return (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'); }

}  // namespace

bool is_terminal(std::optional<std::string_view> id) { return listed(id, kTerminals); }

bool pastes_without_text_element(std::optional<std::string_view> id) {
  return is_terminal(id) || listed(id, kPasteEditors);
}

std::optional<std::string> agent_for_name(std::string_view name) {
  auto key = unicode::to_lower(unicode::trim(name));
  if (key == "claude") return "claude-code";
  if (key == "codex" || key == "codex-app-server") return "codex";
  if (key == "opencode") return "opencode";
  if (key == "pi") return "pi";
  return std::nullopt;
}

std::optional<std::string> agent_for_path(std::string_view path) {
  if (path.empty()) return std::nullopt;
  auto slash = path.rfind('/');
  if (auto by_name = agent_for_name(slash == std::string_view::npos ? path : path.substr(slash + 1))) return by_name;
  auto lower = unicode::to_lower(path);
  struct Fragment {
    std::string_view part, agent;
  };
  for (auto [part, agent] :
       {Fragment{"/.local/share/claude/", "claude-code"},
        Fragment{"/node_modules/@anthropic-ai/claude-code/", "claude-code"},
        Fragment{"/node_modules/@openai/codex/", "codex"}, Fragment{"/.opencode/bin/", "opencode"}})
    if (lower.find(part) != std::string::npos) return std::string(agent);
  return std::nullopt;
}

bool contains_whole_word(std::string_view text, std::string_view word) {
  if (word.empty()) return false;
  for (auto at = text.find(word); at != std::string_view::npos; at = text.find(word, at + 1)) {
    bool before = at > 0 && lower_or_digit(text[at - 1]);
    auto end = at + word.size();
    bool after = end < text.size() && lower_or_digit(text[end]);
    if (!before && !after) return true;
  }
  return false;
}

std::optional<std::string> agent_for_title(std::string_view title) {
  auto lower = unicode::to_lower(title);
  if (contains_whole_word(lower, "opencode")) return "opencode";
  if (contains_whole_word(lower, "claude")) return "claude-code";
  if (contains_whole_word(lower, "codex")) return "codex";
  if (lower == "pi" || (lower.starts_with("pi") && lower.size() > 2 && !lower_or_digit(lower[2]))) return "pi";
  return std::nullopt;
}

}  // namespace quorbit::core::dictation::terminals
