// The debug report on a real X server: on the X11 clipboard, scrubbed of secrets, as
// another program pastes it, and in its file, private to the user.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <thread>

#include "core/activity/state.h"
#include "core/settings/state.h"
#include "desktop/activity/debug_report.h"
#include "desktop/app/linux_platform.h"
#include "desktop/platform/shell.h"
#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Runs the real copy against an X server: plants two secrets, copies the report from a worker
// thread while the GTK loop runs, pastes it with xclip, and compares the paste with the file. The
// environment is set before any thread starts, and the results are read only after the worker is
// joined.
TEST(DebugReport, ReachesTheClipboardAndTheFileScrubbed) {
  const fs::path dir = fs::temp_directory_path() / ("quorbit-debug-report-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  setenv("OPENAI_API_KEY", "zzzz9999", 1);
  setenv("XDG_STATE_HOME", (dir / "state").c_str(), 1);
  auto settings = core::settings::SettingsState::open(dir / "settings.json");
  ASSERT_TRUE(settings);
  std::shared_ptr<core::settings::SettingsState> state(std::move(*settings));
  core::RecordingEventSink events;
  core::activity::ActivityState::Dependencies deps{.events = events, .toggle_panel = {}};
  auto activity = core::activity::ActivityState::open(dir / "activity.json", std::nullopt, deps);
  ASSERT_TRUE(activity);
  std::shared_ptr<core::activity::ActivityState> log(std::move(*activity));
  // The two secrets test different things: the first is the variable's current value standing
  // alone, the second an assignment whose value differs from the environment's.
  ASSERT_TRUE(log->record_local_activity("blur zzzz9999", "first line\nOPENAI_API_KEY=abc123456789"));

  GtkHarness h;
  std::thread worker;
  // Starts as an error, so a worker that never ran fails the test with "not run".
  std::expected<void, std::string> copied = std::unexpected(std::string("not run"));
  std::string pasted;
  h.run(
      [&](const window_shell::AppHandle& app) {
        app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::LinuxPlatform>()}));
        app.manage(state);
        app.manage(log);
        // The copy waits for the main thread, so running it there would block the loop it needs.
        // The handle is captured by value because the thread outlives this callback.
        worker = std::thread([&, app] {
          copied = activity::copy_debug_report(app);
          // Another program pastes while our loop serves the selection.
          pasted = shell("DISPLAY=" + test_support::shared_x_server().display() +
                         " timeout 10 xclip -o -selection clipboard");
          // Ends the loop only after the paste, since this process has to answer xclip's request.
          app.force_exit(0);
        });
      },
      60s);
  worker.join();
  unsetenv("OPENAI_API_KEY");
  unsetenv("XDG_STATE_HOME");
  ASSERT_TRUE(copied) << copied.error();
  std::ifstream in(dir / "state" / "quorbit" / "debug-report.md");
  // Read into memory now, as the folder is removed before the text is checked.
  std::string file{std::istreambuf_iterator<char>(in), {}};
  EXPECT_EQ(fs::status(dir / "state" / "quorbit" / "debug-report.md").permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write);
  fs::remove_all(dir);
  for (const auto* text : {&pasted, &file}) {
    // The line breaks on both sides show that the whole value was replaced, with no remainder
    // after it.
    EXPECT_NE(text->find("\nOPENAI_API_KEY=«redacted»\n"), std::string::npos) << *text;
    EXPECT_EQ(text->find("zzzz9999"), std::string::npos);
    EXPECT_EQ(text->find("abc123456789"), std::string::npos);
  }
  EXPECT_EQ(pasted, file);
}

}  // namespace
}  // namespace quorbit::desktop::testing
