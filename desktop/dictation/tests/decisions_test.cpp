// The decisions of a dictation take that need no peer: where text may go, the notices,
// the timing report, and the model requests' bodies, limits and replies.
#include <gtest/gtest.h>

#include "core/dictation/protect.h"
#include "core/json/json.h"
#include "desktop/dictation/model.h"
#include "desktop/dictation/session.h"
#include "desktop/dictation/take.h"
#include "desktop/dictation/timing.h"

namespace quorbit::desktop::dictation {
namespace {

using platform::InsertOutcome;
using platform::TextTarget;

// Builds an editable text area; passing false gives one whose text can be read but not changed.
TextTarget field(bool accepts = true) {
  TextTarget t;
  t.application = {"org.gnome.TextEditor", 42, "Text Editor"};
  t.role = "AXTextArea";
  t.accepts_text = accepts;
  return t;
}
TextTarget password() {
  auto t = field();
  t.password_field = true;
  return t;
}
// Starts from a field that takes no text, so the tests show the terminal flag deciding the outcome
// and not accepts_text: dictation still types here, and a rewrite gets the terminal's own
// sentence.
TextTarget terminal() {
  auto t = field(false);
  t.terminal = true;
  return t;
}

// Flattens the planned variant into one string the table can compare: the refusal sentence itself,
// or "rewrite" when the delivery carries a selection and "type" when it carries none.
std::string planned(bool command, const Capture& capture, std::optional<std::string> selection) {
  auto plan = plan_delivery(command, capture, selection);
  if (auto* refused = std::get_if<std::string>(&plan)) return *refused;
  return std::get<Delivery>(plan).selection ? "rewrite" : "type";
}

TEST(Delivery, PlanFirstMatchWins) {
  // The two lengths sit on either side of the limit: 24,000 characters are still rewritten, 24,001
  // are refused.
  const std::string long_ok(24'000, 'a'), too_long(24'001, 'a');
  enum class Field { none, entry, read_only, password, terminal };
  auto capture = [](Field field, bool secure, bool own) {
    Capture c;
    c.secure_input = secure;
    c.own_window = own;
    switch (field) {
      case Field::none:
        break;
      case Field::entry:
        // The lambda's parameter is also called field and hides the function, so the call has to
        // be fully qualified.
        c.target = ::quorbit::desktop::dictation::field();
        break;
      case Field::read_only:
        c.target = ::quorbit::desktop::dictation::field(false);
        break;
      case Field::password:
        c.target = password();
        break;
      case Field::terminal:
        c.target = terminal();
        break;
    }
    return c;
  };
  struct Case {
    bool command;
    Field field;
    bool secure, own;
    std::optional<std::string> selection;
    std::string expected;
  };
  // Several rows meet more than one refusal, which pins the order. A password field under secure
  // input gets the password sentence, so that check comes first. In Command Mode the selection is
  // judged before the field: with no field at all, a blank or too long selection is still what
  // gets reported, and only "word" reaches "Click into a text field first."
  const std::vector<Case> cases{
      {false, Field::entry, false, true, std::nullopt, "Dictation can’t type into Quorbit’s own windows yet."},
      {false, Field::password, true, false, std::nullopt, "Nothing is typed into a password field."},
      {false, Field::none, true, false, std::nullopt,
       "Secure Keyboard Entry is on in another app, so Quorbit can’t type."},
      {false, Field::none, false, false, std::nullopt, "Click into a text field first."},
      {true, Field::none, false, false, "  ", "Select some text first."},
      {true, Field::none, false, false, too_long, "That selection is too long to rewrite."},
      {true, Field::none, false, false, "word", "Click into a text field first."},
      {false, Field::read_only, false, false, std::nullopt, "type"},
      {true, Field::entry, false, false, std::nullopt, "Select some text first."},
      {true, Field::entry, false, false, long_ok, "rewrite"},
      {true, Field::entry, false, false, too_long, "That selection is too long to rewrite."},
      {true, Field::terminal, false, false, "ls -l", "Command Mode can’t rewrite text in a terminal."},
      {true, Field::terminal, false, false, " ", "Select some text first."},
      {true, Field::read_only, false, false, "word", "That text can’t be edited here."},
      {false, Field::terminal, false, false, std::nullopt, "type"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(planned(c.command, capture(c.field, c.secure, c.own), c.selection), c.expected)
        << c.expected << " " << c.command;
  // Characters are Unicode scalar values: 24,000 two-byte letters are accepted.
  std::string umlauts;
  // Each "ä" takes two bytes in UTF-8, so this selection is 48,000 bytes long; a limit counted in
  // bytes would refuse it.
  for (int i = 0; i < 24'000; ++i) umlauts += "ä";
  EXPECT_EQ(planned(true, capture(Field::entry, false, false), umlauts), "rewrite");
}

// Target and selection are optionals inside optionals. An empty outer one means the value has not
// been read yet, an empty inner one that it was read and there was nothing. A refusal may only
// rest on values already read.
TEST(Delivery, EarlyRefusalWaitsForWhatItNeeds) {
  Captured c;
  c.own_window = true;
  EXPECT_EQ(c.early_refusal(), std::nullopt) << "nothing before the target is captured";
  c.target = std::optional<TextTarget>(field());
  EXPECT_EQ(c.early_refusal(), "Dictation can’t type into Quorbit’s own windows yet.");
  c.own_window = false;
  c.secure_input = true;
  // Captured, but no field has the focus. Secure input is enough to refuse a dictation in that
  // state.
  c.target = std::optional<TextTarget>();
  EXPECT_EQ(c.early_refusal(), "Secure Keyboard Entry is on in another app, so Quorbit can’t type.");
  c.secure_input = false;
  c.command_mode = true;
  EXPECT_EQ(c.early_refusal(), std::nullopt) << "the selection is not read yet";
  // plan_delivery refuses this same combination with "Click into a text field first.", but the
  // early check holds back, so the absence of a field does not end a Command Mode take at this
  // point.
  c.selection = std::optional<std::string>("word");
  EXPECT_EQ(c.early_refusal(), std::nullopt) << "no target: no refusal yet";
  c.target = std::optional<TextTarget>(terminal());
  EXPECT_EQ(c.early_refusal(), "Command Mode can’t rewrite text in a terminal.");
  // Only the mode changes: the terminal that refused a rewrite accepts dictation, and the
  // selection already read no longer matters.
  c.command_mode = false;
  EXPECT_EQ(c.early_refusal(), std::nullopt);
}

TEST(Notices, SpeechErrorsAndDeliveryMessages) {
  EXPECT_EQ(speech_notice("Request Cancelled by the user"), "Cancelled.");
  // "Open Settings" has 13 characters and the padding 106, together 119, the longest such message
  // passed on unchanged. One more character and the general sentence replaces it.
  std::string settings_119 = "Open Settings" + std::string(106, 'x');
  ASSERT_EQ(settings_119.size(), 119u);
  EXPECT_EQ(speech_notice(settings_119), settings_119);
  EXPECT_EQ(speech_notice(settings_119 + "x"), "Couldn’t transcribe that. Try again.");
  EXPECT_EQ(speech_notice("engine crashed"), "Couldn’t transcribe that. Try again.");

  EXPECT_EQ(outcome_notice(InsertOutcome::typed()), std::nullopt);
  EXPECT_EQ(outcome_notice(InsertOutcome::sent("Sent to the terminal.")), std::nullopt);
  EXPECT_EQ(outcome_notice(InsertOutcome::copied("  Short one.  ")), "Short one.");
  std::string words;
  while (words.size() < 200) words += "word, ";
  // The text is 34 copies of "word, ", 204 characters. Its first 90 are exactly fifteen copies, so
  // a cut there ends in a comma and a blank, and both must go before the ellipsis is added.
  auto cut = outcome_notice(InsertOutcome::failed(words));
  ASSERT_TRUE(cut);
  EXPECT_TRUE(cut->ends_with("word…")) << *cut << ": trailing commas go before the ellipsis";
  // The bound is 90 characters plus the ellipsis, counted as scalar values because the ellipsis
  // alone is three bytes in UTF-8.
  EXPECT_LE(scalar_count(*cut), 91u);
  // With no blank to cut at, the text is cut hard after 90 characters.
  auto no_blank = outcome_notice(InsertOutcome::failed(std::string(200, 'a')));
  EXPECT_EQ(*no_blank, std::string(90, 'a') + "…");
}

TEST(Timing, MarksInOrderAndTheTotal) {
  using namespace std::chrono_literals;
  // The test and the timing's clock function share this time point, so moving it forward is the
  // only way time passes and the numbers are exact.
  auto now = std::make_shared<std::chrono::steady_clock::time_point>();
  Timing timing([now] { return *now; });
  EXPECT_EQ(timing.line(), "Dictation timing: total 0 ms");
  *now += 120ms;
  timing.mark("Audio ready");
  *now += 3400us;
  // A mark reports the time since the mark before it, in whole milliseconds: 3.4 ms reads as 3.
  // The total is taken from the start, 123.4 ms, and reads as 123.
  timing.mark("Field ready");
  // Notes are kept apart from the marks and must not show up in the line.
  timing.note("Field", "app · AXTextArea · takes text");
  EXPECT_EQ(timing.line(), "Dictation timing: Audio ready 120 ms · Field ready 3 ms · total 123 ms");
}

TEST(Model, BodyLimitsAndReplies) {
  // The timeout is not part of the expected body below; the token limit appears there as
  // max_tokens.
  model::Request request{"be brief", "fix this", 305, std::chrono::milliseconds(15000)};
  EXPECT_EQ(core::json::to_compact(model::local_body(request)),
            R"({"cache_prompt":true,"chat_template_kwargs":{"enable_thinking":false},"max_tokens":305,)"
            R"("messages":[{"role":"system","content":"be brief"},{"role":"user","content":"fix this"}],)"
            R"("temperature":0})");
  // The polish allowance has a floor of 128 and a cap of 1,024, with 100 falling between them. The
  // rewrite allowance is capped at 4,096, reached by 7,680 and unchanged at 50,000.
  EXPECT_EQ(model::polish_tokens(10), 128u);
  EXPECT_EQ(model::polish_tokens(1500), 1024u);
  EXPECT_EQ(model::polish_tokens(100), 164u);
  EXPECT_EQ(model::rewrite_tokens(100), 305u);
  EXPECT_EQ(model::rewrite_tokens(7680), 4096u);
  EXPECT_EQ(model::rewrite_tokens(50'000), 4096u);

  using K = model::Failure::Kind;
  // A row without an answer expects a failure with this kind and sentence; in a row with an answer
  // those two are not compared.
  struct Case {
    std::optional<std::uint16_t> status;
    std::string body;
    std::optional<std::string> answer;
    K kind;
    std::string sentence;
  } cases[] = {
      {200, R"({"choices":[{"finish_reason":"stop","message":{"content":"Fixed."}}]})", "Fixed.", K::failed, ""},
      {200, R"({"choices":[{"finish_reason":"length","message":{"content":"Fix"}}]})", std::nullopt, K::failed,
       "The thinking model's reply was cut short."},
      {503, R"({"error":"loading"})", std::nullopt, K::unavailable,
       "The thinking model is not available. Check Settings → Models."},
      {200, "not json", std::nullopt, K::failed, "The thinking model returned an invalid reply."},
      {200, R"({"choices":[]})", std::nullopt, K::failed, "The thinking model returned an invalid reply."},
      {200, R"({"choices":{}})", std::nullopt, K::failed, "The thinking model returned an invalid reply."},
      {200, R"({"choices":[{"message":{"content":7}}]})", std::nullopt, K::failed,
       "The thinking model returned an invalid reply."},
  };
  for (const auto& c : cases) {
    auto got = model::local_answer(c.status, c.body);
    if (c.answer) {
      ASSERT_TRUE(got) << c.body;
      EXPECT_EQ(*got, *c.answer);
    } else {
      ASSERT_FALSE(got) << c.body;
      EXPECT_EQ(got.error(), (model::Failure{c.kind, c.sentence})) << c.body;
    }
  }
}

TEST(Model, AnswersAreAcceptedOnlyWithTheirPrivateValuesBack) {
  const std::string nonce = "5f0c7a3e-1b2d-4c5e-8f9a-0b1c2d3e4f50";
  auto dictated = core::dictation::protect_text("mail me at ana@example.com tomorrow", nonce);
  // Reading the front of an empty list would be undefined, so the test stops here if the address
  // was not replaced.
  ASSERT_FALSE(dictated.placeholders.empty());
  const auto& token = dictated.placeholders.front().text;
  // The model sees and returns only the token; accepting the reply puts the address back in its
  // place.
  EXPECT_EQ(model::accept_polish("mail me at ana@example.com tomorrow", dictated, "Mail me at " + token + " tomorrow."),
            "Mail me at ana@example.com tomorrow.");
  // This reply reads well but has lost the token, so the address would vanish from the text, and
  // it is refused.
  EXPECT_EQ(model::accept_polish("mail me at ana@example.com tomorrow", dictated, "Mail me tomorrow."), std::nullopt);

  // Selection and instruction are protected separately, each with its own nonce. Neither contains
  // an address, so a reply without tokens can pass.
  auto selection = core::dictation::protect_text("teh cat", "6f0c7a3e-1b2d-4c5e-8f9a-0b1c2d3e4f51");
  auto instruction = core::dictation::protect_text("fix the spelling", "7f0c7a3e-1b2d-4c5e-8f9a-0b1c2d3e4f52");
  EXPECT_EQ(model::accept_rewrite("teh cat", instruction, selection, "the cat"), "the cat");
  EXPECT_EQ(model::accept_rewrite("teh cat", instruction, selection, ""), std::nullopt);
}

}  // namespace
}  // namespace quorbit::desktop::dictation
