// Dictation into a page in Chromium. Chromium puts its pages on the accessibility bus
// only when its accessibility was turned on at its start (--force-renderer-accessibility
// or the desktop's accessibility setting); nothing on the bus turns it on for a browser
// that is running. Without it the page has no focused element for us, and the text is
// left on the clipboard with its sentence.
#include <gtest/gtest.h>

#include "desktop/dictation/tests/x11/dictation_app.h"
#include "tests/support/test_folder.h"

namespace quorbit::desktop::testing {
namespace {

// The page: editable words with the caret after "hello"; its title tells its words once
// they change ("ready" before).
const std::string page =
    "data:text/html,<html><head><title>loading</title></head><body><div id=e contenteditable "
    "style='height:200px'>hello world</div><script>const e=document.getElementById('e');e.focus();"
    "const r=document.createRange();r.setStart(e.firstChild,5);r.collapse(true);getSelection().removeAllRanges();"
    "getSelection().addRange(r);e.addEventListener('input',()=>{document.title=e.textContent});"
    "document.title='ready';</script></body></html>";

// Chromium showing the page as an application window, its accessibility left off.
class Browser {
 public:
  Browser() : profile_("dictation-browser"), child_(arguments(), test_support::shared_x_server().display()) {}
  // The active window's title: the page's while it has the keyboard.
  static std::string title() {
    auto name = shell("DISPLAY=" + test_support::shared_x_server().display() +
                      " xdotool getactivewindow getwindowname 2>/dev/null");
    while (!name.empty() && name.back() == '\n') name.pop_back();
    return name;
  }

 private:
  std::vector<std::string> arguments() const {
    return {"chromium",      "--no-sandbox",  "--no-first-run",
            "--disable-gpu", "--log-level=3", "--user-data-dir=" + (profile_.path() / "profile").string(),
            "--app=" + page};
  }
  test_support::TestFolder profile_;
  test_support::Child child_;
};

std::string clipboard() {
  return shell("xclip -selection clipboard -o -display " + test_support::shared_x_server().display() + " 2>/dev/null");
}

TEST(DictationX11, APageWithoutAccessibilityLeavesTheTextOnTheClipboard) {
  DictationApp dictation;
  ASSERT_TRUE(dictation.accessibility());
  dictation.speaks("hello from quorbit");
  auto fixture = dictation.spoken("hello from quorbit");
  Browser browser;
  ASSERT_TRUE(test_support::wait_until([] { return Browser::title() == "ready"; }, 60s)) << Browser::title();
  dictation.run([&](const window_shell::AppHandle& app) {
    auto outcome = dictation.take(app, false, fixture);
    EXPECT_EQ(outcome.kind, dictation::TakeOutcome::Kind::failed);
    EXPECT_EQ(outcome.text, "There's no text field selected. Your text is on the clipboard.");
    EXPECT_EQ(clipboard(), "Hello from quorbit.");
    EXPECT_EQ(Browser::title(), "ready") << "nothing was typed into the page";
  });
}

}  // namespace
}  // namespace quorbit::desktop::testing
