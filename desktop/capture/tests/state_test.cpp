// The editor registry on its own: previews and their revisions, unsaved edits and their
// restore after a failed save, the held close, choosing and parking editors, the page's
// wire forms, the capture flag, the metadata caches and the capture's labels.
#include <gtest/gtest.h>

#include <cmath>

#include "desktop/capture/context.h"
#include "desktop/capture/state.h"
#include "desktop/image_labels/image_labels.h"
#include "desktop/voice_capture/sources.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::capture {
namespace {

namespace json = core::json;

// The registry keeps data URLs as plain text and does not look inside them, which is why the tests
// below can use strings such as "data:5" as previews.
records::EditorCapture shot(std::string id) { return {std::move(id), "data:image/png;base64,AAAA", 30, 20, false}; }

// Exercises CaptureState directly. The state is a plain member that the app does not manage; the
// handle is there only because update_preview takes one.
struct Registry : ::testing::Test {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle h = app.handle();
  CaptureState state;

  std::string open(const std::string& id, bool from_preview = true) {
    return state.place_editor(shot(id), from_preview).label;
  }
  // Returns whether the preview was taken: false means it was ignored as stale, which is not an
  // error. An error fails the test here, so the unknown label is tried with a direct call instead.
  bool preview(const std::string& label, const std::string& url, std::uint64_t revision,
               std::optional<PreviewBase> base = std::nullopt) {
    auto accepted = state.update_preview(h, label, url, 10, 10, revision, base, std::nullopt);
    EXPECT_TRUE(accepted) << accepted.error();
    return accepted.value_or(false);
  }
};

TEST_F(Registry, ThePreviewOfAStaleRevisionIsIgnoredAndTheFirstIsAlwaysTaken) {
  auto label = open("c1");
  EXPECT_EQ(label, "editor");
  EXPECT_TRUE(preview(label, "data:5", 5));
  EXPECT_FALSE(preview(label, "data:3", 3));
  // An equal revision is stale too: after 5, only 6 or higher replaces the picture.
  EXPECT_FALSE(preview(label, "data:5b", 5));
  EXPECT_EQ(state.entry(label)->preview->data_url, "data:5");
  EXPECT_EQ(state.entry(label)->revision, 5u);

  auto second = open("c2");
  EXPECT_TRUE(second.starts_with("editor-"));
  // Seven characters of "editor-" and 36 more, the length of a UUID in text form. The first window
  // has the bare label.
  EXPECT_EQ(second.size(), 43u);
  // Comparing with a starting revision of 0 would refuse this one, so the first preview has to be
  // taken whatever its number.
  EXPECT_TRUE(preview(second, "data:0", 0));  // a first preview at revision 0
  EXPECT_EQ(state.update_preview(h, "editor-gone", "x", 1, 1, 1, std::nullopt, std::nullopt).error(),
            "This editor is no longer available.");
}

TEST_F(Registry, EditsAreTakenOnceAndAFailedSaveGivesThemBack) {
  auto label = open("c1");
  EXPECT_FALSE(state.take_unsaved(label));  // opened: nothing new
  preview(label, "data:a", 1);              // no base counts as edited
  EXPECT_EQ(state.entry(label)->current, PreviewVersion::edited("data:a"));
  // Taking the edits also marks them as saved, before any save has succeeded, so two closes in a
  // row cannot save them twice. The previous version comes along so that a failed save can be
  // undone.
  auto first = state.take_unsaved(label);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->version, PreviewVersion::edited("data:a"));
  EXPECT_EQ(first->previous, PreviewVersion{});
  EXPECT_FALSE(state.take_unsaved(label));  // the second close finds nothing

  // The save failed: the next close tries the same version again.
  EXPECT_TRUE(state.restore_unsaved(label, first->previous, first->version));
  auto again = state.take_unsaved(label);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->version, first->version);

  // A newer save took over meanwhile: the late restore leaves it.
  preview(label, "data:b", 2);
  auto newer = state.take_unsaved(label);
  ASSERT_TRUE(newer);
  // The restore acts only while the saved version is still the one that failed. Here "data:b" has
  // replaced "data:a", so nothing changes, yet the answer is true because the editor exists; an
  // unknown label gives false.
  EXPECT_TRUE(state.restore_unsaved(label, again->previous, again->version));
  EXPECT_EQ(state.entry(label)->saved, PreviewVersion::edited("data:b"));
  EXPECT_FALSE(state.restore_unsaved("editor-none", {}, {}));

  // Discarded: never again.
  preview(label, "data:c", 3, PreviewBase::original);
  EXPECT_TRUE(state.discard_editor(label));
  EXPECT_FALSE(state.take_unsaved(label));
}

TEST_F(Registry, ACloseIsHeldEveryOtherTimeWhileThePageOwesAPreview) {
  auto label = open("c1");
  EXPECT_FALSE(state.hold_close_for_preview(label));
  state.set_preview_owed(label, true);
  std::vector<bool> answers;
  for (int i = 0; i < 4; ++i) answers.push_back(state.hold_close_for_preview(label));
  // The second request passes even though the debt remains, so a page that never sends its preview
  // cannot keep its window open for good. Letting one through arms the hold again.
  EXPECT_EQ(answers, (std::vector<bool>{true, false, true, false}));
  EXPECT_FALSE(state.hold_close_for_preview("editor-unknown"));
}

TEST_F(Registry, ParkedEditorsAreFoundOnlyWhenResumed) {
  auto card = open("c1", true);
  auto library = open("c2", false);
  EXPECT_FALSE(state.park_editor(library));  // not from a card: stays
  EXPECT_FALSE(state.entry(library)->parked);
  ASSERT_TRUE(state.park_editor(card));
  // A parked editor still has its entry but is hidden from the ordinary lookups; it has to be
  // resumed before they find it again.
  EXPECT_FALSE(state.open_editor_for({"c1"}));
  EXPECT_FALSE(state.has_open_editor("c1"));
  auto resumed = state.resume_editor("c1");
  ASSERT_TRUE(resumed);
  EXPECT_EQ(*resumed, std::pair(card, true));
  // Resuming does not renew the focus stamp, so the library editor, placed later, still wins. Only
  // note_focus moves the card's editor ahead.
  EXPECT_EQ(state.open_editor_for({"c1", "c2"}), library);  // the newer stamp
  state.note_focus(card);
  EXPECT_EQ(state.open_editor_for({"c1", "c2"}), card);

  // Placing the same capture again reuses the open editor.
  EXPECT_EQ(state.place_editor(shot("c1"), true).label, card);
  EXPECT_FALSE(state.place_editor(shot("c1"), true).added);

  auto before = state.focus_counter.load();
  // The counter advances even for a window that is not an editor.
  state.note_focus("settings");
  EXPECT_EQ(state.focus_counter.load(), before + 1);

  ASSERT_TRUE(state.park_editor(card));
  // The card's editor was focused last, but being parked outweighs the newer stamp.
  EXPECT_EQ(state.resume_current_editor(), library);  // not parked wins
  // Removes the entries as it returns their labels, leaving the caller with the names of the
  // windows to tear down.
  EXPECT_EQ(state.take_parked("c1"), std::vector<std::string>{card});
  EXPECT_FALSE(state.entry(card));
}

TEST_F(Registry, GetEditorCaptureAnswersNullForAWindowWithoutOne) {
  auto label = open("c1");
  auto mine = get_editor_capture(state, label);
  ASSERT_TRUE(mine);
  EXPECT_EQ((*mine)["id"], "c1");
  EXPECT_EQ(mine->size(), 5u);
  // A window that is no editor gets a successful null here, not an error.
  EXPECT_TRUE(get_editor_capture(state, "settings")->is_null());
}

TEST(WireForms, PreviewEditsAndTheirBasesDecodeAsThePageSendsThem) {
  struct Case {
    const char* json;
    std::optional<EditsBase> base;  // none: refused
  };
  // Extra keys are ignored, and an array is read by position as base, then document. The document
  // may be any JSON, even null, but must be present. The edited base needs an object holding a
  // data_url string, so the bare word is refused.
  const std::vector<Case> cases = {
      {R"({"base":"opened","document":{"a":1}})", EditsBase{EditsBase::Kind::opened, {}}},
      {R"({"base":"opened_edits","document":null,"extra":1})", EditsBase{EditsBase::Kind::opened_edits, {}}},
      {R"({"base":{"edited":{"data_url":"data:x","more":2}},"document":[]})",
       EditsBase{EditsBase::Kind::edited, "data:x"}},
      {R"(["original", {"shapes":[]}])", EditsBase{EditsBase::Kind::original, {}}},
      {R"({"base":"edited","document":1})", std::nullopt},
      {R"({"base":{"edited":{}},"document":1})", std::nullopt},
      {R"({"base":{"edited":{"data_url":5}},"document":1})", std::nullopt},
      {R"({"base":"sideways","document":1})", std::nullopt},
      {R"({"base":"opened"})", std::nullopt},
  };
  for (const auto& c : cases) {
    PreviewEdits edits;
    auto decoded = decode(*json::parse(c.json), edits);
    ASSERT_EQ(decoded.has_value(), c.base.has_value()) << c.json;
    if (c.base) {
      EXPECT_EQ(edits.base, *c.base) << c.json;
    }
  }
  PreviewBase base{};
  EXPECT_TRUE(decode(json::Value("original"), base));
  EXPECT_EQ(base, PreviewBase::original);
  // Accepted as a base of PreviewEdits above, but PreviewBase has no such value: the two decoders
  // take different sets of words.
  EXPECT_FALSE(decode(json::Value("opened_edits"), base));
}

TEST(CaptureFlag, ASecondCaptureIsRefusedUntilTheFirstEnds) {
  std::atomic<bool> busy{false};
  {
    // The guard owns the flag for as long as it lives, so the end of this block is what frees it
    // for the next capture.
    auto first = CaptureGuard::acquire(busy);
    ASSERT_TRUE(first);
    EXPECT_FALSE(CaptureGuard::acquire(busy));
  }
  EXPECT_FALSE(busy.load());
  EXPECT_TRUE(CaptureGuard::acquire(busy));
}

TEST(Metadata, TheTwentyFirstImageEvictsTheFirstAndTheOlderOfTwinsAnswers) {
  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto h = app.handle();
  auto state = std::make_shared<CaptureState>();
  h.manage(state);
  // The cache holds 20 images, and this adds 21. Each width equals its index, so it tells which
  // entry answered: key0 is gone and key1 still gives 1.
  for (int i = 0; i < 21; ++i) remember_image_key(*state, "key" + std::to_string(i), {std::nullopt, {}, double(i), 1});
  EXPECT_FALSE(metadata_for_image(h, "key0"));
  EXPECT_EQ(metadata_for_image(h, "key1")->width, 1);
  remember_image_key(*state, "key20", {std::nullopt, {}, 99, 1});  // identical bytes again
  EXPECT_EQ(metadata_for_image(h, "key20")->width, 20);

  // A capture shown by a parked editor keeps its entry; it goes with the editor.
  auto label = state->place_editor(shot("c9"), true).label;
  ASSERT_TRUE(state->park_editor(label));
  // A release drops the metadata only when no editor holds the capture, and a parked one counts
  // although has_open_editor does not see it. Its card can still bring that editor back.
  release_metadata_if_unused(h, "c9");
  EXPECT_TRUE(metadata_for_capture(h, "c9"));
  (void)state->remove_editor(label);
  release_metadata_if_unused(h, "c9");
  EXPECT_FALSE(metadata_for_capture(h, "c9"));
}

TEST(Labels, TheSixTagsOfAnObservation) {
  using Obs = platform::ImageObservations;
  struct Case {
    Obs observations;
    std::vector<std::string> tags;
  };
  // In turn: several words for people fold into one tag; two skies merge; some labels are dropped,
  // whatever their case or trailing space, and underscores become spaces; 0.45 is just enough,
  // while 0.449 and a NaN are not. In the last case "Dog" from the second list goes first in lower
  // case, then the rest by falling confidence, and the limit of six cuts off a and c at 0.5.
  const std::vector<Case> cases = {
      {Obs{{{"Adult", 0.9F}, {"crowd", 0.8F}}, {}, 1}, {"people"}},
      {Obs{{{"blue_sky", 0.5F}, {"night_sky", 0.46F}}, {}, 0}, {"sky"}},
      {Obs{{{"wood_processed", 0.9F}, {"Screenshot ", 0.9F}, {"text", 0.9F}, {"hot_air_balloon", 0.7F}}, {}, 0},
       {"hot air balloon"}},
      {Obs{{{"cat", 0.449F}, {"dog", 0.45F}, {"odd", std::nanf("")}}, {}, 0}, {"dog"}},
      {Obs{{{"a", 0.5F}, {"b", 0.9F}, {"c", 0.5F}, {"d", 0.6F}, {"e", 0.7F}, {"f", 0.8F}, {"g", 0.55F}}, {"Dog"}, 0},
       {"dog", "b", "f", "e", "d", "g"}},
  };
  for (const auto& c : cases) EXPECT_EQ(image_labels::tags_of(c.observations), c.tags);
}

TEST(Sources, TheFrontWindowCoversWhatIsBehindItAndFloatingPanelsCoverNothing) {
  records::CaptureSource front, panel, back;
  front.app = "Front";
  front.bounds = {0, 0, 50, 100};
  // One of the three survives: the second repeats the first's role and text at an overlapping
  // place, and the third lies outside the captured area.
  front.elements = {{"AXStaticText", "hi", {10, 10, 5, 5}},
                    {"AXStaticText", "hi", {12, 12, 5, 5}},
                    {"AXButton", "far", {200, 200, 5, 5}}};
  panel.app = "Panel";
  // The panel spans the whole area in front of Back. Had it counted as cover, Back would have no
  // visible part left; its layer keeps it from covering and from being a source.
  panel.layer = 8;
  panel.bounds = {0, 0, 100, 100};
  back.app = "Back";
  back.bounds = {0, 0, 100, 100};
  // Shares are of the captured area, not of the window: Front is fully visible but fills 5,000 of
  // 10,000 units, giving 0.5. Back fills all of it and loses the left half to Front, which also
  // leaves 0.5.
  auto chosen = records::select_sources({front, panel, back}, {0, 0, 100, 100});
  ASSERT_EQ(chosen.size(), 2u);
  EXPECT_EQ(chosen[0].app, "Front");  // equal shares keep their order
  EXPECT_DOUBLE_EQ(chosen[0].visible_fraction, 0.5);
  EXPECT_EQ(chosen[0].elements.size(), 1u);
  EXPECT_DOUBLE_EQ(chosen[1].visible_fraction, 0.5);
  // The panel has no title and no elements, so the web address alone is enough to make it a
  // document, whatever its layer.
  panel.url = "https://example.com/page";
  EXPECT_TRUE(records::is_document(panel));
}

}  // namespace
}  // namespace quorbit::desktop::capture
