// The rule-based voice command classifier; see classifier.h.
//
// The steps run in a fixed order and the first refusal ends the call: custom phrases
// validated; openers skipped; cancellations and leading refusals; the longest built-in
// or custom phrase at the command start; refinements that extend the command over
// suffixes ("as a picture", "to the clipboard", "under the cursor", …); checks of what
// follows the command; and, when no phrase matched, the library-search rule.
#include "core/voice_commands/classifier.h"

#include <array>
#include <optional>

#include "core/voice_commands/custom_phrases.h"
#include "core/voice_commands/phrases.h"
#include "core/voice_commands/targets.h"
#include "core/voice_commands/text.h"
#include "core/voice_commands/wording.h"

namespace quorbit::core::voice_commands {
namespace {

using Phrases = std::initializer_list<std::string_view>;

// Phrases that ask for a capture without saying what to capture. is_generic compares whole
// strings, so an entry counts only in exactly this lower-case spelling. A match here sets
// implicit_target in refine and turns on the determiner check in check_after.
constexpr std::array<std::string_view, 20> generic_screenshot = {
    "screenshot",           "screen shot",          "take snapshot",         "take a picture",
    "take screenshot",      "take a snapshot",      "take screen shot",      "get a screenshot",
    "take a screenshot",    "take the snapshot",    "grab a screenshot",     "save a screenshot",
    "take a screen shot",   "take the screenshot",  "take screen capture",   "get me a screenshot",
    "take the screen shot", "capture a screenshot", "take a screen capture", "take the screen capture"};

bool is_generic(std::string_view phrase) {
  for (auto g : generic_screenshot)
    if (g == phrase) return true;
  return false;
}

bool one_of(std::string_view word, Phrases list) {
  for (auto w : list)
    if (w == word) return true;
  return false;
}

// The result is a view into phrase, so the caller's string has to outlive it. Blank input gives an
// empty view, which equals none of the words it is compared with.
std::string_view last_word(std::string_view phrase) {
  auto words = split_white_space(phrase);
  return words.empty() ? std::string_view{} : words.back();
}

// What the classifier has decided so far about the command at the command start.
struct Match {
  std::string action;
  std::string phrase;         // the matched table or custom phrase
  // Stays where best_match put it. current_phrase compares it with end to tell whether later steps
  // took in more words.
  std::size_t first_end = 0;  // absolute end of that match
  std::size_t end = 0;        // absolute command end, moved by refinements
  bool implicit_target = false;
  bool full_screen = false;
  // Set for the built-in rows "bookmark" and "book mark". check_after then examines the whole tail
  // instead of looking for a bookmark description in it.
  bool builtin_bare_bookmark = false;
};

// Serves one transcript: run sets start_ and m_ once and the other methods read or move them. The
// constructor keeps a view and two references, so the transcript and both vectors have to outlive
// the object. custom_normalized[i] must be the normalized form of custom[i], because a match found
// in one is looked up by index in the other.
class Classifier {
 public:
  Classifier(std::string_view transcript, const std::vector<std::string>& custom_normalized,
             const std::vector<VoiceCommandPhrase>& custom)
      : t_(transcript), normalized_(custom_normalized), custom_(custom) {}

  ClassifierResult run() {
    // Offsets kept in members are absolute in t_. Those found in text are relative to the command
    // start, so start_ has to be added before they are stored.
    start_ = command_start(t_);
    auto text = t_.substr(start_);
    if (explicit_cancellation(text)) return reject(0);
    // An empty command (nothing but openers and punctuation) is no direct command; the
    // model fallback never sees it.
    if (text.empty()) return reject(1);
    if (leading_rejection(text) != no_rejection) return reject(1);
    // Refinement and the checks after it need a matched phrase in m_. Without one, only the search
    // rule can still produce a command.
    auto match = best_match(text);
    if (!match) return search_rule(text);
    m_ = *match;
    // refine has to run before check_after, which judges the words behind m_.end. Words that
    // refine takes into the command are no longer there to cause a refusal.
    if (auto refused = refine()) return *refused;
    if (auto refused = check_after()) return *refused;
    return result();
  }

 private:
  // The end of the longest phrase of the list after white space at pos (absolute).
  template <class Range>
  std::optional<std::size_t> longest_at(std::size_t pos, const Range& list) const {
    // Only white space is skipped here, so a comma between the command and a suffix keeps the
    // suffix out of the command.
    std::size_t p = skip_white_space(t_, pos);
    auto end = longest_match(t_.substr(p), list);
    if (!end) return std::nullopt;
    return p + *end;
  }
  // A braced list can't be deduced as Range, so calls with one need this overload. Naming the
  // template argument makes it call the template and not itself.
  std::optional<std::size_t> longest_at(std::size_t pos, Phrases list) const { return longest_at<Phrases>(pos, list); }

  // Decides whether the single word "bookmark" may stand as a command: nothing, one of six
  // punctuation marks or exactly "please" has to follow. "bookmark: recipes" passes, "bookmark
  // recipes" does not.
  static bool bare_bookmark_allowed(std::string_view rest) {
    auto r = trim_white_space(rest);
    if (r.empty()) return true;
    char c = r[0];
    if (c == ':' || c == ';' || c == '!' || c == ',' || c == '.' || c == '?') return true;
    return equals_ascii_case_insensitive(r, "please");
  }

  // Finds the longest built-in and the longest custom match separately, then picks between them.
  // text must not be empty, since its first code point selects the built-in rows to try; run has
  // already refused empty text.
  std::optional<Match> best_match(std::string_view text) const {
    std::optional<std::size_t> b_end;
    const PhraseRow* b_row = nullptr;
    for (const auto* row_ptr : builtin_rows_starting_with(decode_at(text, 0).code)) {
      const auto& row = *row_ptr;
      auto end = match_phrase(text, row.phrase);
      if (!end) continue;
      bool bare = row.action == "bookmark" && (row.phrase == "bookmark" || row.phrase == "book mark");
      // Skipping the row here, and not refusing, leaves longer bookmark rows, custom phrases and
      // the search rule free to match.
      if (bare && !bare_bookmark_allowed(text.substr(*end))) continue;
      // With >= the later row wins among matches of equal length, so the order of the table
      // matters. The custom loop below settles its ties the same way.
      if (!b_end || *end >= *b_end) b_end = end, b_row = &row;
    }
    std::optional<std::size_t> c_end;
    std::size_t c_index = 0;
    for (std::size_t i = 0; i < normalized_.size(); ++i) {
      auto end = match_phrase(text, normalized_[i]);
      if (end && (!c_end || *end >= *c_end)) c_end = end, c_index = i;
    }
    if (!b_end && !c_end) return std::nullopt;
    // The longer match wins. On a tie the built-in phrase stays, unless its action is "bookmark".
    // With a built-in match ending at 17, a custom phrase ending at 26 wins, one ending at 12
    // loses, and one ending at 17 wins only against a bookmark. b_row is read only when b_end is
    // set, and the two are set together.
    bool take_custom = c_end && (!b_end || *c_end > *b_end || (*c_end == *b_end && b_row->action == "bookmark"));
    Match m;
    if (take_custom) {
      // From here on a custom phrase is treated by its action alone, so it goes through the same
      // refinements and refusals as a built-in one.
      m.action = custom_[c_index].action;
      m.phrase = normalized_[c_index];
      m.first_end = start_ + *c_end;
    } else {
      m.action = std::string(b_row->action);
      m.phrase = b_row->phrase;
      m.first_end = start_ + *b_end;
      m.builtin_bare_bookmark = b_row->phrase == "bookmark" || b_row->phrase == "book mark";
    }
    m.end = m.first_end;
    return m;
  }

  // A selection phrase (or pointer phrase) and a clipboard destination, in either order.
  // Returns whether a destination was taken.
  bool selection_and_destination(Phrases selection, bool destination_taken) {
    bool selection_taken = false;
    // Two steps are enough for one selection and one destination. "here to the clipboard" takes
    // the selection first and the destination second; "to the clipboard here" takes them the other
    // way round. A step that finds neither ends the loop. When the caller passes destination_taken
    // as true, only a selection can still be added.
    for (int step = 0; step < 2; ++step) {
      if (!selection_taken) {
        if (auto e = longest_at(m_.end, selection)) {
          m_.end = *e;
          selection_taken = true;
          continue;
        }
      }
      if (!destination_taken) {
        if (auto e = clipboard_destination(t_, m_.end)) {
          m_.end = *e;
          destination_taken = true;
          continue;
        }
      }
      break;
    }
    return destination_taken;
  }

  // The blocks depend on their order, because a refers to m_.action and each block sees what
  // earlier ones changed. A region match followed by "in full screen to the clipboard" first
  // becomes "screen" with full_screen set, then "copy_image" with that flag kept. Each suffix
  // taken moves m_.end forward, and the next one is looked for from there.
  std::optional<CommandRejection> refine() {
    auto& a = m_.action;
    if (a == "region") m_.implicit_target = is_generic(m_.phrase);
    if (a == "screen") {
      m_.full_screen = true;
      std::size_t p = skip_white_space(t_, m_.end);
      // After "of" a known full-screen target is required, and the command then grows over it. Any
      // other object refuses the command, so the whole screen isn't captured when something else
      // was named. Without "of" the match stands as it is.
      if (auto of = match_phrase(t_.substr(p), "of")) {
        auto target = longest_at(p + *of, full_screen_targets());
        if (!target) return reject(2);
        m_.end = *target;
      }
    }
    // Only these three phrases can turn into a text copy, since they leave open what kind of thing
    // is copied. The test in the condition guarantees that the repeated lookup below has a value.
    if (a == "copy_image" && one_of(m_.phrase, {"copy it", "copy this", "copy that"}) &&
        longest_at(m_.end, {"as text"})) {
      a = "copy_text";
      m_.end = *longest_at(m_.end, {"as text"});
    } else if (a == "copy_image") {
      // "copy " followed by a full-screen target is a full-screen copy only if that is the entire
      // matched phrase.
      for (const auto& target : full_screen_targets())
        if (m_.phrase == "copy " + target) m_.full_screen = true;
      m_.implicit_target = !has_selection_object(m_.phrase);
    }
    if (a == "region" || a == "screen" || a == "copy_image") {
      if (auto e = longest_at(
              m_.end, {"as a screenshot", "as a screen shot", "as an image", "as a picture", "as a snapshot"})) {
        m_.end = *e;
        // Replaces the earlier answer: for a region the question is now whether the phrase names a
        // selection, no longer whether it is one of the generic phrases.
        m_.implicit_target = !has_selection_object(m_.phrase);
      }
      if (auto e = longest_at(m_.end, {"in full screen", "in fullscreen", "of the full screen", "of the whole screen",
                                       "of the entire screen"})) {
        m_.end = *e;
        // A clipboard copy stays a copy and only gains the full-screen flag; a region capture
        // becomes a screen capture.
        if (a != "copy_image") a = "screen";
        m_.implicit_target = false;
        m_.full_screen = true;
      }
    }
    bool destination_taken = false;
    // A region or screen capture sent to the clipboard is carried out as "copy_image". Remembering
    // the destination keeps the call below from taking a second one into the command.
    if (a == "region" || a == "screen") {
      if (auto e = clipboard_destination(t_, m_.end)) {
        if (a == "screen") m_.full_screen = true;
        a = "copy_image";
        m_.end = *e;
        destination_taken = true;
      }
    }
    if (a == "copy_image" || a == "copy_text")
      selection_and_destination({"from here", "from this area", "from the selected area", "from the selection",
                                 "in this area", "in the selection", "inside this rectangle", "here"},
                                destination_taken);
    // These suffixes have to be taken into the command here. check_after refuses a rest that
    // begins with "without", so leaving them behind would refuse a valid request.
    if (a == "region" || a == "copy_image") {
      if (auto e = longest_at(m_.end, {"without the surrounding screen", "without the rest of the screen",
                                       "without the surrounding area"})) {
        m_.end = *e;
        m_.implicit_target = false;
      }
    }
    // A destination turns a color pick into "copy_color"; a pointer phrase alone leaves the action
    // unchanged. The color formats are looked for after both, so "here as rgb" is refused just
    // like "as rgb".
    if (a == "color" || a == "copy_color") {
      if (selection_and_destination({"under the cursor", "under my cursor", "at the cursor", "at this point",
                                     "at this spot", "from here", "from this area", "right here", "here"},
                                    false))
        a = "copy_color";
      if (longest_at(m_.end, {"as rgb", "in rgb", "as hsl", "in hsl", "as rgba", "in rgba", "as cmyk", "in cmyk"}))
        return reject(3);
    }
    // Comes last because several blocks above set implicit_target again. A full-screen command
    // never leaves this method with it set.
    if (m_.full_screen) m_.implicit_target = false;
    return std::nullopt;
  }

  // Gives the table or custom phrase while the match is unchanged, and the transcript's own
  // wording once it has grown. For "take a screenshot please", with a match ending at 17, the
  // courtesy word moves the end to 24 and the result becomes the full spoken text.
  std::string current_phrase() const {
    if (m_.end > m_.first_end) return std::string(trim_white_space(t_.substr(start_, m_.end - start_)));
    return m_.phrase;
  }

  // Refuses commands whose following words show that something else was meant, or something the
  // action can't do. Later checks rely on m_.end as refine left it, and only the courtesy step
  // moves it again.
  std::optional<CommandRejection> check_after() {
    const auto& a = m_.action;
    auto rest = t_.substr(skip_white_space(t_, m_.end));
    // Taken before courtesy words can extend the command, so the phrase tests below see it without
    // a trailing "please".
    std::string phrase = current_phrase();
    // The next word matters only if it follows directly. After punctuation, the rest is read as
    // context and not as the object of the command.
    if ((a == "region" || a == "screen" || a == "window") && !rest.empty() &&
        !punctuation_boundary(decode_at(rest, 0).code)) {
      std::size_t n = 0;
      while (n < rest.size()) {
        auto ch = decode_at(rest, n);
        if (!is_word_char(ch.code)) break;
        n += ch.size;
      }
      std::string next = ascii_lower(rest.substr(0, n));
      // A determiner after a generic phrase suggests that a particular object was about to be
      // named. attributed_context can exempt the rest from this test.
      if (a == "region" && is_generic(phrase) && !attributed_context(rest) &&
          one_of(next, {"a", "my", "an", "the", "all", "two", "this", "that", "both", "each", "every", "multiple",
                        "scrolling", "everything"}))
        return reject(2);
      if (a == "screen" &&
          one_of(next, {"saver", "savers", "window", "settings", "recording", "wallpaper", "resolution", "brightness"}))
        return reject(2);
      bool object_word = false;
      // A prefix test, so plurals such as "windows" or "colors" count too.
      for (std::string_view prefix :
           {"caller", "collar",    "color",      "colour",  "text",  "screen", "of",    "window",  "page",
            "image",  "picture",   "file",       "folder",  "link",  "video",  "audio", "webpage", "photo",
            "icon",   "scrolling", "eyedropper", "monitor", "whole", "entire", "full"})
        object_word = object_word || next.starts_with(prefix);
      // Both halves are needed. A phrase ending in "this" followed by "window" leaves the object
      // unclear, while the same word after a phrase with another ending is accepted as context.
      if (object_word && one_of(last_word(phrase), {"this", "that", "it", "screenshot"})) return reject(2);
    }
    if (a == "screen" &&
        begins_with_any(rest, {"including all", "including my other", "including the other", "across all", "on all",
                               "from all", "including both", "across both", "on both", "and both"}))
      return reject(3);
    // A window capture has no clipboard form: refine turns only "region" and "screen" into a copy,
    // so a destination still stands behind the command here and refuses it.
    if (a == "window" &&
        (longest_match(rest, clipboard_destinations()) ||
         begins_with_any(rest, {"under", "in", "on", "of", "named", "called", "recording", "as a video", "as video"})))
      return reject(3);
    if ((a == "record_screen" || a == "record_window" || a == "record_area") &&
        begins_with_any(rest,
                        {"the", "this", "my", "all", "both", "every", "active", "frontmost", "current", "with audio",
                         "with microphone", "with the microphone", "without", "including", "for ten", "for five"}))
      return reject(3);
    // Unlike the lists above, this one applies to every action, including those that came from
    // custom phrases.
    if (begins_with_any(rest, {"scrolling",          "full page",        "whole page",       "entire page",
                               "full webpage",       "of the scrolling", "of the full page", "of the whole page",
                               "of the entire page", "in full page",     "as a scrolling",   "except",
                               "excluding",          "without",          "including all",    "including both",
                               "across all",         "across both",      "on all",           "on both",
                               "from all",           "on every",         "all monitors",     "all screens",
                               "all displays",       "to a file",        "as a pdf",         "as pdf",
                               "as a video",         "as video"}))
      return reject(3);
    // Courtesy words belong to the command when nothing but punctuation follows them.
    std::size_t p = skip_boundary(t_, m_.end);
    // In "take a screenshot please" the courtesy word joins the command and the context stays
    // empty. In "take a screenshot please fix the header" more words follow, so "please" remains
    // part of the context.
    if (auto c = longest_match(t_.substr(p), Phrases{"please", "for me", "for me please", "please for me"})) {
      std::size_t after = p + *c;
      std::size_t q = skip_white_space(t_, after);
      if (q == t_.size() || punctuation_boundary(decode_at(t_, q).code)) m_.end = after;
    }
    std::string_view tail = t_.substr(m_.end);
    // For a longer bookmark phrase only the description is examined by tail_rejection, if one is
    // found. The custom-phrase check below still gets the complete tail.
    if (a == "bookmark" && !m_.builtin_bare_bookmark)
      if (auto description = bookmark_description(tail)) tail = *description;
    if (int kind = tail_rejection(tail); kind != no_rejection) return reject(kind);
    if (auto refused = reject_custom_tail(t_.substr(m_.end), normalized_)) return refused;
    return std::nullopt;
  }

  ParsedCommand result() const {
    ParsedCommand c;
    c.action = m_.action;
    c.phrase = current_phrase();
    // An offset into the whole transcript, past the separators behind the command. assess_command
    // looks at the character before it to choose the score.
    c.context_start = skip_boundary(t_, m_.end);
    c.context = std::string(trim_white_space_end(t_.substr(c.context_start)));
    c.implicit_target = m_.implicit_target;
    c.full_screen = m_.full_screen;
    return c;
  }

  // Reads "find …", "show …" and similar requests as a library search, or as opening a place when
  // the query names one. pos moves forward over filler at the front and query shrinks only at its
  // end, so query always starts at pos in t_.
  ClassifierResult search_rule(std::string_view text) const {
    static constexpr std::array<std::string_view, 15> verbs = {
        "search for", "search",  "find me",  "find",   "look up",   "look for",        "locate",          "show me",
        "show",       "where's", "where is", "wheres", "where are", "where did i put", "where did i save"};
    // The longest verb wins, so "search for cats" gives "cats" and not "for cats".
    std::optional<std::size_t> verb_end;
    std::string_view verb;
    for (auto v : verbs) {
      auto e = match_phrase(text, v);
      if (e && (!verb_end || *e >= *verb_end)) verb_end = e, verb = v;
    }
    if (!verb_end) return nothing_matched(text);
    bool showing = verb.starts_with("show") || verb.starts_with("where");
    std::size_t pos = skip_boundary(t_, start_ + *verb_end);
    bool library_addressed = false;
    // Lead-ins can follow one another, so the table is tried again from the new position after
    // each one removed. An entry marked stands_alone is taken only when nothing follows it.
    // Entries ending in "for" are dropped without counting as a mention of the library.
    for (bool stripped = true; stripped;) {
      stripped = false;
      for (const auto& word : library_words()) {
        auto e = match_phrase(t_.substr(pos), word.lead_in);
        if (!e) continue;
        std::size_t after = skip_boundary(t_, pos + *e);
        if (word.stands_alone && after != t_.size()) continue;
        pos = after;
        stripped = true;
        if (!word.lead_in.ends_with("for")) library_addressed = true;
        break;
      }
    }
    for (bool stripped = true; stripped;) {
      stripped = false;
      for (auto article : {"the", "a", "an", "my"}) {
        auto e = match_phrase(t_.substr(pos), article);
        if (!e) continue;
        std::size_t after = skip_boundary(t_, pos + *e);
        // An article that is the last thing left is kept, so stripping never empties the query.
        if (after < t_.size()) pos = after, stripped = true;
        break;
      }
    }
    std::string_view query = t_.substr(pos);
    for (std::size_t i = 0; i < query.size(); ++i) {
      char c = query[i];
      // A dot ends the query only before white space or at the end. In "report.pdf. Thanks" the
      // dot at index 6 stays and the one at index 10 cuts, which leaves "report.pdf".
      bool dot_cut = c == '.' && (i + 1 == query.size() || is_white_space(decode_at(query, i + 1).code));
      if (c == '\n' || c == '!' || c == '?' || dot_cut) {
        query = query.substr(0, i);
        break;
      }
    }
    query = trim_boundary_end(query);
    // Each suffix is tried once, in this order. "cats in my library please" loses "please" first
    // and then "in my library"; with the two swapped, "please" would stay in the query.
    for (std::string_view suffix : {"please", "for me", "in my library", "in the library", "in quorbit"}) {
      if (query.size() < suffix.size()) continue;
      std::size_t at = query.size() - suffix.size();
      if (!equals_ascii_case_insensitive(query.substr(at), suffix)) continue;
      // Keeps "displease" whole, although it ends in "please".
      if (at > 0 && previous_is_word_char(query, at)) continue;  // must begin at a word boundary
      query = trim_boundary_end(query.substr(0, at));
    }
    auto words = split_white_space(query);
    if (!words.empty()) {
      std::string first = ascii_lower(trim_boundary_end(words.front()));
      // A query starting with a question word or pronoun names nothing to search for.
      if (one_of(first, {"how", "why", "who", "it", "what's", "these", "those", "which", "where", "this", "that",
                         "here", "what", "when"}))
        return nothing_matched(text);
    }
    std::string lower = ascii_lower(query);
    // place is a view into lower and is used only to recognise names. query keeps its spelling for
    // the search context.
    std::string_view place = lower;
    while (place.starts_with("the ")) place.remove_prefix(4);
    while (place.starts_with("my ")) place.remove_prefix(3);
    std::optional<std::string> open;
    if (place == "editor") open = "open_editor";
    if (place == "settings" || place == "preferences") open = "open_settings";
    if (one_of(place, {"library", "captures", "screenshots", "quorbit library"})) open = "open_library";
    // Only the "show" and "where" verbs are stopped here, as they may mean the thing itself on the
    // screen. "show the dock" is not matched, while "find dock" goes on as a search for "dock".
    if (showing && !open && one_of(place, {"screen",
                                           "window",
                                           "windows",
                                           "all windows",
                                           "desktop",
                                           "display",
                                           "monitor",
                                           "menu bar",
                                           "dock",
                                           "menu",
                                           "text",
                                           "color",
                                           "colour",
                                           "hex",
                                           "hex code",
                                           "color code",
                                           "colour code",
                                           "hidden files",
                                           "notifications",
                                           "control center",
                                           "notification center"}))
      return nothing_matched(text);
    // "show me" alone says nothing about the library and is refused, whereas a bare "search" goes
    // on and opens it.
    if (showing && query.empty() && !library_addressed) return nothing_matched(text);
    // Counted after the suffixes are gone; exactly 32 words are still accepted.
    if (words.size() > 32) return reject(3);
    std::size_t query_end = pos + query.size();
    // Whatever was cut off the query, such as a second sentence, is still examined here and can
    // refuse the command.
    if (int kind = tail_rejection(t_.substr(query_end)); kind != no_rejection) return reject(kind);
    ParsedCommand c;
    c.phrase = std::string(trim_boundary_end(t_.substr(start_, query_end - start_)));
    if (open) {
      c.action = *open;
      c.context_start = query_end;
    } else if (query.empty()) {
      c.action = "open_library";
      c.context_start = query_end;
    } else {
      // Here the phrase covers both verb and query, and the context repeats the query alone.
      c.action = "search_library";
      c.context = std::string(query);
      c.context_start = pos;
    }
    return c;
  }

  // Walks from the start because a character can take several bytes, so the byte before at may not
  // begin one. at has to be greater than 0; the caller tests that first.
  static bool previous_is_word_char(std::string_view text, std::size_t at) {
    std::size_t i = 0, prev = 0;
    while (i < at) {
      prev = i;
      i += decode_at(text, i).size;
    }
    return is_word_char(decode_at(text, prev).code);
  }

  // Text that starts like a copy or read request is refused with a different kind than other
  // unmatched text. It must be given from the command start, not from behind a search verb.
  static ClassifierResult nothing_matched(std::string_view text) {
    if (begins_with_any(text, {"copy this", "copy it", "copy that", "read"})) return reject(2);
    return reject(3);
  }

  std::string_view t_;
  const std::vector<std::string>& normalized_;
  const std::vector<VoiceCommandPhrase>& custom_;
  std::size_t start_ = 0;
  // Meaningful only after run has stored a match in it; search_rule doesn't use it.
  Match m_;
};

}  // namespace

ClassifierResult classify_with_custom(std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom) {
  // The classifier keeps a reference to this vector, so it has to live until run returns. The
  // answer holds its own strings.
  auto normalized = validate_custom_phrases(custom);
  if (!normalized) return CommandRejection{normalized.error(), RejectionKind::not_recognized};
  return Classifier(transcript, *normalized, custom).run();
}

ClassifierResult classify_validated(std::string_view transcript, const std::vector<VoiceCommandPhrase>& custom,
                                    const std::vector<std::string>& normalized) {
  // Nothing is checked here. normalized must have the length and order of custom, or a match would
  // take the action of another phrase.
  return Classifier(transcript, normalized, custom).run();
}

}  // namespace quorbit::core::voice_commands
