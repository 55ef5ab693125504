// Decoding the speech server's reply into a transcript with timed words.
#include "core/speech/whisper.h"

#include <gtest/gtest.h>

namespace quorbit::core::speech::whisper {
namespace {

// Feeds reply bodies to the decoder and checks which segments survive, how tokens are merged into
// words, and how millisecond offsets become seconds. Segments that only describe sound, or whose
// no-speech probability is high, are dropped; the text of the rest is joined. The non-speech and
// special-token checks that this filtering depends on are tested on their own, as is the JSON form
// of a transcript.
TEST(WhisperDecode, ReplyFixtureGivesTextAndTimedWords) {
  // Shaped like whisper-server's verbose JSON: extra keys are ignored.
  const std::string body = R"({
    "task": "transcribe", "language": "en", "duration": 4.2,
    "transcription": [
      {"text": " [BLANK_AUDIO]", "offsets": {"from": 0, "to": 500}, "tokens": [
        {"text": "[_BEG_]", "offsets": {"from": 0, "to": 0}},
        {"text": " [BLANK_AUDIO]", "offsets": {"from": 0, "to": 500}}]},
      {"text": " Hello", "no_speech_prob": 0.12, "offsets": {"from": 500, "to": 1400}, "tokens": [
        {"text": "[_BEG_]", "offsets": {"from": 500, "to": 500}},
        {"text": " Hel", "offsets": {"from": 500, "to": 700}, "p": 0.9},
        {"text": "lo", "offsets": {"from": 700, "to": 900}},
        {"text": "<|endoftext|>", "offsets": {"from": 900, "to": 900}}]},
      {"text": " ums and ahs", "no_speech_prob": 0.8, "offsets": {"from": 1400, "to": 2000}, "tokens": []},
      {"text": " world.", "no_speech_prob": 0.59, "offsets": {"from": 2000, "to": 2900}, "tokens": [
        {"text": "world", "offsets": {"from": 2000, "to": 2500}},
        {"text": ".", "offsets": {"from": 2500, "to": 2600}},
        {"text": " ", "offsets": {"from": 2600, "to": 2700}}]},
      {"text": "\u266a\u266a", "offsets": {"from": 2900, "to": 3000}},
      {"text": " (laughs) okay", "no_speech_prob": "high", "offsets": {"from": 3000.0, "to": 4200.5}, "tokens": [
        {"text": " (laughs) okay", "offsets": {"from": 3500, "to": 3000}},
        {"text": " never", "offsets": {"from": -1, "to": 10}},
        {"text": 5, "offsets": {"from": 3000, "to": 3100}}]}
    ]})";
  auto transcript = decode(body);
  ASSERT_TRUE(transcript.has_value()) << transcript.error();
  // The segment at 0.8 no-speech probability is dropped and the one at 0.59 is kept. A probability
  // that is not a number does not drop its segment.
  EXPECT_EQ(transcript->text, "Hello world. (laughs) okay");
  // "Hel" (500–700) and "lo" (700–900) merge into one word from 0.5 to 0.9. The blank token after
  // "world." does not stretch its end to 2.7. In the last segment the tokens have a reversed
  // range, a negative start and a text that is no string, so the whole segment becomes one word
  // with the segment's own times.
  const std::vector<TranscriptWord> expected = {
      {"Hello", 0.5, 0.9},
      {"world.", 2.0, 2.6},
      {"(laughs) okay", 3.0, 4.2005},
  };
  EXPECT_EQ(transcript->words, expected);
}

// Unparsable input and JSON without a transcription list are errors with different messages. A
// list in which nothing was spoken is a success with an empty transcript.
TEST(WhisperDecode, ErrorsAndEmptyTranscripts) {
  auto not_json = decode("<html>");
  ASSERT_FALSE(not_json.has_value());
  EXPECT_TRUE(not_json.error().starts_with("Could not read speech recognition output: ")) << not_json.error();
  for (std::string_view body : {R"({})", R"({"transcription": "hello"})", R"([])"})
    EXPECT_EQ(decode(body).error(), "Speech recognition returned no transcript.") << body;
  auto silent = decode(R"({"transcription": [{"text": "[BLANK_AUDIO]"}, {"text": " ..."}]})");
  ASSERT_TRUE(silent.has_value());
  EXPECT_EQ(*silent, Transcript{});
  // A segment without usable timings adds its text and no word.
  auto untimed = decode(R"({"transcription": [{"text": " Hi", "offsets": {"from": 5, "to": 1}}]})");
  EXPECT_EQ(*untimed, (Transcript{"Hi", {}}));
}

// Text counts as non-speech when nothing is left outside closed brackets, when it has no letters
// or digits, or when it contains a music note, even beside words. An unclosed bracket does not
// hide its text, and accented letters count as speech.
TEST(WhisperNonSpeech, TellsDescriptionsFromSpeech) {
  struct Case {
    std::string text;
    bool non_speech;
  };
  const std::vector<Case> cases = {
      {"", true},
      {"  \n", true},
      {"[BLANK_AUDIO]", true},
      {"(music)", true},
      {"[inaudible]", true},
      {"(music) [noise]", true},
      {"\u266a la la", true},
      {"...", true},
      {"[Silence]", true},
      {"<|endoftext|>", true},
      {"(laughs) okay", false},
      {"(unclosed", false},
      {"Hello.", false},
      {"42", false},
      {"\u00E9t\u00E9", false},
      {"[_TT_150] ", true},
  };
  for (const auto& c : cases) EXPECT_EQ(is_non_speech(c.text), c.non_speech) << c.text;
  EXPECT_TRUE(special("[_BEG_]"));
  EXPECT_FALSE(special("["));
  // Lower-case bracketed text is not a special token.
  EXPECT_FALSE(special("[blank_audio]"));
}

// A whole number is accepted for a time and written back as 0.0. The errors name the struct
// expected at the level where the shape is wrong, first the transcript and then a word within it.
TEST(TranscriptJson, ReadsOnlyItsOwnShape) {
  Transcript t;
  ASSERT_TRUE(json::read(R"({"text":"Hi","words":[{"word":"Hi","start":0,"end":0.5}]})", t).has_value());
  EXPECT_EQ(t, (Transcript{"Hi", {{"Hi", 0, 0.5}}}));
  EXPECT_EQ(json::to_compact(to_value(t)), R"({"text":"Hi","words":[{"word":"Hi","start":0.0,"end":0.5}]})");
  EXPECT_EQ(json::read("[1]", t).error().message, "invalid type: sequence, expected struct Transcript");
  EXPECT_EQ(json::read(R"({"text":"a","words":[1]})", t).error().message,
            "invalid type: integer `1`, expected struct TranscriptWord");
}

}  // namespace
}  // namespace quorbit::core::speech::whisper
