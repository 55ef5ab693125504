// Terminal identities and coding-agent names.
#include "core/dictation/terminals.h"

#include <gtest/gtest.h>

#include "core/dictation/category.h"

namespace quorbit::core::dictation::terminals {
namespace {

TEST(Terminals, IdentitiesCaseAndEditors) {
  EXPECT_TRUE(is_terminal("COM.APPLE.TERMINAL"));
  EXPECT_FALSE(is_terminal("com.apple.terminal.extra"));
  EXPECT_TRUE(is_terminal("org.gnome.Terminal"));
  EXPECT_TRUE(is_terminal("XTerm"));
  EXPECT_FALSE(is_terminal(std::nullopt));
  EXPECT_FALSE(is_terminal("org.gnome.TextEditor"));
  EXPECT_TRUE(pastes_without_text_element("Dev.Zed.Zed-Preview"));
  EXPECT_FALSE(is_terminal("dev.zed.zed"));
  EXPECT_TRUE(pastes_without_text_element("kitty"));
  EXPECT_FALSE(pastes_without_text_element(std::nullopt));
  EXPECT_EQ(AppCategory::from_bundle_id("Alacritty"), AppCategory::Terminal);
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
