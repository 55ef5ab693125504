// Local commands and their effects, and the request intent that runs every parser once.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/intent/request.h"

namespace quorbit::core::intent {
namespace {

using C = annotation::AnnotationColor;
using K = annotation::AnnotationKind;
using L = LocalCommand;
using geometry::Rect;

TEST(LocalCommand, ParsesShortEdits) {
  // An empty expected value marks a request that is no local command, such as one that names its
  // own target ("remove the arrow") or two colours.
  struct Case {
    const char* text;
    std::optional<LocalCommand> expected;
  };
  // n matters only for Kind::Request; the other kinds expect the default 0.
  const auto cancel = [](CancelTarget::Kind kind, std::int64_t n = 0) { return L{L::Cancel{CancelTarget{kind, n}}}; };
  // Sizes and moves are a base step times an amount word: bigger steps by 0.3, smaller by 0.25 and
  // a move by 0.03, with "a bit" or "a little" scaling the step by 0.45 and "a lot" by 2.2. So "a
  // bit smaller" is 1 - 0.25 * 0.45 = 0.8875.
  const Case cases[] = {
      {"undo that", L{L::Undo{}}},
      {"redo", std::nullopt},
      {"clear all", L{L::Clear{}}},
      {"start over", L{L::Clear{}}},
      {"remove everything", L{L::Clear{}}},
      {"get rid of it", L{L::Delete{}}},
      {"remove the arrow", std::nullopt},
      {"make it red", L{L::Recolor{C::red}}},
      {"red", L{L::Recolor{C::red}}},
      {"it red", std::nullopt},
      {"turn it violet", L{L::Recolor{C::purple}}},
      {"make it pink", L{L::Repaint{annotation::AnnotationRgba{1.0, 192 / 255.0, 203 / 255.0, 1}}}},
      {"red and blue", std::nullopt},
      {"make the box red", std::nullopt},
      {"make it bigger", L{L::Resize{1.3}}},
      {"make it a bit smaller", L{L::Resize{0.8875}}},
      {"a lot bigger", L{L::Resize{1 + 0.3 * 2.2}}},
      {"bigger and smaller", std::nullopt},
      {"bigger smaller", L{L::Resize{1.3}}},
      {"move it left", L{L::Move{-0.03, 0}}},
      {"nudge it up a little", L{L::Move{0, -0.03 * 0.45}}},
      {"move it", std::nullopt},
      {"cancel", cancel(CancelTarget::Kind::Latest)},
      {"never mind", cancel(CancelTarget::Kind::Latest)},
      {"stop all", cancel(CancelTarget::Kind::All)},
      {"cancel them both", cancel(CancelTarget::Kind::All)},
      {"cancel the first one", cancel(CancelTarget::Kind::Oldest)},
      {"cancel request 3", cancel(CancelTarget::Kind::Request, 3)},
      {"cancel r3", cancel(CancelTarget::Kind::Request, 3)},
      {"cancel request one", cancel(CancelTarget::Kind::Request, 1)},
      {"stop moving it", std::nullopt},
  };
  for (const auto& c : cases) {
    const auto parsed = LocalCommand::parse(c.text);
    ASSERT_EQ(parsed.has_value(), c.expected.has_value()) << c.text;
    if (!parsed) continue;
    // The alternatives must match before std::get reads the expected one, since std::get throws on
    // the wrong alternative.
    ASSERT_EQ(parsed->command.index(), c.expected->command.index()) << c.text;
    if (const auto* r = std::get_if<L::Resize>(&parsed->command)) {
      // Factors and offsets come from floating-point arithmetic, so they are compared within
      // 1e-12; the remaining commands are compared exactly.
      EXPECT_NEAR(r->factor, std::get<L::Resize>(c.expected->command).factor, 1e-12) << c.text;
    } else if (const auto* m = std::get_if<L::Move>(&parsed->command)) {
      EXPECT_NEAR(m->dx, std::get<L::Move>(c.expected->command).dx, 1e-12) << c.text;
      EXPECT_NEAR(m->dy, std::get<L::Move>(c.expected->command).dy, 1e-12) << c.text;
    } else {
      EXPECT_EQ(*parsed, *c.expected) << c.text;
    }
  }
  EXPECT_TRUE(std::holds_alternative<L::EditLabels>(LocalCommand::parse("make all the numbers bigger")->command));
  // The leading r is optional and a minus sign is accepted. A bare r has no digits and the long
  // run of nines does not fit a 64-bit integer, so both yield nothing instead of a wrapped value.
  EXPECT_EQ(local_command::request_number("r12"), 12);
  EXPECT_EQ(local_command::request_number("-4"), -4);
  EXPECT_FALSE(local_command::request_number("r"));
  EXPECT_FALSE(local_command::request_number("99999999999999999999"));
}

TEST(LocalCommand, EffectsOnTheSelection) {
  auto box = Annotation::with_geometry(K::box, Rect::of(100, 100, 100, 50));
  auto text = Annotation::with_geometry(K::text, annotation::Anchor{{5, 5}});
  text.text = "";
  std::vector<Annotation> annotations = {box, text};
  const LocalContext selected_box{annotations, 1000, box.id};

  const auto bigger = effect(L{L::Resize{1.3}}, selected_box);
  // This reference points into bigger, which has to stay in scope while replace is used.
  const auto& replace = std::get<LocalEffect::Replace>(bigger.effect);
  EXPECT_EQ(replace.reply, "Made it bigger.");
  EXPECT_EQ(replace.annotations[0].id, box.id);
  // Resizing keeps the centre: the width goes from 100 to 130 around x 150, so the left edge moves
  // to 150 - 65 = 85.
  EXPECT_NEAR(*replace.annotations[0].width, 130, 1e-9);
  EXPECT_NEAR(*replace.annotations[0].x, 85, 1e-9);

  // dx is a fraction of the image width: -0.03 * 1000 moves x from 100 to 70. The auto copies the
  // alternative out of the temporary effect, so moved stays valid after this statement.
  const auto moved = std::get<LocalEffect::Replace>(effect(L{L::Move{-0.03, 0}}, selected_box).effect);
  EXPECT_NEAR(*moved.annotations[0].x, 70, 1e-9);

  EXPECT_EQ(effect(L{L::Delete{}}, LocalContext{annotations, 1000, std::nullopt}), (LocalEffect{LocalEffect::Reply{}}));
  EXPECT_EQ(effect(L{L::Delete{}}, selected_box), (LocalEffect{LocalEffect::Delete{box.id}}));
  EXPECT_EQ(effect(L{L::Undo{}}, selected_box), (LocalEffect{LocalEffect::Undo{}}));

  // No claim of a change that did not happen.
  EXPECT_EQ(effect(L{L::Recolor{C::red}}, selected_box), (LocalEffect{LocalEffect::Reply{"It's already red."}}));
  // The text annotation exists but its text is empty, and resizing it changes nothing, so the
  // reply says so instead of claiming success.
  EXPECT_EQ(effect(L{L::Resize{1.3}}, LocalContext{annotations, 1000, text.id}),
            (LocalEffect{LocalEffect::Reply{"I couldn't change that annotation."}}));
  EXPECT_EQ(effect(L{L::Resize{1.3}}, LocalContext{annotations, 1000, "missing"}),
            (LocalEffect{LocalEffect::Reply{"Select an annotation first."}}));

  const auto pink = std::get<LocalEffect::Replace>(
      effect(L{L::Repaint{annotation::AnnotationRgba{1.0, 192 / 255.0, 203 / 255.0, 1}}}, selected_box).effect);
  // The reply spells the channels in hex: 1.0 is FF, 192 is C0 and 203 is CB. The exact shade is
  // kept through custom_color, while color holds a preset to go with it.
  EXPECT_EQ(pink.reply, "Made it #FFC0CB.");
  EXPECT_EQ(pink.annotations[0].color, C::white);  // the nearest preset
  EXPECT_TRUE(pink.annotations[0].custom_color);
}

TEST(LocalCommand, LabelEditsCountWhatChanged) {
  std::vector<Annotation> annotations;
  for (int i = 0; i < 3; ++i) {
    auto n = Annotation::with_geometry(K::number, annotation::Anchor{{10.0 * i, 10}});
    n.text = std::to_string(i + 1);
    annotations.push_back(n);
  }
  const auto all_bigger = *LabelEditIntent::parse("make all the numbers bigger");
  // The empty third field means no selection; "all" makes the edit reach each number anyway, so
  // the reply counts 3.
  const auto three =
      std::get<LocalEffect::Replace>(effect(L{L::EditLabels{all_bigger}}, {annotations, 100, {}}).effect);
  EXPECT_EQ(three.reply, "Updated 3 labels.");
  EXPECT_EQ(three.annotations.size(), 3u);

  const std::vector<Annotation> none;
  // With no labels to edit, the result is a Reply and not a Replace with an empty list, so no
  // update is claimed.
  EXPECT_EQ(effect(L{L::EditLabels{all_bigger}}, {none, 100, {}}),
            (LocalEffect{LocalEffect::Reply{"There aren't any numbered labels to resize."}}));
  const auto box = Annotation::with_geometry(K::box, Rect::of(0, 0, 5, 5));
  const std::vector<Annotation> boxes = {box};
  // Without "all" the edit is aimed at the selection, and a selected box is neither text nor
  // number.
  EXPECT_EQ(effect(L{L::EditLabels{*LabelEditIntent::parse("make the label bigger")}}, {boxes, 100, box.id}),
            (LocalEffect{LocalEffect::Reply{"Select a text label or number first."}}));
}

TEST(RequestIntent, ClassifiesOnce) {
  const auto circle = RequestIntent::classify("Circle this, please.");
  EXPECT_EQ(circle.words, (std::vector<std::string>{"circle", "this", "please"}));
  EXPECT_EQ(circle.kinds, (std::vector<K>{K::ellipse}));
  EXPECT_EQ(circle.drawn_action(), DrawnAction::Circle);

  EXPECT_TRUE(RequestIntent::classify("Circle and box this").compound);
  // Saying circle twice yields no drawn action, although a repeated "circle" lists ellipse once
  // and does not make the request compound.
  EXPECT_FALSE(RequestIntent::classify("circle circle").drawn_action());
  // A drawn action needs words that point at the trail. "that region" and "from here to there" do;
  // "the button" and "the title" name something on the screen, so they give none.
  EXPECT_EQ(RequestIntent::classify("Draw a box around that region").drawn_action(), DrawnAction::Box);
  EXPECT_FALSE(RequestIntent::classify("draw a box around the button").drawn_action());
  EXPECT_EQ(RequestIntent::classify("Underline from here to there").drawn_action(), DrawnAction::Underline);
  EXPECT_FALSE(RequestIntent::classify("underline the title").drawn_action());
  EXPECT_EQ(RequestIntent::classify("black out [R1] that area").drawn_action(), DrawnAction::Hide);

  // An empty color means that no drawn arrow is recognised; plain "Draw an arrow" falls back to
  // red. Violet is not accepted here, though LocalCommand reads it as purple.
  struct Arrow {
    const char* text;
    std::optional<C> color;
  };
  const Arrow arrows[] = {{"Draw an arrow", C::red},
                          {"please add a blue arrow pointing here", C::blue},
                          {"draw a red and blue arrow", {}},
                          {"add a violet arrow", {}},
                          {"the arrow", {}}};
  for (const auto& a : arrows) EXPECT_EQ(RequestIntent::classify(a.text).drawn_arrow_color(), a.color) << a.text;

  const auto empty = RequestIntent::classify("?!");
  EXPECT_FALSE(empty.drawn_action());
  EXPECT_TRUE(empty.kinds.empty());

  // local_command filters the parsed command by its two flags. "undo" passes with both false and
  // "clear all" needs the second. With only the second set, "make it red" is held back but the
  // edit of all badges passes.
  EXPECT_TRUE(RequestIntent::classify("undo").local_command(false, false));
  EXPECT_FALSE(RequestIntent::classify("clear all").local_command(false, false));
  EXPECT_TRUE(RequestIntent::classify("clear all").local_command(false, true));
  EXPECT_FALSE(RequestIntent::classify("make it red").local_command(false, true));
  EXPECT_TRUE(RequestIntent::classify("make all the badges bigger").local_command(false, true));

  const auto full = RequestIntent::classify("[P1] circle the total and label it Sum");
  EXPECT_EQ(full.text, "circle the total and label it Sum");
  ASSERT_TRUE(full.callout);
  EXPECT_EQ(full.callout->label, "Sum");
  ASSERT_TRUE(full.text_insertion);  // the last clause asks for a label without stated content
  // A request read as a number marker is not offered as text insertion as well, so "add number 4"
  // has a single reading.
  EXPECT_TRUE(RequestIntent::classify("add number 4").number_marker);
  EXPECT_FALSE(RequestIntent::classify("add number 4").text_insertion);
}

// classify cuts the text once and hands the pieces to the parsers; each verdict must be the
// one the parser gives when it reads the request alone.
void expect_agrees_with_parsers(const std::string& request) {
  // The parsers below are given r.text, not the raw request, so the check on r.text has to hold
  // for the others to mean anything.
  const auto r = RequestIntent::classify(request);
  const std::string shown = request.substr(0, 60);
  EXPECT_EQ(r.text, marker_sanitizer::removing_injected_syntax(request)) << shown;
  EXPECT_EQ(r.words, vocabulary::ordered_words(r.text)) << shown;
  EXPECT_EQ(r.number_marker, NumberMarkerIntent::parse(r.text)) << shown;
  // Text insertion is the exception to plain agreement: a number marker suppresses it, whatever
  // its own parser would find.
  EXPECT_EQ(r.text_insertion, r.number_marker ? std::nullopt : TextInsertionIntent::parse(r.text)) << shown;
  EXPECT_EQ(r.kinds, vocabulary::kinds_treating_circle_as_freehand(r.text, false)) << shown;
  EXPECT_EQ(r.freehand, FreehandIntent::parse(r.text)) << shown;
  EXPECT_EQ(r.callout, CalloutIntent::parse(r.text)) << shown;
  EXPECT_EQ(r.step_counter, StepCounterIntent::parse(r.text)) << shown;
  EXPECT_EQ(r.canvas_selection, CanvasSelectionAction::parse(r.text)) << shown;
  EXPECT_EQ(r.parsed_local_command, LocalCommand::parse(r.text)) << shown;
}

// The verdict in a line: the word count, then every parser that found something.
std::string verdict(const RequestIntent& r) {
  // Lengths are in bytes. Up to 12 bytes the text is shown whole; beyond that come the first 12
  // and the full size, so a 31000-byte result can be compared in a short line.
  const auto cut = [](const std::string& t) {
    return t.size() <= 12 ? t : fmt::format("{}…({} bytes)", t.substr(0, 12), t.size());
  };
  std::string out = fmt::format("{} words", r.words.size());
  for (auto kind : r.kinds) out += fmt::format(" {}", annotation::wire_name(kind));
  if (r.number_marker) out += " number " + r.number_marker->text;
  if (r.text_insertion) out += " insert " + cut(r.text_insertion->content.value_or("(none)"));
  if (r.callout) out += " callout " + cut(r.callout->label);
  if (r.step_counter) out += " steps";
  if (r.canvas_selection) out += " selection";
  if (r.parsed_local_command) out += " local";
  if (r.freehand) out += " freehand";
  if (r.compound) out += " compound";
  return out;
}

// Repeats piece up to the given size. piece must not be empty, or the loop would never end.
std::string run_of(std::string_view piece, std::size_t bytes = 32000) {
  std::string out;
  while (out.size() < bytes) out += piece;
  // Cutting to a multiple of the piece length leaves no partial copy at the end. For "circle ",
  // 32000 % 7 = 3, so 31997 bytes remain, which is 4571 words; a trailing "cir" would count as one
  // more.
  out.resize(bytes - bytes % piece.size());
  return out;
}

TEST(RequestIntent, LongAndHostileRequests) {
  struct Case {
    std::string request;
    std::string verdict;
  };
  const std::string x = run_of("x", 31000);
  // In the last case the inserted text is "hi", 31000 marks and " x", 2 + 31000 + 2 = 31004 bytes,
  // and its first 12 bytes are "hi" and ten marks. Callout labels start with a capital, so the cut
  // one shows X and eleven x.
  const Case cases[] = {
      {run_of("a"), "1 words"},
      {run_of(" "), "0 words"},
      {run_of(", ; : "), "0 words"},
      {run_of("\""), "0 words"},
      {run_of("\u2018"), "0 words"},
      {run_of("[P1] "), "0 words"},
      {run_of("a "), "16000 words"},
      {run_of("circle "), "4571 words ellipse"},
      {run_of("undo "), "6400 words local"},
      {"circle the total and label it \"" + x + "\"", "7 words ellipse text insert " + x.substr(0, 12) +
                                                          "…(31000 bytes) callout X" + x.substr(0, 11) +
                                                          "…(31000 bytes) compound"},
      // The explicit wording's search once gave up part-way through a long run of closing
      // marks, so the text it found depended on the length of the run.
      {"add a note that says hi!!! x", "7 words text insert hi!!! x"},
      {"add a note that says hi" + run_of("!", 31000) + " x", "7 words text insert hi!!!!!!!!!!…(31004 bytes)"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(RequestIntent::classify(c.request)), c.verdict) << c.request.substr(0, 40);
    expect_agrees_with_parsers(c.request);
  }
  const auto captions = CaptionsIntent::parse("label these: a, b" + run_of("!", 31000) + " c");
  ASSERT_TRUE(captions);
  // The comma separates the labels and each gets a capital, while the long run of marks neither
  // splits nor ends the second one. Stopping on a wrong size protects the index accesses below.
  ASSERT_EQ(captions->labels.size(), 2u);
  EXPECT_EQ(captions->labels[0], "A");
  EXPECT_EQ(captions->labels[1], "B" + run_of("!", 31000) + " c");
}

TEST(RequestIntent, SharedPiecesGiveEachParsersOwnVerdict) {
  const char* examples[] = {
      "Circle this, please.",
      "Circle and box this",
      "Draw a box around that region",
      "Underline from here to there",
      "black out [R1] that area",
      "please add a blue arrow pointing here",
      "?!",
      "undo",
      "clear all",
      "make it red",
      "make all the badges bigger",
      "[P1] circle the total and label it Sum",
      "add number 4",
      "number these in blue",
      "add steps 1 to 4",
      "type hello here",
      "add a label that says Sign in",
      "let's say Done as a caption",
      "sketch it in green",
      "entoure le bouton et étiquette-le « Accès »",
      "cancel request 2",
      "blur this",
      // A first removal of markers can piece a new one together, which the parsers remove again.
      "[[P1]P2] number 5",
      "write [[R1]R2] here",
  };
  // This compares classify with the parsers and not with fixed answers, so a change inside a
  // parser can shift both sides and still pass here.
  for (const char* example : examples) expect_agrees_with_parsers(example);
}

}  // namespace
}  // namespace quorbit::core::intent
