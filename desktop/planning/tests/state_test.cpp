// The request registry: ids held until their guard goes, cancelling by owner and by id,
// closed owners refused until reopened, and the bounded memory of closed voice takes.
#include "desktop/planning/state.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

namespace quorbit::desktop::planning {
namespace {

// The refusal sentence, or "" when the call succeeded.
template <class T>
std::string sentence(const T& result) {
  return result ? std::string() : std::string(result.error());
}

TEST(PlanningRegistry, IdIsHeldUntilItsGuardGoes) {
  auto state = std::make_shared<PlanningState>();
  auto first = state->register_for_window("r1", "editor-1");
  ASSERT_TRUE(first);
  EXPECT_EQ(sentence(state->register_for_window("r1", "editor-1")), "This request is already running.");
  EXPECT_EQ(sentence(state->register_for_window(std::string(129, 'r'), "editor-1")), "Invalid request identifier.");

  // Another editor cannot cancel it; its own can, and the id stays taken until the guard goes.
  state->cancel_request("editor-2", "r1");
  EXPECT_FALSE(first->cancel.is_cancelled());
  state->cancel_request("editor-1", "r1");
  EXPECT_TRUE(first->cancel.is_cancelled());
  EXPECT_TRUE(state->is_registered("r1"));
  first->guard.reset();
  EXPECT_FALSE(state->is_registered("r1"));
  EXPECT_TRUE(state->register_for_window("r1", "editor-1"));
}

TEST(PlanningRegistry, ClosedOwnersAreRefusedUntilReopened) {
  auto state = std::make_shared<PlanningState>();
  auto running = state->register_for_window("r1", "editor-1");
  auto other = state->register_for_window("r2", "editor-2");
  state->cancel_window("editor-1");
  EXPECT_TRUE(running->cancel.is_cancelled());
  EXPECT_FALSE(other->cancel.is_cancelled());
  EXPECT_EQ(sentence(state->register_for_window("r3", "editor-1")), "This editor is closed.");
  state->reopen_window("editor-1");
  EXPECT_TRUE(state->register_for_window("r3", "editor-1"));

  // Quitting cancels everything but closes nobody.
  state->cancel_all();
  EXPECT_TRUE(other->cancel.is_cancelled());
  EXPECT_TRUE(state->register_for_window("r4", "editor-2"));
}

TEST(PlanningRegistry, OnlyTheNewestClosedTakesAreRemembered) {
  auto state = std::make_shared<PlanningState>();
  state->cancel_window("editor-7");
  for (std::size_t i = 0; i <= PlanningState::kClosedTakeKeys; ++i)
    state->cancel_window(fmt::format("voice-overlay-{}", i));
  EXPECT_FALSE(state->is_closed("voice-overlay-0"));  // the oldest take key went
  EXPECT_TRUE(state->is_closed("voice-overlay-1"));
  EXPECT_TRUE(state->is_closed("voice-overlay-1024"));
  EXPECT_TRUE(state->is_closed("editor-7"));  // editor labels stay
  state->reopen_window("voice-overlay-5");
  EXPECT_FALSE(state->is_closed("voice-overlay-5"));
}

}  // namespace
}  // namespace quorbit::desktop::planning
