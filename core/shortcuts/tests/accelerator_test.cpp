// Accelerator text for stored bindings, and the refusals users see.
#include "core/shortcuts/accelerator.h"

#include <fstream>
#include <regex>
#include <set>
#include <sstream>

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

// The pages label and match shortcuts with their own copy of the key table and the
// modifier bits; a row that differs would show one key and register another.
TEST(Accelerator, AgreesWithThePagesKeyTableAndModifierBits) {
  std::ifstream file(QUORBIT_SOURCE_DIR "/frontend/src/shortcuts/bindings.ts");
  ASSERT_TRUE(file) << "frontend/src/shortcuts/bindings.ts";
  std::stringstream text;
  text << file.rdbuf();
  const std::string source = text.str();

  const std::regex row(R"re(\["(\w+)", (\d+), "((?:[^"\\]|\\.)*)"\])re");
  std::size_t i = 0;
  for (auto it = std::sregex_iterator(source.begin(), source.end(), row); it != std::sregex_iterator(); ++it, ++i) {
    ASSERT_LT(i, keys().size());
    std::string label = (*it)[3];
    if (label == "\\\\") label = "\\";  // the page writes the backslash escaped
    EXPECT_EQ((*it)[1].str(), keys()[i].code);
    EXPECT_EQ(std::stoul((*it)[2]), keys()[i].key_code) << keys()[i].code;
    EXPECT_EQ(label, keys()[i].key_label) << keys()[i].code;
  }
  EXPECT_EQ(i, keys().size());

  const std::pair<const char*, std::uint32_t> bits[] = {
      {"COMMAND_MODIFIER", settings::kCommand}, {"SHIFT_MODIFIER", settings::kShift},
      {"OPTION_MODIFIER", settings::kOption},   {"CONTROL_MODIFIER", settings::kControl},
      {"FN_MODIFIER", settings::kFn},           {"FN_KEY_CODE", settings::kFnKey}};
  for (const auto& [name, value] : bits) {
    std::smatch m;
    ASSERT_TRUE(std::regex_search(source, m, std::regex(std::string("export const ") + name + R"( = (\d+);)"))) << name;
    EXPECT_EQ(std::stoul(m[1]), value) << name;
  }
  // The modifier keys' own bits, as the pages fold them into a pressed chord.
  for (std::uint32_t code : {54u, 55u, 56u, 58u, 59u, 60u, 61u, 62u, 63u}) EXPECT_NE(modifier_of_key(code), 0u);
  EXPECT_EQ(modifier_of_key(57), 0u);
}

TEST(Accelerator, MapsKeysAndModifiersToX11) {
  EXPECT_EQ(find_key(63)->keysym, 0u);  // X11 never reports Fn
  EXPECT_EQ(find_key_by_keysym(0), nullptr);
  struct Case {
    std::uint32_t key_code, keysym;
  };
  const Case cases[] = {{0, 0x61},    {23, 0x35},   {49, 0x20},   {36, 0xff0d},   {122, 0xffbe}, {90, 0xffd1},
                        {59, 0xffe3}, {55, 0xffeb}, {82, 0xffb0}, {1000, 0xff61}, {126, 0xff52}};
  for (const auto& c : cases) {
    EXPECT_EQ(find_key(c.key_code)->keysym, c.keysym) << c.key_code;
    EXPECT_EQ(find_key_by_keysym(c.keysym)->key_code, c.key_code) << c.key_code;
  }
  std::set<std::uint32_t> keysyms;
  for (const auto& k : keys()) {
    if (k.keysym != 0) {
      EXPECT_TRUE(keysyms.insert(k.keysym).second) << k.code;
    }
  }

  EXPECT_EQ(x_modifiers(settings::kControl | settings::kOption), kXControl | kXMod1);
  EXPECT_EQ(x_modifiers(settings::kCommand | settings::kShift | settings::kFn), kXMod4 | kXShift);
  EXPECT_EQ(modifiers_from_x(kXControl | kXMod1 | kXLock | (1U << 4)), settings::kControl | settings::kOption);
  EXPECT_EQ(modifiers_from_x(kXMod4 | kXShift), 768u);
}

}  // namespace
}  // namespace quorbit::core::shortcuts
