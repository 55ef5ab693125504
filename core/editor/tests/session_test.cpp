// The editing session: focus and numbering, local edits, multi-step requests, callouts
// and plan application.
#include <gtest/gtest.h>

#include "core/editor/session.h"

namespace quorbit::core::editor {
namespace {

using K = AnnotationKind;

// Measures text with a fixed-width font; its image analysis recognises two lines.
class Measure : public grounding::GroundingPlatform {
 public:
  // The bytes are ignored, so any non-empty image yields the same two lines. Only the first holds
  // an address, which is why the test below expects exactly one email.
  std::expected<grounding::VisionObservations, std::string> analyze_image(std::span<const std::uint8_t>) override {
    grounding::VisionObservations v;
    grounding::GroundingCandidate mail;
    mail.id = "T1";
    // The text before the bracket has 24 characters and the rectangle is 240 wide, so one
    // character covers 10 pixels. The position check further down depends on this and on the
    // confidence note not being counted.
    mail.label = "Contact: ana@example.com [confidence 96%]";
    mail.rect = Rect::of(100, 100, 240, 20);
    mail.source = grounding::CandidateSource::RecognizedText;
    v.text.push_back(mail);
    // A copy, so the second line keeps the recognised-text source; id, label and rectangle are
    // replaced.
    grounding::GroundingCandidate plain = mail;
    plain.id = "T2";
    plain.label = "Welcome back";
    plain.rect = Rect::of(100, 200, 120, 20);
    v.text.push_back(plain);
    return v;
  }
  // Width grows by 0.6 of the size per byte: "Save" at size 20 measures 48 by 24. Fixed results
  // keep layout independent of installed fonts.
  geometry::Size measure_text(std::string_view text, double size) const override {
    return {0.6 * size * static_cast<double>(text.size()), 1.2 * size};
  }
};

// The text is stored as given, so tests can also make markers whose text is no number.
Annotation number(std::string text) {
  Annotation a = Annotation::with_geometry(K::number, annotation::Anchor{{10, 10}});
  a.text = std::move(text);
  return a;
}

// One drawn region with the id 1. Tests that need more loops append regions with their own ids and
// times.
trail::TrailAnalysis lasso(Rect r, double time = 1) {
  trail::TrailAnalysis t;
  t.regions.push_back({1, r, time});
  return t;
}

TEST(EditorSession, NumbersNeverRepeat) {
  EditorSession s(capture::Shot{1, 1000, 800});
  EXPECT_EQ(s.next_number(), 1);
  // The next number is one above the highest readable one, not the first gap: 3 and 12 give 13,
  // and "x" is passed over.
  s.set_annotations({number("3"), number("x"), number("12")});
  EXPECT_EQ(s.next_number(), 13);
  // A leading plus sign is accepted, so "+7" counts as 7 and the answer is 8; an empty text and a
  // lone "-" count as no number.
  s.set_annotations({number("+7"), number(""), number("-")});
  EXPECT_EQ(s.next_number(), 8);
  s.set_annotations({number("99")});
  EXPECT_FALSE(s.next_number());  // 99 is taken: nothing left to hand out

  // A region gives the marker a place to go, so the refusal below can only come from the used-up
  // numbers. The one existing marker stays alone.
  s.select_region(CanvasSelection{{}, Rect::of(100, 100, 50, 50)});
  s.dispatch_locally(intent::RequestIntent::classify("number"), {}, true);
  EXPECT_EQ(s.reply(), "Numbered markers must stay between 0 and 99.");
  EXPECT_EQ(s.annotations().size(), 1u);
}

TEST(EditorSession, FocusRequestAndSelection) {
  EditorSession s(capture::Shot{1, 1000, 800});
  auto a = Annotation::with_geometry(K::box, Rect::of(0, 0, 10, 10));
  auto b = Annotation::with_geometry(K::box, Rect::of(20, 0, 10, 10));
  // This label must not reach the request: planning_request labels the annotations by position, A1
  // to A3, whatever they carried before.
  a.label = "old";
  s.set_annotations({a, b, Annotation::with_geometry(K::box, Rect::of(40, 0, 10, 10))});
  s.select(b.id);
  // An unknown id leaves the earlier selection in place, so the request still reports b as A2.
  s.select("missing");
  const auto request = s.planning_request("make it red", {}, PlannerSelection::make("local/x", "low", false));
  EXPECT_EQ(request.annotations[0].label, "A1");
  EXPECT_EQ(request.annotations[2].label, "A3");
  EXPECT_EQ(request.selected_label, "A2");
  EXPECT_EQ(request.selection.mode, PlanningMode::LocalGrounding);
  EXPECT_EQ(PlannerSelection::make("abc", "high", false).description,
            "Cloudflare Workers AI \u00b7 abc (vision, effort high)");

  // Deletes b only, leaving two. Clearing is a separate step, so a single undo brings back those
  // two and not the deleted one.
  s.delete_selection();
  EXPECT_EQ(s.reply(), "Deleted.");
  EXPECT_EQ(s.annotations().size(), 2u);
  s.clear_all();
  EXPECT_TRUE(s.annotations().empty());
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.annotations().size(), 2u);
  EXPECT_EQ(s.reply(), "Undone.");
}

TEST(EditorSession, LocalEdits) {
  EditorSession s(capture::Shot{1, 1000, 800});
  // Without a stroke there is nowhere to put the arrow: the session answers with a hint and leaves
  // the annotations alone.
  s.dispatch_locally(intent::RequestIntent::classify("draw a red arrow"), {}, true);
  EXPECT_EQ(s.reply(), "Draw a stroke while asking for an arrow.");
  EXPECT_TRUE(s.annotations().empty());

  // A region dragged from right to left has a negative width. It covers x from 200 to 300, so the
  // blur must be stored as 200, 300, 100, 50.
  s.select_region(CanvasSelection{{}, Rect::of(300, 300, -100, 50)});
  EXPECT_EQ(s.dispatch_locally(intent::RequestIntent::classify("blur this"), {}, true).kind,
            LocalOutcome::Kind::Handled);
  EXPECT_EQ(s.reply(), "Blurred selection.");
  ASSERT_EQ(s.annotations().size(), 1u);
  EXPECT_EQ(s.annotations()[0].geometry(), annotation::AnnotationGeometry(Rect::of(200, 300, 100, 50)));
  EXPECT_EQ(s.selected_annotation()->id, s.annotations()[0].id);

  // Cancelling is handed back to the caller as an outcome of its own, not carried out as an edit.
  EXPECT_EQ(s.dispatch_locally(intent::RequestIntent::classify("cancel request 2"), {}, true).kind,
            LocalOutcome::Kind::Cancel);
  // NotHandled tells the caller that this request needs another path, even though a region was
  // selected earlier.
  EXPECT_EQ(s.dispatch_locally(intent::RequestIntent::classify("please circle the total"), {}, true).kind,
            LocalOutcome::Kind::NotHandled);
}

TEST(MultiStep, AFailingStepLeavesTheSessionAsItWas) {
  Measure platform;
  EditorSession s(capture::Shot{1, 1000, 800});
  const auto existing = Annotation::with_geometry(K::box, Rect::of(10, 10, 20, 20));
  // set_annotations records no undo step; the empty undo stack expected after the failed chain
  // relies on that.
  s.set_annotations({existing});
  // Two loops, at times 1 and 2, one for each drawn clause. The circle must take the earlier one,
  // at x 100, and the box the later.
  trail::TrailAnalysis t;
  t.regions.push_back({1, Rect::of(100, 100, 80, 60), 1});
  t.regions.push_back({2, Rect::of(400, 100, 80, 60), 2});
  // Two drawn steps succeed, then numbering finds no pointed places.
  ASSERT_TRUE(s.dispatch_steps("circle this, then box that, then number these", t, platform, {}));
  EXPECT_EQ(s.reply(), "Point to or circle at least two places while asking me to number them.");
  EXPECT_EQ(s.annotations(), std::vector<Annotation>{existing});
  // Rolling back covers more than the annotations: the two steps that succeeded must leave neither
  // a focus nor an undo step behind.
  EXPECT_FALSE(s.focus());
  EXPECT_TRUE(s.history().undo_stack().empty());

  // The same chain without the failing step is one undo step, circles first drawn first.
  ASSERT_TRUE(s.dispatch_steps("circle this, then box that", t, platform, {}));
  EXPECT_EQ(s.reply(), "Circled the drawn area. Boxed the drawn area.");
  ASSERT_EQ(s.annotations().size(), 3u);
  EXPECT_EQ(s.annotations()[1].kind, K::ellipse);
  EXPECT_EQ(*s.annotations()[1].x, 100);
  EXPECT_EQ(s.annotations()[2].kind, K::box);
  // One undo removes the circle and the box together and leaves the annotation that was there
  // before the chain.
  EXPECT_TRUE(s.undo());
  EXPECT_EQ(s.annotations(), std::vector<Annotation>{existing});

  // A single drawn clause is left to the other local paths; a clause that is no step refuses the chain.
  EXPECT_FALSE(s.dispatch_steps("circle this", lasso(Rect::of(100, 100, 80, 60)), platform, {}));
  EXPECT_FALSE(s.dispatch_steps("circle this and tell me a joke", lasso(Rect::of(100, 100, 80, 60)), platform, {}));
}

TEST(MultiStep, SensitiveDataOverRecognisedText) {
  Measure platform;
  EditorSession s(capture::Shot{1, 1000, 800});
  grounding::LocalGroundingAnalyzer analyzer;
  std::mutex mutex;
  // Not a real image: Measure never reads the bytes, they only have to be present for the analysis
  // to run.
  const std::vector<std::uint8_t> png = {1, 2, 3};
  // The context holds pointers to the analyzer and the mutex, so both are declared here and
  // outlive the call.
  ASSERT_TRUE(s.dispatch_steps("hide the emails", {}, platform, RequestContext{png, &analyzer, &mutex}));
  EXPECT_EQ(s.reply(), "Hid 1 email.");
  ASSERT_EQ(s.annotations().size(), 1u);
  EXPECT_EQ(s.annotations()[0].kind, K::redact);
  // "Contact: " is 9 characters, so the address starts at 100 + 90 = 190. The redaction begins 0.8
  // of a character earlier, at 182, to cover the edge of the first letter.
  EXPECT_NEAR(*s.annotations()[0].x, 100 + 10 * (9 - 0.8), 1e-9);  // over the address only
  // The analysis stays in the analyzer as one entry.
  EXPECT_EQ(analyzer.cached(), 1u);

  // Without the image nothing can be read, and the reply says so.
  EditorSession blind(capture::Shot{2, 1000, 800});
  ASSERT_TRUE(blind.dispatch_steps("hide the emails", {}, platform, {}));
  EXPECT_EQ(blind.reply(), "I couldn't find any emails on the screenshot.");
  EXPECT_TRUE(blind.annotations().empty());
}

TEST(Callout, OutlineLeaderAndLabelAsOneUndoStep) {
  const Measure platform;
  EditorSession s(capture::Shot{1, 1000, 800});
  // The user loops around the button and asks for a labelled circle.
  const auto intent = intent::RequestIntent::classify("circle the button and label it Save");
  // The loop lies near the middle of the 1000 by 800 shot, which leaves room around it for the
  // leader and the label.
  ASSERT_TRUE(s.dispatch_callout(intent, lasso(Rect::of(450, 350, 100, 40)), platform));
  EXPECT_EQ(s.reply(), "Circled it and added a label.");
  ASSERT_EQ(s.annotations().size(), 3u);
  EXPECT_EQ(s.annotations()[0].kind, K::ellipse);
  EXPECT_EQ(s.annotations()[1].kind, K::arrow);
  EXPECT_EQ(s.annotations()[2].kind, K::text);
  EXPECT_EQ(s.annotations()[2].text, "Save");
  // The outline is left selected, not the label that was added last.
  EXPECT_EQ(s.selected_annotation()->id, s.annotations()[0].id);
  EXPECT_EQ(s.history().undo_stack().size(), 1u);
  EXPECT_TRUE(s.undo());
  EXPECT_TRUE(s.annotations().empty());

  // Two loops and no focused region: declined.
  trail::TrailAnalysis two = lasso(Rect::of(0, 0, 10, 10));
  two.regions.push_back({2, Rect::of(50, 50, 10, 10), 2});
  EXPECT_FALSE(s.dispatch_callout(intent, two, platform));
}

TEST(PlanApplication, ValidActionsApplyAndRejectedOnesAreReported) {
  const Measure platform;
  EditorSession s(capture::Shot{1, 1000, 800});
  const auto old_box = Annotation::with_geometry(K::box, Rect::of(10, 10, 50, 50));
  s.set_annotations({old_box});
  // Built while old_box is the only annotation, so that box is labelled A1, the name the edit
  // below refers to.
  const auto request =
      s.planning_request("box the total and blur the email", {}, PlannerSelection::make("local/x", "", true));

  PlanningOutcome outcome;
  outcome.plan.reply = "Boxed it.";
  outcome.plan.annotations.push_back(Annotation::with_geometry(K::box, Rect::of(100, 100, 40, 20)));
  Annotation pointless = Annotation::make(K::freehand);  // no points: undrawable
  outcome.plan.annotations.push_back(pointless);
  Annotation shrink = Annotation::with_geometry(K::box, Rect::of(10, 10, 0, 0));  // edit making A1 zero-sized
  shrink.replaces = "A1";
  outcome.plan.annotations.push_back(shrink);
  Annotation repairable = Annotation::make(K::pixelate);
  // Given by two corners instead of a rectangle. From (200, 200) to (260, 220) it becomes a
  // rectangle at 200, 200 of 60 by 20, and counts as repaired.
  repairable.x1 = 200, repairable.y1 = 200, repairable.x2 = 260, repairable.y2 = 220;
  outcome.plan.annotations.push_back(repairable);

  const CancelFlag cancel;
  const auto result = s.apply_planning_outcome_measured(request, outcome, cancel, platform);
  ASSERT_TRUE(result);
  // The old box, the new box and the pixelated area; neither the freehand nor the zero-sized edit
  // adds anything.
  ASSERT_EQ(s.annotations().size(), 3u);
  EXPECT_EQ(s.annotations()[0], old_box);  // the refused edit kept the original
  EXPECT_EQ(s.annotations()[1].kind, K::box);
  EXPECT_EQ(s.annotations()[2].geometry(), annotation::AnnotationGeometry(Rect::of(200, 200, 60, 20)));
  EXPECT_EQ(result->rejected.size(), 1u);  // the freehand was dropped before application (no traced drawing)
  EXPECT_EQ(result->repaired.size(), 1u);
  // The count in the reply matches the rejected list, so the freehand dropped earlier is not
  // mentioned to the user.
  EXPECT_EQ(s.reply(), "Boxed it. (1 change rejected)");
  // All accepted actions of a plan share one step.
  EXPECT_EQ(s.history().undo_stack().size(), 1u);

  // A cancelled request changes nothing.
  const CancelFlag raised;
  raised.cancel();
  // The same request and outcome were accepted above, so only the raised flag can be the reason
  // for the refusal.
  EXPECT_FALSE(s.apply_planning_outcome_measured(request, outcome, raised, platform));
  EXPECT_EQ(s.annotations().size(), 3u);
}

}  // namespace
}  // namespace quorbit::core::editor
