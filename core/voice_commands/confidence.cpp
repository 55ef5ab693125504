// Command confidence; see confidence.h.
#include "core/voice_commands/confidence.h"

#include <algorithm>
#include <array>

#include "core/regex/text.h"
#include "core/voice_commands/classifier.h"
#include "core/voice_commands/custom_phrases.h"
#include "core/voice_commands/phrases.h"
#include "core/voice_commands/text.h"

namespace quorbit::core::voice_commands {
namespace {

constexpr std::string_view reason_invalid = "Input or custom phrases failed validation; no action taken.";
constexpr std::string_view reason_cancelled = "Explicit cancellation; no action taken.";
constexpr std::string_view reason_not_direct = "Request rejected by command safety rules; no action taken.";
constexpr std::string_view reason_ambiguous = "Command is ambiguous; no action taken.";
constexpr std::string_view scrolling_message =
    "Scrolling capture isn't available by voice. Choose Scrolling Capture… from the Quorbit menu bar icon or the "
    "File menu. No action was taken.";
constexpr std::string_view reason_scrolling =
    "Scrolling capture isn't available by voice; start it from the Quorbit menu. No action taken.";
constexpr std::string_view reason_unsupported_target =
    "Active/frontmost window or multiple-display capture is not supported; no action taken. Point to a window and "
    "say “Capture this window”, or request one visible screen.";
constexpr std::string_view reason_no_match =
    "No supported command or sufficiently close leading phrase; no action taken.";
constexpr std::string_view reason_suggestion =
    "Close leading phrase, but no exact supported command. Score measures wording similarity only; suggestions never "
    "execute automatically.";
constexpr std::string_view reason_different_actions =
    "Similar leading phrases suggest different actions. Scores measure wording similarity only; no action taken.";

// phrase_words must be the split form of phrase: scoring reads only the words, while the
// suggestion shows the phrase.
struct Candidate {
  std::string phrase;
  std::string action;
  std::vector<std::string> phrase_words;
};

// One candidate per built-in row, in table order, split into words once.
const std::vector<Candidate>& candidates() {
  // Initialised on the first call; the language makes this safe when several threads arrive at
  // once. Afterwards the list is only read.
  static const std::vector<Candidate> list = [] {
    std::vector<Candidate> out;
    out.reserve(builtin_phrases().size());
    for (const auto& row : builtin_phrases())
      out.push_back(Candidate{row.phrase, std::string(row.action), words(row.phrase)});
    return out;
  }();
  return list;
}

bool in(std::string_view w, std::initializer_list<std::string_view> list) {
  return std::find(list.begin(), list.end(), w) != list.end();
}

// Looks anywhere in the clause, but the two-word forms have to be adjacent: "whole page" counts,
// "whole long page" does not.
bool scrolling_request(const std::vector<std::string>& w) {
  for (std::size_t i = 0; i < w.size(); ++i) {
    if (w[i] == "scrolling") return true;
    if (i + 1 < w.size() && in(w[i], {"entire", "whole", "full"}) && in(w[i + 1], {"webpage", "page"})) return true;
  }
  return false;
}

// The window words must be adjacent, whereas "all" or "every" and a screen word may stand apart
// and in either order, as in "capture all my screens".
bool unsupported_target(const std::vector<std::string>& w) {
  bool every = false, screens = false;
  for (std::size_t i = 0; i < w.size(); ++i) {
    every = every || in(w[i], {"every", "all"});
    screens = screens || in(w[i], {"monitors", "displays", "monitor", "screens", "display", "screen"});
    if (i + 1 < w.size() && in(w[i], {"active", "current", "frontmost", "foreground"}) && w[i + 1] == "window")
      return true;
  }
  return every && screens;
}

// Word-level edit distance: insertions and deletions cost 4, a replacement 0 for equal
// words, 1 for close words and 4 otherwise.
int distance(const std::vector<std::string>& a, std::span<const std::string> b) {
  // Indices go up to 13, so neither side may have more than 13 words. candidate_score ensures
  // this: its phrases have at most 12 words and its windows at most one more.
  std::array<std::array<int, 14>, 14> d{};
  for (std::size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(4 * i);
  for (std::size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(4 * j);
  for (std::size_t i = 1; i <= a.size(); ++i)
    for (std::size_t j = 1; j <= b.size(); ++j) {
      int replace = a[i - 1] == b[j - 1] ? 0 : close_word(a[i - 1], b[j - 1]) ? 1 : 4;
      d[i][j] = std::min({d[i - 1][j] + 4, d[i][j - 1] + 4, d[i - 1][j - 1] + replace});
    }
  return d[a.size()][b.size()];
}

// The best score of a candidate over its windows, or 0 when none reaches 70.
int candidate_score(const Candidate& c, std::span<const std::string> w) {
  // Compares the phrase with the first k-1, k and k+1 spoken words, which allows for one missing
  // or extra word. w must not be empty, as w[0] is read; suggest calls this with at least two
  // words.
  std::size_t k = c.phrase_words.size();
  if (k < 2 || k > 12) return 0;
  if (c.phrase_words[0] != w[0] && !close_word(c.phrase_words[0], w[0])) return 0;
  int best = 0;
  std::size_t lo = std::max<std::size_t>(2, k - 1), hi = std::min(k + 1, w.size());
  for (std::size_t len = lo; len <= hi; ++len) {
    int d = distance(c.phrase_words, w.first(len));
    // Distance 0 is the phrase itself and needs no suggestion. The limit of 4 allows one inserted,
    // missing or wrong word, or up to four slightly misspelled ones.
    if (d < 1 || d > 4) continue;
    // The distance is set against the worst case for the longer side. With three words on both
    // sides, one close word gives 100 - 100/12 = 92, and one wrong word gives 100 - 400/12 = 67,
    // which is dropped. With four words on both sides, a wrong word gives 75 and is kept.
    int s = 100 - (100 * d) / static_cast<int>(4 * std::max(k, len));
    s = std::max(s, 0);
    // The cap keeps 100 for commands that were actually recognised.
    if (s >= 70) best = std::max(best, std::min(s, 99));
  }
  return best;
}

void suggest(const std::vector<std::string>& all_words, const std::vector<VoiceCommandPhrase>& custom,
             const std::vector<std::string>& custom_normalized, CommandConfidence& out) {
  std::span<const std::string> w(all_words);
  // Drops up to three openers, so that scoring starts at the command word. "could you please
  // capture …" loses two words, then one, and stops at "capture".
  for (int i = 0; i < 3 && !w.empty(); ++i) {
    if (w[0] == "please" || w[0] == "let's") {
      w = w.subspan(1);
    } else if (w.size() >= 2 && w[1] == "you" && in(w[0], {"can", "could", "would"})) {
      w = w.subspan(2);
    } else {
      break;
    }
  }
  std::vector<CommandSuggestion> found;
  if (w.size() >= 2) {
    for (const auto& c : candidates())
      if (int s = candidate_score(c, w)) found.push_back({c.phrase, c.action, static_cast<std::uint8_t>(s)});
    for (std::size_t i = 0; i < custom.size(); ++i) {
      // Custom phrases differ from call to call, so they are split here and not kept like the
      // built-in ones.
      Candidate c{custom_normalized[i], custom[i].action, words(custom_normalized[i])};
      if (int s = candidate_score(c, w)) found.push_back({c.phrase, c.action, static_cast<std::uint8_t>(s)});
    }
  }
  if (found.empty()) {
    out.reason = reason_no_match;
    return;
  }
  // Phrase and action break ties, which makes the order the same for the same input. Equal phrases
  // always score alike, so duplicates end up side by side, as std::unique requires.
  std::sort(found.begin(), found.end(), [](const CommandSuggestion& a, const CommandSuggestion& b) {
    if (a.score != b.score) return a.score > b.score;
    if (a.phrase != b.phrase) return a.phrase < b.phrase;
    return a.action < b.action;
  });
  found.erase(std::unique(found.begin(), found.end(),
                          [](const auto& a, const auto& b) { return a.phrase == b.phrase && a.action == b.action; }),
              found.end());
  const auto& top = found.front();
  // A rival is the best entry with another action that lies at most 5 points below the top.
  // Against 92, a score of 87 makes the result ambiguous and 86 does not.
  auto rival = std::find_if(found.begin() + 1, found.end(), [&](const CommandSuggestion& s) {
    return s.action != top.action && std::min(255, s.score + 5) >= top.score;
  });
  out.score = top.score;
  bool ambiguous = rival != found.end();
  out.level = ambiguous ? ConfidenceLevel::ambiguous : ConfidenceLevel::suggestion;
  out.reason = ambiguous ? reason_different_actions : reason_suggestion;
  std::vector<CommandSuggestion> kept(found.begin(), found.begin() + std::min<std::size_t>(3, found.size()));
  if (ambiguous) {
    bool present = std::any_of(kept.begin(), kept.end(), [&](const auto& s) { return s.action == rival->action; });
    // The reader should see both competing actions, so the rival takes the third place if the
    // first three lack its action. It then stands behind them in found, so kept has three entries
    // and index 2 exists.
    if (!present) kept[2] = *rival;
  }
  out.suggestions = std::move(kept);
}

}  // namespace

// Skips anything before the first letter or digit and stops at the first end mark. Every dot
// counts, so "open report.pdf" gives "open report". Scanning the end by bytes is sound, because in
// UTF-8 these marks never occur inside a longer character. Text without letters or digits gives an
// empty view.
std::string_view first_clause(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size()) {
    auto ch = decode_at(text, i);
    if (is_alphanumeric(ch.code)) break;
    i += ch.size;
  }
  std::size_t end = i;
  while (end < text.size()) {
    char c = text[end];
    if (c == '.' || c == '!' || c == '?' || c == ';' || c == '\n') break;
    ++end;
  }
  return text.substr(i, end - i);
}

std::vector<std::string> words(std::string_view text) {
  std::vector<std::string> out;
  std::string current;
  for (std::size_t i = 0; i < text.size();) {
    auto ch = decode_at(text, i);
    // Both the plain and the typographic apostrophe are stored as the plain one, so suggest finds
    // "let's" in either spelling. Other punctuation splits words, so "full-page" becomes "full"
    // and "page".
    bool apostrophe = ch.code == '\'' || ch.code == 0x2019;
    if (apostrophe || is_alphanumeric(ch.code)) {
      if (apostrophe)
        current.push_back('\'');
      else if (ch.code >= 'A' && ch.code <= 'Z')
        current.push_back(static_cast<char>(ch.code - 'A' + 'a'));
      else
        current.append(text.substr(i, ch.size));
    } else if (!current.empty()) {
      out.push_back(text::to_lower(current));
      current.clear();
    }
    i += ch.size;
  }
  // The loop stores a word only when a separator follows, so the last one is added here.
  if (!current.empty()) out.push_back(text::to_lower(current));
  return out;
}

// True for equal words and for one replaced, missing or extra letter. Words under four bytes are
// excluded, as one letter changes too much of them, and so are non-ASCII words, because the
// comparison goes byte by byte.
bool close_word(std::string_view a, std::string_view b) {
  if (a.size() < 4 || b.size() < 4) return false;
  for (char c : a)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  for (char c : b)
    if (static_cast<unsigned char>(c) >= 0x80) return false;
  if (a.size() == b.size()) {
    int differ = 0;
    for (std::size_t i = 0; i < a.size(); ++i) differ += a[i] != b[i];
    // Two swapped neighbours count as two differences, so "screne" is not close to "screen".
    return differ <= 1;
  }
  if (a.size() < b.size()) std::swap(a, b);
  if (a.size() != b.size() + 1) return false;
  std::size_t i = 0;
  while (i < b.size() && a[i] == b[i]) ++i;
  // Skips one letter of the longer word at the first difference and requires the remainders to
  // agree. For "screen" and "scren" the common part is "scre"; after it, "n" equals "n".
  return a.substr(i + 1) == b.substr(i);
}

Assessment assess_command(std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom) {
  auto refused = [](std::string message, std::string_view reason) {
    CommandConfidence c;
    c.reason = reason;
    return Assessment{CommandRejection{std::move(message), RejectionKind::not_recognized}, std::move(c)};
  };
  // Checked first, so an overlong transcript never reaches the classifier or the word comparison.
  if (transcript.size() > max_transcript_bytes) return refused("The transcript is too long.", reason_invalid);
  auto normalized = validate_custom_phrases(custom);
  if (!normalized) return refused(normalized.error(), reason_invalid);

  // Uses the phrases validated above, so the work isn't done twice and suggest can share the same
  // vector.
  Assessment a{classify_validated(transcript, custom, *normalized), {}};
  auto& conf = a.confidence;
  if (auto* command = std::get_if<ParsedCommand>(&a.classification)) {
    conf.level = ConfidenceLevel::high;
    conf.score = 100;
    conf.reason = reason_exact;
    // A command with nothing behind it keeps 100. With context, punctuation has to mark where the
    // command ends: "take a screenshot, fix the header" stays at 100, and without the comma it
    // gets 90, since the words might have belonged together.
    if (!command->context.empty()) {
      auto before = trim_white_space_end(transcript.substr(0, command->context_start));
      char last = before.empty() ? '\0' : before.back();
      if (!(last == ',' || last == ';' || last == '.' || last == '!' || last == '?' || last == ':')) {
        conf.score = 90;
        conf.reason = reason_prefix;
      }
    }
    return a;
  }
  // A reference into the returned assessment, so the message set further down reaches the caller.
  auto& rejection = std::get<CommandRejection>(a.classification);
  // Only requests that weren't recognised go on to the suggestions. Cancelled, indirect and
  // ambiguous ones return with their reason alone, so no command is proposed for them.
  switch (rejection.kind) {
    case RejectionKind::cancelled:
      conf.reason = reason_cancelled;
      return a;
    case RejectionKind::not_direct:
      conf.reason = reason_not_direct;
      return a;
    case RejectionKind::ambiguous:
      conf.level = ConfidenceLevel::ambiguous;
      conf.reason = reason_ambiguous;
      return a;
    case RejectionKind::not_recognized:
      break;
  }
  auto w = words(first_clause(transcript));
  // The specific explanations come first; otherwise a request for all screens could be answered
  // with a similar-looking phrase for a single one.
  if (scrolling_request(w)) {
    rejection.message = scrolling_message;
    conf.reason = reason_scrolling;
  } else if (unsupported_target(w)) {
    conf.reason = reason_unsupported_target;
  } else {
    suggest(w, custom, *normalized, conf);
  }
  return a;
}

std::string_view level_name(ConfidenceLevel level) {
  // Indexed by the enum value, so the names have to stay in the order of ConfidenceLevel, and a
  // new level needs its entry at the same position.
  static constexpr std::array<std::string_view, 4> names = {"high", "suggestion", "ambiguous", "none"};
  return names[static_cast<std::size_t>(level)];
}

// Suggestions keep the order suggest gave them, highest score first. Without any, the field is an
// empty array and not left out.
json::Value to_json(const CommandConfidence& confidence) {
  json::Value suggestions = json::Value::array();
  for (const auto& s : confidence.suggestions)
    suggestions.push_back(json::Value{{"phrase", s.phrase}, {"action", s.action}, {"score", s.score}});
  return json::Value{{"score", confidence.score},
                     {"level", level_name(confidence.level)},
                     {"reason", confidence.reason},
                     {"suggestions", std::move(suggestions)}};
}

}  // namespace quorbit::core::voice_commands
