// Request words, named kinds, the marker sanitizer, spoken callouts and captions.
#include <gtest/gtest.h>

#include "core/intent/sanitizer.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {
namespace {

using K = annotation::AnnotationKind;
using C = annotation::AnnotationColor;

// ordered_words reads ASCII bytes and other characters in separate steps, so most rows make a word
// cross from one to the other. In "Café-au-lait" the bytes "caf" open a word, "é" joins it and the
// hyphen closes it. "İstanbul" lower-cases to i plus a combining dot, and the dot stays inside the
// word because marks count as word characters.
TEST(Vocabulary, WordsAndClearIntent) {
  // ASCII and other letters, digits and combining marks make one word wherever they meet.
  const std::pair<std::string_view, std::vector<std::string>> words[] = {
      {"Don't", {"don", "t"}},
      {"ÉTÉ 2024", {"été", "2024"}},
      {"Café-au-lait", {"café", "au", "lait"}},
      {"e\u0301te\u0301 x\u0301", {"e\u0301te\u0301", "x\u0301"}},
      {"naïveté—ÜBER«2»", {"naïveté", "über", "2"}},
      {"日本語、テスト。ok", {"日本語", "テスト", "ok"}},
      {"\u2018quoted\u2019 \u00a0 words", {"quoted", "words"}},
      {"İstanbul", {"i\u0307stanbul"}},
      {"valid \xff then", {}},  // not UTF-8: no words, as the pattern sees none
  };
  for (const auto& [text, expected] : words) EXPECT_EQ(vocabulary::ordered_words(text), expected) << text;
  EXPECT_TRUE(vocabulary::words("?!, ...").empty());
  EXPECT_FALSE(vocabulary::mentions_any({}, {"a"}));
  // 76 kind words and 28 verbs make 104, less the one they share. A word added to either table
  // moves this number unless the set already holds it.
  EXPECT_EQ(vocabulary::all_action_words().size(), 103u);  // "write" is a kind word and a verb

  // "Start over" and "wipe all" are found as phrases. "remove everything" is not in the phrase
  // list and passes only through the pair of words "remove" and "everything".
  for (const char* yes : {"Start over", "remove everything", "please wipe all of it"}) {
    EXPECT_TRUE(vocabulary::has_clear_intent(yes, vocabulary::words(yes))) << yes;
  }
  // A deleting or clearing verb is not enough without "all" or "everything".
  for (const char* no : {"remove this", "clear the selection"}) {
    EXPECT_FALSE(vocabulary::has_clear_intent(no, vocabulary::words(no))) << no;
  }
  EXPECT_TRUE(vocabulary::has_underline_intent("Underlined twice"));
}

TEST(Vocabulary, KindsInSpokenOrder) {
  struct Case {
    const char* text;
    bool circle_as_freehand;
    std::vector<K> kinds;
  };
  // The second row drops "circle" through the flag while "black out" still counts. In the third
  // row "border" and the phrase "put a border" both name box, and in "add number 3" the word and
  // the number marker name the same kind, yet each kind may appear once.
  const Case cases[] = {
      {"Black out the email and circle the logo", false, {K::redact, K::ellipse}},
      {"Black out the email and circle the logo", true, {K::redact}},
      {"put a border around the chart, then blur it", false, {K::box, K::pixelate}},
      {"box the title and box the date", false, {K::box}},
      {"add number 3", false, {K::number}},
      {"make it nicer", false, {}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(vocabulary::kinds_treating_circle_as_freehand(c.text, c.circle_as_freehand), c.kinds) << c.text;
  }
}

TEST(MarkerSanitizer, StripsMarkersAndKeepsTheWords) {
  // The bracketed marker and the "(pointed at: …)" note both go, together with the spaces they
  // would leave behind.
  EXPECT_EQ(
      marker_sanitizer::removing_injected_syntax("Circle [P1] the save button and label it Save (pointed at: Save)"),
      "Circle the save button and label it Save");
  // Without a set of ids only bracketed markers are removed: the bare "P1" at the end stays, as
  // the user may have said it.
  EXPECT_EQ(marker_sanitizer::removing_injected_syntax("box [ r12 ]this [p3] , please P1"), "box this, please P1");
  EXPECT_EQ(marker_sanitizer::normalized("  Login ,\t please  "), "Login, please");

  // With known ids the bare form goes too, and P12 must not be cut short by its prefix P1.
  const marker_sanitizer::MarkerSet ids = {"P1", "P12"};
  EXPECT_EQ(marker_sanitizer::removing(ids, "see [P12] and P1"), "see and");
  // An empty set returns the text untouched, even its doubled and outer spaces.
  EXPECT_EQ(marker_sanitizer::removing({}, "  keep  as is "), "  keep  as is ");
  EXPECT_TRUE(marker_sanitizer::contains({"P1"}, "[ p1 ]"));
  EXPECT_TRUE(marker_sanitizer::contains({"P1"}, "near p1."));
  // An id has to end where the word ends, so P10 does not contain P1.
  EXPECT_FALSE(marker_sanitizer::contains({"P1"}, "P10"));
  EXPECT_FALSE(marker_sanitizer::contains({}, "P1"));
}

TEST(Callout, SpokenCalloutsInSixLanguages) {
  struct Case {
    const char* text;
    std::optional<CalloutIntent> expected;
  };
  // A colour before the label verb colours the shape, while in "label it red" it is the label
  // itself. The nullopt rows cover a negated request, a second kind beside the circle, a label
  // that is only "this", and a label with no shape. "Total" gains its capital but "iOS build"
  // keeps its own spelling.
  const Case cases[] = {
      {"Circle [P1] the save button and label it Save (pointed at: Save)", CalloutIntent{"Save", {}, K::ellipse}},
      {"Box this in green, then write “Ready” here", CalloutIntent{"Ready", C::green, K::box}},
      {"Circle it and write total here please", CalloutIntent{"Total", {}, K::ellipse}},
      {"Circle this and write scroll down to here", CalloutIntent{"Scroll down to here", {}, K::ellipse}},
      {"circle it in red and label it Total", CalloutIntent{"Total", C::red, K::ellipse}},
      {"circle it and label it red", CalloutIntent{"Red", {}, K::ellipse}},
      {"box the chart and label it iOS build", CalloutIntent{"iOS build", {}, K::box}},
      {"Don't circle it, label it Done", std::nullopt},
      {"Circle the arrow and label it X", std::nullopt},
      {"Circle it and label it this", std::nullopt},
      {"label it Save", std::nullopt},
      {"Encierra el botón y escribe Guardar", CalloutIntent{"Guardar", {}, K::ellipse}},
      {"Rahme es rot ein und schreib den Text Summe", CalloutIntent{"Summe", C::red, K::box}},
      {"rahme es ein und schreib Summe", std::nullopt},
      {"Entoure le bouton et écris Valider", CalloutIntent{"Valider", {}, K::ellipse}},
      {"Circonda il pulsante e scrivi Salva", CalloutIntent{"Salva", {}, K::ellipse}},
      {"Circule o botão e escreva Salvar", CalloutIntent{"Salvar", {}, K::ellipse}},
  };
  for (const auto& c : cases) EXPECT_EQ(CalloutIntent::parse(c.text), c.expected) << c.text;
}

TEST(Callout, QuotedSpans) {
  EXPECT_EQ(callout::quoted("  'Total' please"), "Total");
  // The apostrophe inside "don't" does not close the span.
  EXPECT_EQ(callout::quoted("'don't stop' now"), "don't stop");
  EXPECT_EQ(callout::quoted("say «Salut» ici"), "Salut");
  // An apostrophe within a word opens no span either, and blank quotes count as no quotation.
  EXPECT_FALSE(callout::quoted("it's fine"));
  EXPECT_FALSE(callout::quoted("\"  \""));
}

TEST(Captions, ClosingWhiteSpaceAndMarks) {
  // Marks are cut only from the end, and something is always kept of a text made of marks: "!!!"
  // leaves "!". In "Sign in. ! " the mark standing apart goes and the full stop attached to the
  // word stays.
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"Sign in!! ", "Sign in"}, {"Sign in. ! ", "Sign in."}, {"a. .", "a."}, {"!!!", "!"}, {"", ""}, {"é!", "é"},
      {"a ! b", "a ! b"},        {"a \u3000!", "a"},          {"?.", "?"},
  };
  // Only the marks passed in are cut, so "?." keeps its question mark.
  for (const auto& [text, kept] : cases) EXPECT_EQ(captions::without_closing(text, ".!"), kept) << text;
}

TEST(Captions, ListsOfPlaces) {
  EXPECT_EQ(CaptionsIntent::parse("Label these: name, email and password"),
            (CaptionsIntent{{"Name", "Email", "Password"}, false, std::nullopt}));
  // The words "and" and "then" before the last item are separators, not part of a caption, and the
  // colour named before the colon applies to the whole list.
  EXPECT_EQ(CaptionsIntent::parse("number the steps in blue: open, edit, then save."),
            (CaptionsIntent{{"Open", "Edit", "Save"}, true, C::blue}));
  // Bare digits are not captions, and one item alone does not make a list.
  EXPECT_FALSE(CaptionsIntent::parse("number these in blue: 1, 2, 3"));
  EXPECT_FALSE(CaptionsIntent::parse("label these: sign in"));
  EXPECT_EQ(captions::capitalized("iPhone"), "iPhone");
  EXPECT_EQ(captions::capitalized("total"), "Total");
  EXPECT_EQ(captions::capitalized(""), "");
}

}  // namespace
}  // namespace quorbit::core::intent
