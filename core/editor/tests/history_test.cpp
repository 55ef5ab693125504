// The editor's undo history: snapshots, the 40-step limit, coalescing runs.
#include <gtest/gtest.h>

#include "core/editor/history.h"

namespace quorbit::core::history {
namespace {

using annotation::AnnotationKind;

// No annotations at the start, so the annotation count always equals the number of append()
// changes in effect and the size checks below read as step counts.
EditorDocument fresh() { return EditorDocument{capture::Shot{7, 100, 100}, {}}; }
EditorHistory::Change append() {
  return [](EditorDocument& d) { d.annotations.push_back(Annotation::make(AnnotationKind::box)); };
}

TEST(EditorHistory, KeepsTheLastFortyStepsForUndoAndRedo) {
  ManualClock clock;
  EditorHistory history(clock);
  EditorDocument doc = fresh();
  EXPECT_FALSE(history.undo(doc));
  EXPECT_FALSE(history.last_change());
  // One change more than the limit: the oldest snapshot, the empty document, falls out, so 40
  // undos end at one annotation instead of none.
  for (int i = 0; i < 41; ++i) ASSERT_TRUE(history.perform(doc, append()));
  EXPECT_EQ(history.undo_stack().size(), 40u);
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(history.undo(doc)) << i;
  EXPECT_FALSE(history.undo(doc));
  EXPECT_EQ(doc.annotations.size(), 1u);  // the state after the first change
  for (int i = 0; i < 40; ++i) ASSERT_TRUE(history.redo(doc));
  EXPECT_FALSE(history.redo(doc));
  EXPECT_EQ(doc.annotations.size(), 41u);
  // The clock is not moved in this test, so the recorded time can be compared exactly.
  EXPECT_EQ(history.last_change(), clock.now());

  // One undo leaves one step to redo; a new change after it must drop that step, because it no
  // longer follows from the document.
  history.undo(doc);
  EXPECT_EQ(history.redo_stack().size(), 1u);
  history.perform(doc, append());
  EXPECT_TRUE(history.redo_stack().empty());
}

TEST(EditorHistory, ChangesThatDoNothingRecordNothing) {
  EditorHistory history;
  EditorDocument doc = fresh();
  // Clearing an empty list leaves the document equal to its snapshot, so perform reports false
  // although the function ran.
  EXPECT_FALSE(history.perform(doc, [](EditorDocument& d) { d.annotations.clear(); }));
  history.perform(doc, append());
  EXPECT_TRUE(history.perform_coalescing(doc, "a", append()));
  const auto copy = doc.annotations.back();
  EXPECT_FALSE(history.perform(doc, [&](EditorDocument& d) { d.annotations.back() = copy; }));
  EXPECT_EQ(history.open_key(), "a");                                                // an open run stays open
  EXPECT_FALSE(history.perform(doc, [](EditorDocument& d) { d.shot.width = 50; }));  // only the handle counts
}

TEST(EditorHistory, CoalescingRunsShareOneStep) {
  EditorHistory history;
  EditorDocument doc = fresh();
  // Three appends under "a" make one step and the append under "b" a second. The first undo goes
  // from 4 annotations to 3, the next from 3 to 0.
  for (int i = 0; i < 3; ++i) history.perform_coalescing(doc, "a", append());
  history.perform_coalescing(doc, "b", append());
  EXPECT_EQ(history.undo_stack().size(), 2u);
  history.undo(doc);
  EXPECT_EQ(doc.annotations.size(), 3u);
  history.undo(doc);
  EXPECT_TRUE(doc.annotations.empty());

  history.perform(doc, append());
  // The key "a" was used before the undos, yet it starts a new step here instead of joining an
  // older one.
  history.perform_coalescing(doc, "a", append());
  EXPECT_EQ(history.undo_stack().size(), 2u);  // perform closed any run
  history.perform_coalescing(doc, std::nullopt, append());
  history.perform_coalescing(doc, std::nullopt, append());
  EXPECT_EQ(history.undo_stack().size(), 4u);  // no key: every change its own step
}

}  // namespace
}  // namespace quorbit::core::history
