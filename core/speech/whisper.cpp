// The speech server's reply decoder; the keys it reads are listed in whisper.h.
#include "core/speech/whisper.h"

#include <cmath>

#include "core/dictation/unicode.h"

namespace quorbit::core::speech::whisper {
namespace {

namespace unicode = dictation::unicode;

// Inclusive: a segment rated exactly 0.6 is dropped.
constexpr double kNoSpeechThreshold = 0.6;

// A value of the wrong type is treated like a missing key, so callers need only one fallback.
std::optional<std::string> string_member(const json::Value& object, std::string_view key) {
  const auto* v = json::member(object, key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}

std::optional<double> number_member(const json::Value& object, std::string_view key) {
  const auto* v = json::member(object, key);
  if (!v || !v->is_number()) return std::nullopt;
  return v->get<double>();
}

// Drops leading "(…)" and "[…]" groups; nullopt when a group is unclosed (the text is
// speech then), an empty view when nothing is left.
std::optional<std::string_view> without_bracketed(std::string_view text) {
  // Each group ends at the first matching closer, without nesting: "[music] (noise) hello" leaves
  // "hello", but "(a (b) c)" leaves "c)". Trimming after each group lets the next one be seen at
  // the front.
  while (!text.empty() && (text.front() == '(' || text.front() == '[')) {
    char close = text.front() == '(' ? ')' : ']';
    auto end = text.find(close);
    if (end == std::string_view::npos) return std::nullopt;
    text = unicode::trim(text.substr(end + 1));
  }
  return text;
}

}  // namespace

bool special(std::string_view trimmed) {
  if (trimmed.size() >= 2 && (trimmed.starts_with("[_") || trimmed.starts_with("<|"))) return true;
  return trimmed == "[BLANK_AUDIO]" || trimmed == "[Silence]" || trimmed == "(silence)";
}

bool is_non_speech(std::string_view text) {
  auto rest = without_bracketed(unicode::trim(text));
  if (!rest) return false;
  if (rest->empty()) return true;
  if (rest->starts_with("\u266A") || rest->starts_with("\u266B") || special(*rest)) return true;
  // Steps by whole characters, not bytes, so letters outside ASCII are judged correctly. One
  // letter or digit makes the text speech; "..." has none and is non-speech.
  for (std::size_t i = 0; i < rest->size();) {
    auto c = unicode::char_at(*rest, i);
    if (unicode::is_alphanumeric(c.code)) return false;
    i += c.size;
  }
  return true;
}

// Offsets are milliseconds: 1250 and 1600 become 1.25 and 1.6 seconds. A span of zero length is
// accepted; a missing, negative or reversed one gives nullopt, and decode then does without that
// timing.
std::optional<std::pair<double, double>> timing(const json::Value& piece) {
  const auto* offsets = json::member(piece, "offsets");
  if (!offsets) return std::nullopt;
  auto from = number_member(*offsets, "from");
  auto to = number_member(*offsets, "to");
  if (!from || !to) return std::nullopt;
  double start = *from / 1000.0;
  double end = *to / 1000.0;
  if (!std::isfinite(start) || !std::isfinite(end) || start < 0 || end < start) return std::nullopt;
  return std::pair{start, end};
}

// Only unparsable JSON or a missing "transcription" array is an error. If every segment is
// skipped, the result is a successful, empty transcript.
std::expected<Transcript, std::string> decode(std::string_view body) {
  auto parsed = json::parse(body);
  if (!parsed) return std::unexpected("Could not read speech recognition output: " + parsed.error().message);
  const auto* segments = json::member(*parsed, "transcription");
  if (!segments || !segments->is_array())
    return std::unexpected(std::string("Speech recognition returned no transcript."));

  Transcript transcript;
  for (const auto& segment : *segments) {
    std::string text(unicode::trim(string_member(segment, "text").value_or("")));
    // Both skips come before anything is appended, so a dropped segment leaves neither text nor
    // words behind.
    if (is_non_speech(text)) continue;
    if (auto p = number_member(segment, "no_speech_prob"); p && *p >= kNoSpeechThreshold) continue;
    if (!transcript.text.empty()) transcript.text += ' ';
    transcript.text += text;

    // Marks where this segment's words begin. Its first timed token opens a new word even without
    // a leading space, so it never joins the previous segment's last word, and back() below has an
    // element to extend.
    const std::size_t words_before = transcript.words.size();
    if (const auto* tokens = json::member(segment, "tokens"); tokens && tokens->is_array()) {
      for (const auto& token : *tokens) {
        std::string raw = string_member(token, "text").value_or("");
        std::string_view trimmed = unicode::trim(raw);
        if (trimmed.empty() || special(trimmed)) continue;
        auto span = timing(token);
        if (!span) continue;
        // Looks at the raw token because trimming removes the space that marks a new word. " hel"
        // at 0 to 0.2 followed by "lo" at 0.2 to 0.5 becomes "hello" at 0 to 0.5.
        bool starts_word = !raw.empty() && unicode::is_whitespace(unicode::char_at(raw, 0).code);
        if (starts_word || transcript.words.size() == words_before) {
          transcript.words.push_back({std::string(trimmed), span->first, span->second});
        } else {
          auto& last = transcript.words.back();
          last.word += raw;
          // Keeps a word's end from moving backwards when a later piece ends earlier.
          last.end = std::max(last.end, span->second);
        }
      }
    }
    // When no token gave a timed word, the whole segment text stands as one word with the
    // segment's own timing; without that either, only the text is kept.
    if (transcript.words.size() == words_before) {
      if (auto span = timing(segment)) transcript.words.push_back({text, span->first, span->second});
    }
  }
  return transcript;
}

}  // namespace quorbit::core::speech::whisper
