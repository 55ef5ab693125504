// The loader's one decision, and the Shell over a platform object that lacks kinds.
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <string>

#include "desktop/platform/loader/loader.h"
#include "desktop/platform/loader/null_platform.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform {
namespace {

// Sets the variables for one case and puts back what was there.
class Environment {
 public:
  // The members are initialized before the body runs, so the old values are read before put()
  // replaces them.
  Environment(std::optional<std::string> headless, std::optional<std::string> display)
      : headless_(get("QUORBIT_HEADLESS")), display_(get("DISPLAY")) {
    put("QUORBIT_HEADLESS", headless);
    put("DISPLAY", display);
  }
  // Runs at the end of each loop pass, so one case never sees the variables of the case before.
  ~Environment() {
    put("QUORBIT_HEADLESS", headless_);
    put("DISPLAY", display_);
  }

 private:
  // The value is copied at once, because a later setenv may invalidate the pointer that getenv
  // returned. An unset variable gives nullopt, which stays distinct from one set to an empty text.
  static std::optional<std::string> get(const char* name) {
    const char* value = std::getenv(name);
    return value ? std::optional<std::string>(value) : std::nullopt;
  }
  // No value removes the variable, while an empty text sets it to empty; the cases below need
  // both.
  static void put(const char* name, const std::optional<std::string>& value) {
    if (value)
      setenv(name, value->c_str(), 1);
    else
      unsetenv(name);
  }
  std::optional<std::string> headless_, display_;
};

TEST(Loader, ChoosesHeadlessWithTheSentenceOfWhyThereIsNoDisplay) {
  struct Case {
    std::optional<std::string> headless, display;
    std::string sentence;
  };
  // "0" does not count as asking for headless, and an empty display reads the same as an unset
  // one. Where a display was named but did not open, the sentence repeats its name.
  for (const auto& c : {
           Case{"1", ":65000", ""},  // asked for: nothing to say
           Case{std::nullopt, ":65000", "Could not open the display :65000; Quorbit serves its pages instead."},
           Case{"0", "", "No display is set; Quorbit serves its pages instead."},
           Case{std::nullopt, std::nullopt, "No display is set; Quorbit serves its pages instead."},
       }) {
    // Needs a name: a temporary would put the old variables back before choose_backend() reads
    // them.
    Environment environment(c.headless, c.display);
    auto choice = choose_backend();
    // The backend is the same in all four cases, so the sentence is what tells them apart and
    // labels a failure.
    EXPECT_EQ(choice.backend, Backend::headless) << c.sentence;
    EXPECT_EQ(choice.sentence, c.sentence);
  }
}

TEST(Loader, TheHeadlessPlatformWithoutAFactoryRecordsNothingAndOffersThePalette) {
  NullPlatform null;
  auto offered = null.capabilities();
  EXPECT_FALSE(offered.display);
  EXPECT_FALSE(offered.native_cards);
  EXPECT_TRUE(offered.clipboard_palette);
  EXPECT_TRUE(offered.kept_color_picker);
  EXPECT_FALSE(offered.accessibility_enabled);

  // The Shell takes the platform's own kinds, not the null ones it would put in their place.
  auto platform = std::make_shared<NullPlatform>();
  Shell shell{platform};
  // These compare pointers, so an equal but separate object in the Shell would fail.
  EXPECT_EQ(shell.windows, platform->windows);
  EXPECT_EQ(shell.image_analysis, platform->image_analysis);
  EXPECT_EQ(shell.opener, platform->opener);
  // Not every kind is filled in: this one stays empty, so a user of the Shell has to test it
  // first.
  EXPECT_FALSE(shell.pasteboard_watch);
  auto read = shell.image_analysis->recognize_text("not a picture");
  ASSERT_FALSE(read);
  // The call fails because of its input. Any other sentence shows that a real implementation
  // answered, and not a default body.
  EXPECT_NE(read.error().display(), "recognize_text is not implemented on this platform yet");
}

// A platform object with one kind of its own.
class TrayOnly final : public Platform, public Tray {
 public:
  // The fixed answers below need no display; an empty ShellResult means success.
  Capabilities capabilities() override { return {}; }
  ShellResult mark_tray_update(const TrayIcon&, bool) override { return {}; }
  bool tray_icon_is_template() override { return false; }
  ShellResult set_tray_menu_icons(const TrayIcon&, const std::vector<std::string>&) override { return {}; }
};

TEST(Loader, AShellAnswersTheKindsItsPlatformLacksAsAPlatformWithoutADisplay) {
  auto object = std::make_shared<TrayOnly>();
  Shell shell{object};
  // The object has two bases, so its Tray part may lie at another address than the object itself.
  // The cast gives the address that the Shell's pointer should hold.
  EXPECT_EQ(shell.tray.get(), static_cast<Tray*>(object.get()));
  EXPECT_FALSE(shell.tray->tray_icon_is_template());  // its own answer
  // Stops the test here if a kind is missing, since the lines below call through these pointers.
  ASSERT_TRUE(shell.windows && shell.pasteboard && shell.scroll_shade && shell.opener);
  auto capture = shell.screenshots->capture_full();
  // Must stop on success, because error() may only be read from a result that failed.
  ASSERT_FALSE(capture);
  EXPECT_EQ(capture.error().display(), "capture_full is not implemented on this platform yet");
  // An operation that returns a plain number cannot report an error, so the missing kind answers
  // zero.
  EXPECT_EQ(shell.pasteboard->pasteboard_change_count(), 0u);
  auto opened = shell.opener->open_uri("https://example.org");
  ASSERT_FALSE(opened);
  EXPECT_EQ(opened.error().display(), "Opening files is not implemented on this platform yet");

  // A Shell made without a platform fills in nothing: its kinds stay null, unlike those of the
  // Shell above.
  Shell empty;
  EXPECT_FALSE(empty.tray);
  EXPECT_FALSE(empty.windows);
}

}  // namespace
}  // namespace quorbit::platform
