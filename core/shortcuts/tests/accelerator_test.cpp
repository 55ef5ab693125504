// Accelerator text for stored bindings, and the refusals users see.
#include "core/shortcuts/accelerator.h"

#include <set>

#include <gtest/gtest.h>

namespace quorbit::core::shortcuts {
namespace {

using settings::HotKeyBinding;

TEST(Accelerator, GivesTheFormTheRegistrationExpects) {
  struct Case {
    std::uint32_t code, mask;
    const char* label;
    const char* expected;
  };
  const Case cases[] = {
      {9, 2304, "V", "Alt+Super+KeyV"},
      {49, 6912, "Space", "Control+Alt+Shift+Super+Space"},
      {63, 0, "Fn", "Fn"},
      {63, 4096, "Fn", "Native:63:4096"},
      {54, 0, "Right Command", "Native:54:0"},
      {57, 0, "Caps Lock", "CapsLock"},
      {96, 131072, "F5", "Native:96:131072"},
      {10, 256, "\u00A7", "Native:10:256"},
      {104, 0, "\u304B\u306A", "Native:104:0"},
      {1000, 4096, "Print Screen", "Control+PrintScreen"},
      {0, 0, "Q", "KeyA"},  // the label is not consulted
      {105, 0, "F13", "F13"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accelerator(HotKeyBinding::make(c.code, c.mask, c.label)), c.expected) << c.expected;
  }
}

TEST(Accelerator, RefusesEscapeUnusableBindingsAndUnknownKeys) {
  const std::string escape = "Escape only cancels recording and cannot be a shortcut.";
  const std::string unknown = "This key cannot be registered as a shortcut on this keyboard.";
  struct Case {
    std::uint32_t code, mask;
    const char* label;
    const std::string& expected;
  };
  const Case cases[] = {
      {53, 0, "Esc", escape}, {0, 0, "ESC", escape}, {0, 0, "   ", escape},   {0, 0x400, "A", escape},
      {52, 0, "X", unknown},  {66, 0, "X", unknown}, {2000, 0, "X", unknown},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(accelerator(HotKeyBinding::make(c.code, c.mask, c.label)), std::unexpected(c.expected)) << c.code;
  }
}

TEST(Accelerator, KeyTableHasUniqueCodesInAscendingOrder) {
  std::set<std::string_view> codes;
  std::uint32_t previous = 0;
  for (std::size_t i = 0; i < keys().size(); ++i) {
    const auto& k = keys()[i];
    if (i > 0) {
      EXPECT_GT(k.key_code, previous) << k.code;
    }
    previous = k.key_code;
    EXPECT_TRUE(codes.insert(k.code).second) << k.code;
  }
  EXPECT_EQ(keys().size(), 118u);
}

}  // namespace
}  // namespace quorbit::core::shortcuts
