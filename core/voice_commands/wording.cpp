// The word-level rules of voice commands; see wording.h.
#include "core/voice_commands/wording.h"

#include <array>

#include "core/voice_commands/phrases.h"
#include "core/voice_commands/text.h"

namespace quorbit::core::voice_commands {
namespace {

constexpr char32_t right_single_quote = 0x2019;

// Folding the typographic apostrophe lets "don't" match whichever of the two apostrophes a
// transcript uses. Letters beyond ASCII are compared as they are, so their case matters.
char32_t fold(char32_t c) {
  if (c >= 'A' && c <= 'Z') return c - 'A' + 'a';
  if (c == right_single_quote) return '\'';
  return c;
}

// Narrower than boundary(): a hyphen or white space may stand between the words of a phrase, but a
// comma or full stop may not.
bool is_separator(char32_t c) { return c == '-' || is_white_space(c); }

constexpr std::array<std::string_view, 15> openers = {"could you", "would you", "can you", "let's",   "let’s",
                                                      "let us",    "please",    "um",      "uh",      "hey",
                                                      "so",        "okay",      "ok",      "alright", "all right"};

// starts_action counts these as actions although the list is separate from the phrase table. A
// tail such as " and email it" is therefore refused as a second command.
constexpr std::array<std::string_view, 9> unsupported_verbs = {"email", "send", "delete", "open", "upload",
                                                               "share", "post", "print",  "paste"};

constexpr std::array<std::string_view, 22> cancellation_phrases = {"don't do it",
                                                                   "don’t do it",
                                                                   "do not do it",
                                                                   "don't do that",
                                                                   "don’t do that",
                                                                   "do not do that",
                                                                   "cancel",
                                                                   "cancel that",
                                                                   "cancel this",
                                                                   "cancel the capture",
                                                                   "cancel the command",
                                                                   "cancel the request",
                                                                   "stop",
                                                                   "stop that",
                                                                   "abort",
                                                                   "abort capture",
                                                                   "never mind",
                                                                   "nevermind",
                                                                   "scratch that",
                                                                   "forget it",
                                                                   "drop it",
                                                                   "no"};

constexpr std::array<std::string_view, 10> attributions = {"the label",    "the button", "the text", "the instruction",
                                                           "the command",  "the words",  "it says",  "my notes",
                                                           "i am quoting", "i'm quoting"};

// "and then" has to come before "and": clause_rejection strips only the first connector that
// matches, and would otherwise be left with "then" in front of the action.
constexpr std::array<std::string_view, 5> connectors = {"and then", "and", "then", "also", "or"};

// The rest of text after the phrase, trimmed of boundary characters, is empty or "please".
bool only_please_after(std::string_view rest) {
  auto t = trim_boundary(rest);
  return t.empty() || equals_ascii_case_insensitive(t, "please");
}

// Cancellation or control clause (0 or 1), or an action after an optional connector (1).
int clause_rejection(std::string_view clause) {
  // The order matters, because "cancel that" satisfies both tests and has to be reported as a
  // cancellation, not as an indirect command.
  if (explicit_cancellation(clause)) return 0;
  if (is_control_clause(clause)) return 1;
  std::size_t pos = 0;
  for (auto c : connectors) {
    if (auto end = match_phrase(clause, c)) {
      pos = skip_boundary(clause, *end);
      break;
    }
  }
  // pos is still 0 when there was no connector, so a clause that starts directly with an action is
  // refused too.
  if (starts_action(clause.substr(pos))) return 1;
  return no_rejection;
}

// Splits text at any of the given code points; empty pieces are kept.
template <std::size_t N>
std::vector<std::string_view> split_at(std::string_view text, const std::array<char32_t, N>& cuts) {
  std::vector<std::string_view> parts;
  std::size_t start = 0, i = 0;
  while (i < text.size()) {
    auto ch = decode_at(text, i);
    bool cut = false;
    for (char32_t c : cuts) cut = cut || ch.code == c;
    if (cut) {
      parts.push_back(text.substr(start, i - start));
      // The cut character can take several bytes, as U+2014 does, so the next piece starts after
      // its full size.
      start = i + ch.size;
    }
    i += ch.size;
  }
  // The last piece is added even when it is empty, so the result is never empty: "a." gives "a"
  // and "".
  parts.push_back(text.substr(start));
  return parts;
}

// Each full stop cuts, including one inside a number or a file name.
constexpr std::array<char32_t, 4> sentence_ends = {'\n', '.', '!', '?'};
constexpr std::array<char32_t, 3> clause_ends = {',', ';', 0x2014};

}  // namespace

// Matches word by word from the very start of text and returns the offset after the last matched
// word, leaving later separators unread. "Record-the screen now" against "record the screen" gives
// 17. Leading white space in text is not skipped, so callers move past it first.
std::optional<std::size_t> match_phrase(std::string_view text, std::string_view phrase) {
  std::size_t t = 0, p = 0;
  bool first = true;
  for (;;) {
    p = skip_white_space(phrase, p);
    if (p >= phrase.size()) break;
    if (!first) {
      std::size_t before = t;
      while (t < text.size()) {
        auto ch = decode_at(text, t);
        if (!is_separator(ch.code)) break;
        t += ch.size;
      }
      // At least one separator is needed between two words. "full, screen" fails here for the
      // phrase "full screen", because the comma is not one.
      if (t == before) return std::nullopt;
    }
    while (p < phrase.size()) {
      auto pc = decode_at(phrase, p);
      if (is_white_space(pc.code)) break;
      if (t >= text.size()) return std::nullopt;
      auto tc = decode_at(text, t);
      if (fold(pc.code) != fold(tc.code)) return std::nullopt;
      // The two offsets advance by their own sizes, since characters that fold alike can differ in
      // length: the typographic apostrophe has three bytes, the plain one has one.
      p += pc.size;
      t += tc.size;
    }
    // Each phrase word must end where a word of the text ends, so "stop" does not match "stopped".
    // An apostrophe is not a word character, so "screen" does match the start of "screen's".
    if (t < text.size() && is_word_char(decode_at(text, t).code)) return std::nullopt;
    first = false;
  }
  if (first) return std::nullopt;  // an empty phrase matches nothing
  return t;
}

bool begins_with_any(std::string_view text, std::initializer_list<std::string_view> phrases) {
  for (auto p : phrases)
    if (match_phrase(text, p)) return true;
  return false;
}

// Strips openers repeatedly until none matches. "Okay, could you please record" moves from 0 to 6,
// 16 and 23, where "record" starts. The result equals text.size() when nothing but openers and
// boundary characters is present.
std::size_t command_start(std::string_view text) {
  std::size_t pos = skip_boundary(text, 0);
  for (;;) {
    bool moved = false;
    for (auto opener : openers) {
      if (auto end = match_phrase(text.substr(pos), opener)) {
        // match_phrase measured its offset from pos, so pos is added back before skipping on in
        // the full text.
        pos = skip_boundary(text, pos + *end);
        moved = true;
        break;
      }
    }
    if (!moved) return pos;
  }
}

bool starts_action(std::string_view text) {
  auto rest = text.substr(command_start(text));
  // decode_at needs a character to read, so text that held only openers has to leave here.
  if (rest.empty()) return false;
  // The first character selects the rows to try. Any match is enough, so their order does not
  // affect the answer.
  for (const auto* row : builtin_rows_starting_with(decode_at(rest, 0).code))
    if (match_phrase(rest, row->phrase)) return true;
  for (auto verb : unsupported_verbs)
    if (match_phrase(rest, verb)) return true;
  return false;
}

// True only when the whole text is a cancellation, optionally followed by "please". For "no wait,
// cancel that please" the loop drops "no" and "wait"; "cancel" then fails because "that please" is
// left over, and "cancel that" succeeds.
bool explicit_cancellation(std::string_view text) {
  auto t = trim_boundary(text);
  for (int strips = 0; strips < 4; ++strips) {
    bool stripped = false;
    for (auto word : {"actually", "no", "wait", "please"}) {
      if (auto end = match_phrase(t, word)) {
        auto rest = trim_boundary(t.substr(*end));
        // A lead word is dropped only if something follows it. A lone "no" therefore stays and can
        // match its own entry in cancellation_phrases.
        if (!rest.empty()) {
          t = rest;
          stripped = true;
        }
        break;
      }
    }
    if (!stripped) break;
  }
  for (auto phrase : cancellation_phrases) {
    // Checking the remainder keeps "stop the recording" from counting as a cancellation merely
    // because it starts with "stop".
    if (auto end = match_phrase(t, phrase); end && only_please_after(t.substr(*end))) return true;
  }
  return false;
}

// Looser than explicit_cancellation: the clause may go on after the control words. The tests run
// from phrases that decide by themselves, through words that must stand alone, to words that count
// only because of what follows them.
bool is_control_clause(std::string_view clause) {
  auto c = clause.substr(command_start(clause));
  if (begins_with_any(c, {"never mind", "nevermind", "on second thought", "scratch that", "cancel that", "cancel this",
                          "cancel the capture", "cancel the command", "cancel the request"}))
    return true;
  for (auto word : {"cancel", "stop", "no", "don't", "do not", "wait"}) {
    // The word has to be the whole clause apart from boundary characters: "stop!" counts, "cancel
    // the trip" does not.
    if (auto end = match_phrase(c, word); end && skip_boundary(c, *end) == c.size()) return true;
  }
  if (begins_with_any(c, {"no i am just", "no i was just", "no don't", "no do not"})) return true;
  for (auto word : {"actually", "no", "wait", "instead", "don't", "do not", "stop"}) {
    auto end = match_phrase(c, word);
    if (!end) continue;
    auto rest = c.substr(skip_boundary(c, *end));
    if (rest.empty()) continue;
    // The recursion ends because each level removes at least one word. "wait, no, cancel that"
    // becomes "no, cancel that" and then "cancel that", which the first list accepts. A correction
    // followed by a new action, such as "actually take a screenshot", is caught by starts_action.
    if (begins_with_any(rest, {"i am just reading", "i was just reading"}) || is_control_clause(rest) ||
        starts_action(rest))
      return true;
  }
  return false;
}

int leading_rejection(std::string_view command_text) {
  // These questions have to be let through first, because the list further down refuses whatever
  // starts with "what". "what is the hex code" passes, while "what is a hex code" gets kind 1.
  if (begins_with_any(command_text,
                      {"what color is this", "what colour is this", "what color is that", "what colour is that",
                       "what is this color", "what is this colour", "what is that color", "what is that colour",
                       "what is the color code", "what is the colour code", "what is the hex code", "what's this color",
                       "what's this colour", "what's the color code", "what's the hex code", "what's the color of this",
                       "what's the colour of this", "what is the color of this", "what is the colour of this"}))
    return no_rejection;
  // Keeps the decode below within its precondition.
  if (command_text.empty()) return no_rejection;
  auto first = decode_at(command_text, 0).code;
  // A command that opens with a quotation mark is treated as quoted speech, not as an instruction.
  if (first == '"' || first == '\'' || first == 0x2018 || first == 0x201C) return 1;
  // "cancel" and "stop" give kind 1 here, not 0; this function never reports a cancellation as
  // such.
  if (begins_with_any(
          command_text,
          {"don't",  "do not", "not",   "never",   "cancel",   "stop", "never mind", "nevermind", "if",      "unless",
           "when",   "how",    "why",   "what",    "explain",  "the",  "this",       "that",      "i like",  "i might",
           "i said", "i am",   "i was", "i don't", "i do not", "no",   "actually",   "wait",      "instead", "ignore"}))
    return 1;
  return no_rejection;
}

bool attributed_context(std::string_view text) {
  for (auto a : attributions)
    if (match_phrase(text, a)) return true;
  return false;
}

// Judges what follows a matched command and returns the kind of the first rule that fires. Tests
// on the start of the tail run first, then each sentence, then the later clauses of each sentence.
int tail_rejection(std::string_view tail) {
  std::size_t ws = skip_white_space(tail, 0);
  // Records whether the command was closed by sentence punctuation. This must be read from tail
  // itself, since the next statement skips that punctuation.
  bool sentence_end = ws < tail.size() && (tail[ws] == '.' || tail[ws] == '!' || tail[ws] == '?');
  auto t = tail.substr(skip_boundary(tail, 0));
  bool stated_purpose =
      sentence_end && begins_with_any(t, {"later i will compare", "later i'll compare", "later i will use",
                                          "later i'll use", "tomorrow i will compare", "tomorrow i'll compare",
                                          "tomorrow i will use", "tomorrow i'll use"});
  if (!t.empty()) {
    auto first = decode_at(t, 0).code;
    // A closing quote right after the command shows that the command stood inside a quotation.
    if (first == '"' || first == right_single_quote || first == 0x201D) return 1;
  }
  if (!stated_purpose &&
      begins_with_any(t, {"is", "was", "means", "would", "if", "unless", "only if", "only after", "only when",
                          "after i", "when", "after", "before", "tomorrow", "next week", "next month", "later"}))
    return 1;
  // Has to run before the sentence loop: there "or" is stripped as a connector, and " or record
  // the window" could get kind 1 in place of 2.
  if (begins_with_any(t, {"or", "and all", "and the other", "and my other"})) return 2;
  for (auto sentence : split_at(t, sentence_ends)) {
    sentence = sentence.substr(skip_boundary(sentence, 0));
    if (sentence.empty()) continue;
    if (int kind = clause_rejection(sentence); kind != no_rejection) return kind;
    // In a sentence that opens with an attribution, the later clauses are taken as reported words,
    // so actions named in them do not count. The start of the sentence has already been checked.
    if (attributed_context(sentence)) continue;
    auto parts = split_at(sentence, clause_ends);
    // Starts at 1 because the first part begins where the sentence does, which clause_rejection
    // has just tested. In "for the report, then email it" the second part is what gives kind 1.
    for (std::size_t i = 1; i < parts.size(); ++i) {
      auto part = parts[i].substr(skip_boundary(parts[i], 0));
      if (part.empty()) continue;
      if (int kind = clause_rejection(part); kind != no_rejection) return kind;
    }
  }
  return no_rejection;
}

// Does for the user's own phrases what tail_rejection does for built-in actions: a second command
// anywhere in the tail refuses the whole request.
std::optional<CommandRejection> reject_custom_tail(std::string_view tail, const std::vector<std::string>& normalized) {
  if (normalized.empty()) return std::nullopt;
  for (auto sentence : split_at(tail, sentence_ends)) {
    if (attributed_context(sentence.substr(skip_boundary(sentence, 0)))) continue;
    for (auto part : split_at(sentence, clause_ends)) {
      part = part.substr(skip_boundary(part, 0));
      // Openers and connectors can alternate, so both are stripped on each pass, with at most four
      // passes. For a custom phrase "start my clip", the part "and then please start my clip"
      // loses "and then", then "please", and matches.
      for (int i = 0; i < 4; ++i) {
        part = part.substr(command_start(part));
        bool stripped = false;
        for (auto lead : {"and then", "and", "then", "also", "or", "actually", "no", "wait", "instead"}) {
          if (auto end = match_phrase(part, lead)) {
            part = part.substr(skip_boundary(part, *end));
            stripped = true;
            break;
          }
        }
        if (!stripped) break;
      }
      for (const auto& phrase : normalized)
        if (match_phrase(part, phrase)) return reject(1);
    }
  }
  return std::nullopt;
}

// Turns the plain integers used by the checks above into a record with its message. The numbers 0
// to 2 equal the RejectionKind values, and any other number becomes not_recognized, so callers
// have to test for no_rejection first.
CommandRejection reject(int kind) {
  switch (kind) {
    case 0:
      return {std::string(cancelled_message), RejectionKind::cancelled};
    case 1:
      return {std::string(not_direct_message), RejectionKind::not_direct};
    case 2:
      return {std::string(ambiguous_message), RejectionKind::ambiguous};
    default:
      return {std::string(not_recognized_message), RejectionKind::not_recognized};
  }
}

}  // namespace quorbit::core::voice_commands
