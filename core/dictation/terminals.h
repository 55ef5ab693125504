// Terminals and coding agents: which applications are terminals (text delivery pastes
// there and Command Mode refuses), which take a paste without a text element, and which
// command-line coding agent a process or a window title names.
//
// Identifiers are compared after lower-casing. On Linux an application is named by its
// desktop-file id or, without one, its WM_CLASS; both forms are listed, with the macOS
// bundle identifiers the settings of an earlier version may hold:
//   | terminal       | identifiers                                                       |
//   |----------------|-------------------------------------------------------------------|
//   | GNOME          | org.gnome.terminal, gnome-terminal, gnome-terminal-server,        |
//   |                | org.gnome.console, kgx, org.gnome.ptyxis                          |
//   | KDE, Xfce, …   | org.kde.konsole, konsole, xfce4-terminal, mate-terminal,          |
//   |                | lxterminal, qterminal, tilix, com.gexperts.tilix, terminator,     |
//   |                | io.elementary.terminal, deepin-terminal, sakura                   |
//   | X              | xterm, uxterm, urxvt, rxvt, st, st-256color                       |
//   | GPU terminals  | alacritty, org.alacritty, io.alacritty, kitty, net.kovidgoyal.kitty, |
//   |                | org.wezfurlong.wezterm, com.github.wez.wezterm, wezterm, foot,     |
//   |                | footclient, com.mitchellh.ghostty, ghostty                         |
//   | others         | hyper, co.zeit.hyper, tabby, org.tabby, dev.warp.warp,             |
//   |                | dev.warp.warp-stable, warp, com.raggesilver.blackbox               |
//   |                | roxterm, guake, xterm-256color, org.gnome.ptyxis.devel             |
//   | macOS          | com.apple.terminal, com.googlecode.iterm2, com.brave.terminal      |
// Pasting without a text element: every terminal, and Zed ("dev.zed.zed",
// "dev.zed.zed-preview", "dev.zed.zed-nightly", "zed").
//
// Pure functions; thread-safe.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace quorbit::core::dictation::terminals {

[[nodiscard]] bool is_terminal(std::optional<std::string_view> id);
[[nodiscard]] bool pastes_without_text_element(std::optional<std::string_view> id);

// "claude" → "claude-code", "codex" and "codex-app-server" → "codex", "opencode", "pi";
// the name trimmed and lower-cased, compared whole.
[[nodiscard]] std::optional<std::string> agent_for_name(std::string_view name);
// The agent an executable path names: its last component, then the path fragments
// ("/.local/share/claude/", "/node_modules/@anthropic-ai/claude-code/" → claude-code,
// "/node_modules/@openai/codex/" → codex, "/.opencode/bin/" → opencode).
[[nodiscard]] std::optional<std::string> agent_for_path(std::string_view path);
// True when `word` occurs in `text` with no ASCII lower-case letter or digit right
// before or after it.
[[nodiscard]] bool contains_whole_word(std::string_view text, std::string_view word);
// The agent a window title names: "opencode", "claude", "codex" as whole words, or a
// title that is "pi" or starts with "pi" and a character that is no letter or digit.
[[nodiscard]] std::optional<std::string> agent_for_title(std::string_view title);

}  // namespace quorbit::core::dictation::terminals
