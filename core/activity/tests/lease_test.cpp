// The installation gate: leases, approval of a restart and what blocks it.
#include "core/activity/lease.h"

#include <gtest/gtest.h>

namespace quorbit::core::activity {
namespace {

// Checks the gate that hands out activity leases and approves a relaunch, and the function that
// picks the sentence naming what blocks one. The gate tests take leases in inner scopes, so
// leaving the scope gives them back before the next expectation. Approval asks a callback: an
// empty optional, as here, raises no objection, while a sentence becomes the error. The last test
// joins both halves by using installation_blocker as that callback.
const auto no_blocker = [] { return std::optional<std::string>(); };

TEST(InstallationGate, LeasesCountUpAndDownAndNeverBelowZero) {
  InstallationGate gate;
  {
    auto a = gate.begin_activity();
    auto b = gate.begin_activity();
    ASSERT_TRUE(a && b);
    EXPECT_EQ(gate.open_leases(), 2u);
    // The count goes from 2 to 1 at the first release, stays 1 at the second and reaches 0 once b
    // leaves the scope. The moved-from lease must not count down again when it is destroyed.
    ActivityLease moved = std::move(*a);
    moved.release();
    moved.release();  // once only
    EXPECT_EQ(gate.open_leases(), 1u);
  }
  EXPECT_EQ(gate.open_leases(), 0u);
}

TEST(InstallationGate, ApprovalWaitsForLeasesThenRefusesNewOnes) {
  InstallationGate gate;
  {
    auto lease = gate.begin_activity();
    EXPECT_EQ(gate.approve_relaunch(no_blocker).error(),
              "Wait for the current task to finish, then check for updates again.");
    // The lease from this call is a temporary and ends with the statement, leaving one for the
    // closing brace to return.
    EXPECT_TRUE(gate.begin_activity());  // still open
  }
  ASSERT_TRUE(gate.approve_relaunch(no_blocker));
  EXPECT_EQ(gate.begin_activity().error(), "Quorbit is restarting to install an update. Try again after it reopens.");
  gate.withdraw();
  EXPECT_TRUE(gate.begin_activity());

  // A blocker withdraws approval; leases are handed out again afterwards.
  EXPECT_EQ(gate.approve_relaunch([] { return std::optional<std::string>("Close the editor."); }).error(),
            "Close the editor.");
  EXPECT_FALSE(gate.relaunch_approved());
  EXPECT_TRUE(gate.begin_activity());
}

TEST(InstallationBlocker, NamesTheFirstThingToFinishInOrder) {
  using Window = BlockerProbe::Window;
  struct Case {
    const char* what;
    BlockerProbe probe;
    std::optional<std::string_view> sentence;
  };
  auto windows = [](std::vector<Window> w) { return [w] { return w; }; };
  const auto yes = [] { return true; };
  // The second row sets two blockers to fix the order: a running capture is named before open
  // editors. Editors block even when hidden; a library blocks unless it is known to be hidden.
  const Case cases[] = {
      {"nothing", {}, std::nullopt},
      {"capture and editor", {.capture_busy = yes, .windows = windows({{"editor-1", true}})}, kCaptureRunningSentence},
      {"editor microphone", {.editor_recording_held = yes}, kCaptureRunningSentence},
      {"hidden editor", {.windows = windows({{"editor-abc", false}})}, kEditorsOpenSentence},
      {"editor", {.windows = windows({{"editor", true}})}, kEditorsOpenSentence},
      {"text editor", {.windows = windows({{"text-editor-1", false}})}, kEditorsOpenSentence},
      {"video capture", {.windows = windows({{"video-capture", false}})}, kEditorsOpenSentence},
      {"look-alikes",
       {.windows = windows({{"editorial", true}, {"text-editor", true}, {"video-captures", true}})},
       std::nullopt},
      {"hidden library", {.windows = windows({{"library", false}})}, std::nullopt},
      {"library of unknown visibility", {.windows = windows({{"library", std::nullopt}})}, kLibraryOpenSentence},
      {"library busy", {.library_ready_for_update = [] { return false; }}, kSavesPendingSentence},
      {"capture held after a failed save", {.held_captures = [] { return std::size_t{1}; }}, kSavesPendingSentence},
  };
  for (const auto& c : cases) {
    auto sentence = installation_blocker(c.probe);
    EXPECT_EQ(sentence, c.sentence ? std::optional<std::string>(*c.sentence) : std::nullopt) << c.what;
  }
  EXPECT_FALSE(capturing({.windows = windows({{"editor", true}, {"library", true}})}));
  EXPECT_TRUE(capturing({.voice_take_active = yes}));

  InstallationGate gate;
  BlockerProbe held{.held_captures = [] { return std::size_t{2}; }};
  EXPECT_EQ(gate.approve_relaunch([&] { return installation_blocker(held); }).error(), kSavesPendingSentence);
  // The refused approval must leave the gate open for new leases.
  EXPECT_TRUE(gate.begin_activity());
}

}  // namespace
}  // namespace quorbit::core::activity
