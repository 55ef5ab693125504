// Terminal identities and coding-agent names.
#include "core/dictation/terminals.h"

#include <gtest/gtest.h>

#include "core/dictation/category.h"

namespace quorbit::core::dictation::terminals {
namespace {

// Each terminal as a Linux desktop shows it: the desktop-file id installed, the window's
// WM_CLASS and the executable.
TEST(Terminals, EveryIdentityALinuxTerminalShows) {
  struct Case {
    Identity identity;
    std::optional<std::string_view> terminal;
    PasteKeys keys = PasteKeys::ctrl_shift_v;
  } cases[] = {
      {{"debian-xterm", "xterm", "XTerm", "xterm"}, "XTerm", PasteKeys::shift_insert_primary},
      {{"debian-uxterm", "xterm", "UXTerm", "xterm"}, "UXTerm", PasteKeys::shift_insert_primary},
      {{"rxvt-unicode", "urxvt", "URxvt", "urxvt"}, "rxvt-unicode", PasteKeys::shift_insert_primary},
      {{"org.gnome.Terminal", "gnome-terminal-server", "Gnome-terminal", "gnome-terminal-server"}, "GNOME Terminal"},
      {{"org.kde.konsole", "konsole", "konsole", "konsole"}, "Konsole"},
      {{"xfce4-terminal", "xfce4-terminal", "Xfce4-terminal", "xfce4-terminal"}, "Xfce Terminal"},
      {{"org.codeberg.dnkl.foot", "foot", "foot", "foot"}, "foot"},
      {{"com.gexperts.Tilix", "tilix", "Tilix", "tilix"}, "Tilix"},
      {{"Alacritty", "Alacritty", "Alacritty", "alacritty"}, "Alacritty"},
      {{"kitty", "kitty", "kitty", "kitty"}, "kitty"},
      {{"org.wezfurlong.wezterm", "org.wezfurlong.wezterm", "org.wezfurlong.wezterm", "wezterm-gui"}, "WezTerm"},
      {{"com.mitchellh.ghostty", "ghostty", "com.mitchellh.ghostty", "ghostty"}, "Ghostty"},
      {{"stterm", "st-256color", "st-256color", "stterm"}, "st"},
      // A GTK program with a text field, and one whose names only contain a terminal's.
      {{"org.gnome.TextEditor", "gnome-text-editor", "Gnome-text-editor", "gnome-text-editor"}, std::nullopt},
      {{"quorbit-fake-dictation-client", "quorbit-fake-dictation-client", "Quorbit-fake-dictation-client",
        "quorbit-fake-dictation-client"},
       std::nullopt},
      {{"debian-xterm.extra", "xterm2", "com.apple.terminal.extra", "xterm-wrapper"}, std::nullopt},
  };
  for (const auto& c : cases) {
    const auto& id = c.identity;
    auto found = terminal_of(id);
    ASSERT_EQ(found.has_value(), c.terminal.has_value()) << *id.desktop_id;
    if (!found) continue;
    EXPECT_EQ(found->name, *c.terminal) << *id.desktop_id;
    EXPECT_EQ(found->paste_keys, c.keys) << *id.desktop_id;
    // Alone, each part is a terminal that pastes the same way (uxterm's instance and
    // executable are xterm's).
    for (const auto* part : {&id.desktop_id, &id.wm_instance, &id.wm_class, &id.executable}) {
      Identity alone;
      alone.desktop_id = *part;
      auto by_part = terminal_of(alone);
      ASSERT_TRUE(by_part) << **part;
      EXPECT_EQ(by_part->paste_keys, c.keys) << **part;
      EXPECT_TRUE(pastes_without_text_element(*part)) << **part;
      EXPECT_EQ(AppCategory::from_bundle_id(*part), AppCategory::Terminal) << **part;
    }
  }
  // A window that shows nothing of itself, and one known only by its executable.
  EXPECT_FALSE(terminal_of(Identity{}));
  EXPECT_EQ(terminal_of(Identity{std::nullopt, std::nullopt, std::nullopt, "gnome-terminal-server"})
                .value_or(Terminal{})
                .name,
            "GNOME Terminal");
}

TEST(Terminals, CaseSuffixesAndEditors) {
  EXPECT_TRUE(is_terminal("COM.APPLE.TERMINAL"));
  EXPECT_FALSE(is_terminal("com.apple.terminal.extra"));
  EXPECT_FALSE(is_terminal(std::nullopt));
  EXPECT_TRUE(pastes_without_text_element("Dev.Zed.Zed-Preview"));
  EXPECT_FALSE(is_terminal("dev.zed.zed"));
  EXPECT_FALSE(pastes_without_text_element(std::nullopt));
  EXPECT_FALSE(pastes_without_text_element("org.gnome.TextEditor"));
  EXPECT_EQ(AppCategory::from_bundle_id("jetbrains-idea"), AppCategory::CodeEditor);
  EXPECT_EQ(AppCategory::from_bundle_id("org.gnome.TextEditor"), AppCategory::Document);
}

TEST(Agents, NamesPathsAndTitles) {
  EXPECT_EQ(agent_for_name(" Claude "), "claude-code");
  EXPECT_EQ(agent_for_name("codex-app-server"), "codex");
  EXPECT_EQ(agent_for_name("node"), std::nullopt);
  EXPECT_EQ(agent_for_path("/home/a/.nvm/lib/node_modules/@openai/codex/bin/codex-linux"), "codex");
  EXPECT_EQ(agent_for_path("/home/a/.local/share/claude/versions/1.0/cli"), "claude-code");
  EXPECT_EQ(agent_for_path("/usr/bin/opencode"), "opencode");
  EXPECT_EQ(agent_for_path(""), std::nullopt);
  struct Case {
    const char* title;
    std::optional<std::string> agent;
  } cases[] = {
      {"claude - ~/src/quorbit", "claude-code"},
      {"claudette notes", std::nullopt},
      {"pi: build", "pi"},
      {"pipeline", std::nullopt},
      {"pi", "pi"},
      {"opencode and claude", "opencode"},
      {"Codex session", "codex"},
      {"zsh", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(agent_for_title(c.title), c.agent) << c.title;
  EXPECT_TRUE(contains_whole_word("a-claude-b", "claude"));
  EXPECT_FALSE(contains_whole_word("claude2", "claude"));
}

}  // namespace
}  // namespace quorbit::core::dictation::terminals
