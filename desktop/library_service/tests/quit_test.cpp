// The quit hold on a running headless application: with a capture pending it asks,
// "Quit anyway" ends the run with 0 and "Keep open" keeps it running; a refused check
// never quits.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/activity/lease.h"
#include "desktop/library_service/quit.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"

namespace quorbit::desktop::library_service {
namespace {

struct Quit : testing::ServiceTest {
  void pend_one_capture() {
    auto slot = state->lock_slot();
    slot->path = data / "Missing";  // cannot be opened: the save stays pending
    slot->location_error = std::string(kFolderUnavailable);
    auto capture = text_pending("0f8e6a52-7a3c-4c86-9d2f-2a4e1c7b9d10", "words", std::nullopt, "");
    slot->pending[capture.item.id] = capture;
  }
  // Runs the application, asks to quit once it runs; the exit code, or 99 when it was
  // still running after `wait`.
  int run_and_quit(std::chrono::milliseconds wait) {
    shell.on_run_event([](const window_shell::AppHandle& a, window_shell::RunEvent& event) {
      if (event.kind == window_shell::RunEvent::Kind::ready) request_quit(a);
    });
    EXPECT_TRUE(shell.start());
    std::jthread guard([this, wait](std::stop_token stop) {
      auto until = std::chrono::steady_clock::now() + wait;
      while (!stop.stop_requested() && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      if (!stop.stop_requested()) app.force_exit(99);
    });
    return shell.run();
  }
};

TEST_F(Quit, NothingPendingQuitsAtOnce) { EXPECT_EQ(run_and_quit(std::chrono::seconds(10)), 0); }

TEST_F(Quit, PendingCaptureAsksAndQuitAnywayEndsTheRun) {
  pend_one_capture();
  answer_dialogs("Quit anyway\n");
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(run_and_quit(std::chrono::seconds(10)), 0);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Dialog choose button \"Captures not saved\" for no window: Quit anyway"),
            std::string::npos);
}

TEST_F(Quit, KeepOpenKeepsRunningWithTheCapturePending) {
  pend_one_capture();
  answer_dialogs("Keep open\n");
  EXPECT_EQ(run_and_quit(std::chrono::seconds(2)), 99);
  EXPECT_EQ(state->lock_slot()->pending.size(), 1u);
}

TEST_F(Quit, ClosingTheDialogNeverQuits) {
  pend_one_capture();
  answer_dialogs("cancel\n");
  EXPECT_EQ(run_and_quit(std::chrono::seconds(2)), 99);
}

TEST_F(Quit, RefusedCheckShowsItsDialogAndDoesNotQuit) {
  pend_one_capture();
  auto& gate = core::activity::installation_gate();
  ASSERT_TRUE(gate.approve_relaunch([] { return std::nullopt; }));
  ::testing::internal::CaptureStderr();
  int code = run_and_quit(std::chrono::seconds(2));
  gate.withdraw();
  EXPECT_EQ(code, 99);
  EXPECT_NE(::testing::internal::GetCapturedStderr().find(
                "Dialog message \"Could not check saved captures\" for no window: cancelled"),
            std::string::npos);
}

TEST_F(Quit, RetryThatStoresEverythingQuitsWithoutAnotherDialog) {
  pend_one_capture();
  {
    auto slot = state->lock_slot();  // the library can be reached again
    slot->path = data / "Library";
    slot->location_error.reset();
  }
  answer_dialogs("Retry saves\n");  // a second dialog would find no answer left and keep running
  EXPECT_EQ(run_and_quit(std::chrono::seconds(10)), 0);
  EXPECT_TRUE(state->lock_slot()->pending.empty());
}

}  // namespace
}  // namespace quorbit::desktop::library_service
