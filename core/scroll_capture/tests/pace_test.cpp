// Scroll pacing: step sizes from the selection, growth, recovery steps and the end
// probe's verdicts.
#include <gtest/gtest.h>

#include "core/scroll_capture/pace.h"

namespace quorbit::core::scroll_capture {
namespace {

// Checks scroll pacing and the end probe purely through their return values and public fields,
// with no scrolling involved. The pace tests run from the initial sizes through growth to halving
// on recovery, and the probe tests feed in settled frames by hand, so the order of calls within a
// test matters.
TEST(Pace, StepsFollowTheSelectionHeight) {
  struct Case {
    double height, max_step, step, min_step;
  };
  // The expected maxima fit 30 % of the height, rounded and held between 1 and 240: 48 gives 14.4,
  // so 14, and 5 gives 1.5, so 2. The first step is also held to 180, and min_step drops below 40
  // only when the step itself is smaller.
  const Case cases[] = {{500, 150, 150, 40}, {1000, 240, 180, 40}, {48, 14, 14, 14}, {1, 1, 1, 1}, {5, 2, 2, 2}};
  for (const auto& c : cases) {
    const auto pace = Pace::for_selection(c.height);
    EXPECT_EQ(pace.max_step, c.max_step) << c.height;
    EXPECT_EQ(pace.step, c.step) << c.height;
    EXPECT_EQ(pace.min_step, c.min_step) << c.height;
    EXPECT_EQ(pace.last_step, 0);
  }
}

TEST(Pace, GrowsToTheMaximum) {
  auto pace = Pace::for_selection(1000);
  pace.succeeded_with_displacement();
  // Growth is by a fifth: 180 × 1.2 = 216.
  EXPECT_EQ(pace.step, 216);
  pace.succeeded_with_displacement();
  EXPECT_EQ(pace.step, 240) << "259.2 is capped";
}

TEST(Pace, AtMostTwoRecoveriesPerForwardStep) {
  auto pace = Pace::for_selection(1000);
  EXPECT_FALSE(pace.recover()) << "no forward step sent yet";
  EXPECT_EQ(pace.forward(), 180);
  EXPECT_EQ(pace.recover(), -90.0);
  EXPECT_EQ(pace.step, 90);
  EXPECT_EQ(pace.recover(), -45.0);
  EXPECT_EQ(pace.step, 45);
  EXPECT_FALSE(pace.recover());
  // A forward step renews the allowance that the refused third recovery had used up, and it goes
  // out at the reduced size.
  EXPECT_EQ(pace.forward(), 45);
  EXPECT_EQ(pace.recover(), -23.0) << "22.5 rounds away from zero";
  // The distance sent and the stored step part here: the view moves back 23, but the next step is
  // held at 40.
  EXPECT_EQ(pace.step, 40) << "never below min_step";

  auto tiny = Pace::for_selection(3);
  EXPECT_EQ(tiny.forward(), 1);
  EXPECT_FALSE(tiny.recover()) << "a 1-point step cannot be halved";
}

TEST(EndProbe, ConfirmsOnlyAfterTwoStillFramesAtTheEdge) {
  // The probe steps away from the edge (stage 0), returns (stage 1), then counts still frames
  // there (stage 2).
  EndProbe probe{120, 0, 0};
  EXPECT_EQ(probe.next_step(), -120);
  EXPECT_EQ(probe.settled(true, false, false, false, true), Progress::Pending);
  EXPECT_EQ(probe.stage, 1);
  EXPECT_EQ(probe.next_step(), 120);
  EXPECT_EQ(probe.settled(true, false, false, false, true), Progress::Pending) << "not back at the edge yet";
  EXPECT_EQ(probe.settled(true, true, false, false, true), Progress::Pending);
  EXPECT_EQ(probe.stage, 2);
  // The earlier wait in stage 1 does not count towards the two still frames, so this first one is
  // still pending.
  EXPECT_EQ(probe.settled(false, true, false, true, true), Progress::Pending);
  EXPECT_EQ(probe.settled(false, true, false, true, true), Progress::Confirmed);
}

TEST(EndProbe, FailuresAndGrowth) {
  struct Case {
    EndProbe probe;
    bool moved, at_frontier, grew, unchanged, at_end_possible;
    Progress expected;
  };
  // Growth wins in any stage, even with `unchanged` set. The third probe field is a running count:
  // {50, 1, 2} has already waited twice, so another frame away from the edge fails, whereas a
  // fresh stage 1 stays pending.
  const Case cases[] = {
      {{50, 0, 0}, true, true, true, false, true, Progress::Growing},
      {{50, 2, 1}, false, true, true, true, true, Progress::Growing},
      {{50, 0, 0}, true, true, false, false, true, Progress::Failed},   // did not leave the edge
      {{50, 0, 0}, false, false, false, true, true, Progress::Failed},  // did not move back
      {{50, 1, 0}, false, false, false, true, true, Progress::Failed},
      {{50, 1, 2}, true, false, false, false, true, Progress::Failed},  // never came back to the edge
      {{50, 2, 0}, false, true, false, true, false, Progress::Failed},  // the platform says it is not the end
      {{50, 2, 1}, true, true, false, true, true, Progress::Failed},
      {{50, 2, 1}, false, false, false, true, true, Progress::Failed},
      {{50, 2, 1}, false, true, false, false, true, Progress::Failed},
  };
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    // Settling changes the probe, so each case works on a copy of the const table entry.
    auto probe = cases[i].probe;
    const auto& c = cases[i];
    EXPECT_EQ(probe.settled(c.moved, c.at_frontier, c.grew, c.unchanged, c.at_end_possible), c.expected) << i;
  }
}

}  // namespace
}  // namespace quorbit::core::scroll_capture
