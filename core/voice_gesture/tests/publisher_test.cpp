// The HUD publisher: pill text and placement, repeat suppression.
#include "core/voice_gesture/publisher.h"

#include <gtest/gtest.h>

namespace quorbit::core::voice_gesture {
namespace {

using geometry::Rect;

// Feeds hand-built gesture frames to a Publisher and checks what comes out: nothing for a repeat,
// otherwise a frame whose pill carries label, levels, time and placement. A Publisher remembers
// earlier calls, so the order of calls within a test is part of what is checked, and cases that
// must not affect each other get a new one. The two helpers build frames sized to match this
// display.
const Rect display{0, 0, 1000, 800};

GestureFrame listening(std::string take_id) {
  GestureFrame frame;
  frame.take_id = std::move(take_id);
  frame.width = 1000;
  frame.height = 800;
  frame.levels = std::vector<double>{0.1};
  frame.elapsed = 1;
  return frame;
}

GestureFrame pointer_at(std::string take_id, double y) {
  GestureFrame frame = listening(std::move(take_id));
  // The last point lies at y, counted downwards from the top, so y = 700 is 100 above the bottom
  // edge of the display.
  frame.trail = {{500, y - 10}, {500, y}};
  return frame;
}

TEST(Publisher, ARepeatedFrameYieldsNothing) {
  Publisher publisher;
  EXPECT_TRUE(publisher.next(display, listening("voice-overlay-a")));
  EXPECT_FALSE(publisher.next(display, listening("voice-overlay-a")));
  GestureFrame louder = listening("voice-overlay-a");
  louder.levels = std::vector<double>{0.1, 0.2};
  EXPECT_TRUE(publisher.next(display, louder));
  // The frame is the one just published; only the display's origin differs, so the display must
  // take part in the comparison.
  EXPECT_TRUE(publisher.next(Rect{1000, 0, 1000, 800}, louder));  // another display
}

TEST(Publisher, ThePillMovesUpNearTheBottomAndDownOnlyWellAway) {
  Publisher publisher;
  struct Step {
    double y;
    bool top;
  };
  // The distances from the bottom are 100, 150, 200 and 150. The same 150 expects top the first
  // time and bottom the second, because between the two limits the pill stays where it was; the
  // steps therefore have to run in this order on one publisher.
  const Step steps[] = {{800 - 100, true}, {800 - 150, true}, {800 - 200, false}, {800 - 150, false}};
  for (const Step& step : steps) {
    auto frame = publisher.next(display, pointer_at("voice-overlay-a", step.y));
    ASSERT_TRUE(frame && frame->pill);
    EXPECT_EQ(frame->pill->top, step.top) << step.y;
  }
  // The result of the same take keeps the placement; a new take starts at the bottom.
  ASSERT_TRUE(publisher.next(display, pointer_at("voice-overlay-a", 700)));
  // This frame has no trail or selection to place the pill by, so top can only come from the take
  // before it. The "-result" ending has to be dropped for the two ids to count as one take.
  GestureFrame result = listening("voice-overlay-a-result");
  auto kept = publisher.next(display, result);
  ASSERT_TRUE(kept);
  EXPECT_TRUE(kept->pill->top);
  EXPECT_EQ(kept->take_id, "voice-overlay-a");
  auto other = publisher.next(display, listening("voice-overlay-b"));
  EXPECT_FALSE(other->pill->top);
  // A selection's bottom edge decides when there is no trail.
  GestureFrame selected = listening("voice-overlay-b");
  // The bottom edge is 600 + 100 = 700, the same height that sends the pill up for a trail.
  selected.selection = Rect{100, 600, 100, 100};
  auto by_selection = publisher.next(display, selected);
  EXPECT_TRUE(by_selection->pill->top);
  EXPECT_EQ(by_selection->pill->label, "Area selected");
  EXPECT_EQ(by_selection->pill->kind, PillKind::area_selected);
  EXPECT_EQ(by_selection->selection_kind, SelectionKind::circle);
}

TEST(Publisher, AStatusOrAModeKeepsThePillAtTheBottom) {
  // The plus turns each lambda into a plain function pointer. Without it the two would have
  // different types and the list could not be deduced.
  for (auto make : {+[](GestureFrame& f) { f.mode = "dictate"; }, +[](GestureFrame& f) { f.status = "thinking"; }}) {
    Publisher publisher;
    // At 790 the pointer is only 10 above the bottom, which would move the pill up if neither mode
    // nor status were set.
    GestureFrame frame = pointer_at("voice-overlay-a", 790);
    make(frame);
    EXPECT_FALSE(publisher.next(display, frame)->pill->top);
  }
}

TEST(Publisher, PillContentFollowsStatusModeAndLevels) {
  struct Case {
    std::optional<std::string> status, message, mode;
    std::optional<std::vector<double>> levels;
    std::optional<double> elapsed;
    std::optional<HudPill> pill;
  };
  // A status wins over levels and time: "thinking" comes with level 0.9 and 3 seconds and shows
  // neither. An elapsed time of -3 reads as 0:00. The last case has an elapsed time but no status,
  // mode or levels, and gets no pill.
  const Case cases[] = {
      {{},
       {},
       {},
       std::vector<double>{0.2, 0.5},
       75.9,
       HudPill{"Listening", {0.2, 0.5}, "1:15", false, true, PillKind::listening}},
      {{},
       {},
       "command",
       std::vector<double>{0.5, 0.2},
       -3,
       HudPill{"Command", {0.5, 0.2}, "0:00", false, false, PillKind::listening}},
      {{},
       {},
       "dictate",
       std::vector<double>{},
       std::nullopt,
       HudPill{"Dictating", {}, "0:00", false, false, PillKind::listening}},
      {"thinking",
       "Thinking…",
       {},
       std::vector<double>{0.9},
       3,
       HudPill{"Thinking…", {}, std::nullopt, false, false, PillKind::thinking}},
      {"notice",
       "Didn’t hear anything.",
       {},
       {},
       {},
       HudPill{"Didn’t hear anything.", {}, std::nullopt, false, false, PillKind::notice}},
      {{}, {}, {}, {}, 4, std::nullopt},
  };
  for (const Case& c : cases) {
    GestureFrame frame;
    frame.take_id = "t";
    frame.width = 1000;
    frame.height = 800;
    frame.trail = {{1, 1}, {2, 2}};
    frame.status = c.status;
    frame.message = c.message;
    frame.mode = c.mode;
    frame.levels = c.levels;
    frame.elapsed = c.elapsed;
    Publisher publisher;
    auto out = publisher.next(display, frame);
    // A frame is published even in the case that expects no pill, since its trail still has to be
    // drawn.
    ASSERT_TRUE(out);
    EXPECT_EQ(out->pill, c.pill) << c.status.value_or("") << c.mode.value_or("");
    EXPECT_EQ(out->trail.size(), 2u);
  }
}

TEST(Publisher, MinutesAndSeconds) {
  // 75.9 is one minute and 15.9 seconds; the fraction is dropped, not rounded up to 1:16.
  EXPECT_EQ(minutes_seconds(75.9), "1:15");
  EXPECT_EQ(minutes_seconds(600), "10:00");
  EXPECT_EQ(minutes_seconds(std::nullopt), "0:00");
  // Infinity has no integer value, so it has to be caught before any conversion to whole seconds.
  EXPECT_EQ(minutes_seconds(std::numeric_limits<double>::infinity()), "0:00");
}

}  // namespace
}  // namespace quorbit::core::voice_gesture
