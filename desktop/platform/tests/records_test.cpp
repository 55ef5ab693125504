// The platform error's sentences and the shared records' JSON forms.
#include <gtest/gtest.h>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"

namespace quorbit::platform {
namespace {

TEST(PlatformError, DisplaysTheUsersSentence) {
  struct Case {
    PlatformError error;
    std::string display;
    std::string debug;
  };
  // Each row gives one error and its two texts. Most kinds put a fixed lead before their detail,
  // so capture with "no display" reads "capture failed: no display", while native,
  // scroll_obstructed and the shell error show their text unchanged. The debug form quotes text
  // but leaves the hotkey action bare.
  const std::vector<Case> cases = {
      {PlatformError::cancelled(), "the user cancelled", "Cancelled"},
      {PlatformError::unsupported("Notifications"), "Notifications is not implemented on this platform yet",
       "Unsupported(\"Notifications\")"},
      {PlatformError::capture("no display"), "capture failed: no display", "Capture(\"no display\")"},
      {PlatformError::native("The window is gone."), "The window is gone.", "Native(\"The window is gone.\")"},
      {PlatformError::scroll_obstructed("Scroll blocked."), "Scroll blocked.", "ScrollObstructed(\"Scroll blocked.\")"},
      {PlatformError::hotkey(HotkeyAction::OpenSettings, "already taken"),
       "hotkey OpenSettings could not be registered: already taken", "Hotkey(OpenSettings, \"already taken\")"},
      {PlatformError::clipboard("busy"), "clipboard write failed: busy", "Clipboard(\"busy\")"},
      {PlatformError::analysis("no model"), "local image analysis failed: no model", "Analysis(\"no model\")"},
      {PlatformError(desktop::window_shell::ShellError{"loop ended"}), "loop ended", "Shell(\"loop ended\")"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.error.display(), c.display);
    EXPECT_EQ(c.error.debug(), c.debug);
  }
  // An error built from plain text has no underlying cause to report.
  EXPECT_FALSE(PlatformError::native("x").source());
  PlatformError io(std::make_error_code(std::errc::no_such_file_or_directory));
  EXPECT_EQ(io.kind(), PlatformError::Kind::io);
  // The wording of a system error differs between standard libraries, so the expected text comes
  // from the same error code instead of a literal.
  EXPECT_EQ(io.display(), std::make_error_code(std::errc::no_such_file_or_directory).message());
  EXPECT_EQ(io.source(), io.display());
}

TEST(PlatformRecords, JsonForms) {
  EXPECT_EQ(json::to_compact(json::Value(HotkeyAction::CaptureText)), "\"CaptureText\"");
  EXPECT_EQ(json::to_compact(json::Value(MicrophonePermission::undetermined)), "\"undetermined\"");
  // Whole doubles keep a decimal point, so 1 is written as 1.0. The comparison is on exact text,
  // which also pins the order of the fields.
  EXPECT_EQ(json::to_compact(json::Value(core::geometry::Rect{1, 2, 3.5, 4})),
            R"({"x":1.0,"y":2.0,"width":3.5,"height":4.0})");
  EXPECT_EQ(json::to_compact(json::Value(PreviewDisplay{"7", "Built-in", true})),
            R"({"id":"7","name":"Built-in","isPrimary":true})");
  EXPECT_EQ(json::to_compact(json::Value(MicrophoneDevice{"mic-1", "USB"})), R"({"id":"mic-1","name":"USB"})");

  core::geometry::Rect rect;
  // Reading is looser than writing: integers without a decimal point are accepted for the double
  // fields.
  ASSERT_TRUE(json::read(R"({"x":1,"y":2,"width":3.5,"height":4})", rect));
  EXPECT_EQ(rect, (core::geometry::Rect{1, 2, 3.5, 4}));
  auto missing = json::read(R"({"x":1,"y":2,"width":3})", rect);
  // This must stop the test on an unexpected success, since error() may be read only from a failed
  // result.
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().message, "missing field `height`");

  HotkeyAction action{};
  ASSERT_TRUE(json::read("\"ClipboardHistory\"", action));
  EXPECT_EQ(action, HotkeyAction::ClipboardHistory);
  // An unknown action name is an error, with no fallback to a default action.
  EXPECT_FALSE(json::read("\"Nope\"", action));
}

TEST(WindowChrome, QueryNamesCaptionsThenBackdrop) {
  // Unset parts are left out entirely: captions set to false adds nothing, not captions=0. Each
  // part that is present brings its own leading ampersand.
  EXPECT_EQ((WindowChrome{}).query(), "");
  EXPECT_EQ((WindowChrome{"sidebar", false}).query(), "&backdrop=sidebar");
  EXPECT_EQ((WindowChrome{"window", true}).query(), "&captions=1&backdrop=window");
}

}  // namespace
}  // namespace quorbit::platform
