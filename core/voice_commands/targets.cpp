// Targets and destinations of voice commands; see targets.h.
#include "core/voice_commands/targets.h"

#include <array>

#include "core/voice_commands/text.h"
#include "core/voice_commands/wording.h"

namespace quorbit::core::voice_commands {
namespace {

// A spoken verb and the control name it is reported under; several verbs may share one name.
struct Control {
  std::string_view verb;
  std::string_view name;
};
// Six verbs fold into three names: "continue" is reported as "resume", and both "end" and "finish"
// as "stop".
constexpr std::array<Control, 6> controls = {{{"pause", "pause"},
                                              {"resume", "resume"},
                                              {"continue", "resume"},
                                              {"stop", "stop"},
                                              {"end", "stop"},
                                              {"finish", "stop"}}};
// Each non-empty entry starts with a space because it is appended directly to the verb. The empty
// entry covers a bare "pause".
constexpr std::array<std::string_view, 8> control_objects = {
    "",       " recording", " the recording",   " this recording",
    " video", " the video", " video recording", " the video recording"};

}  // namespace

// Tries up to 48 verb and object pairs. A match that leaves words behind only moves on to the next
// pair: in "please end the video." plain "end" leaves "the video", then "end the video" leaves
// just the full stop and gives "stop".
std::optional<std::string> recording_control(std::string_view transcript) {
  auto text = transcript.substr(command_start(transcript));
  for (const auto& control : controls) {
    for (auto object : control_objects) {
      std::string phrase = std::string(control.verb) + std::string(object);
      auto end = match_phrase(text, phrase);
      if (!end) continue;
      auto rest = trim_boundary(text.substr(*end));
      // Nothing but a closing "please" may remain, so "stop the music" is no control.
      if (rest.empty() || equals_ascii_case_insensitive(rest, "please")) return std::string(control.name);
    }
  }
  return std::nullopt;
}

// Each of the four nouns gives 28 phrases: 4 plain or "current" forms, 3 times 7 with a
// determiner, and 3 with a bare size word. Adding "fullscreen" makes 4 * 28 + 1 = 113.
const std::vector<std::string>& full_screen_targets() {
  static const std::vector<std::string> targets = [] {
    std::vector<std::string> out;
    for (std::string n : {"screen", "display", "desktop", "monitor"}) {
      out.push_back(n);
      out.push_back("the current " + n);
      out.push_back("my current " + n);
      out.push_back("current " + n);
      for (std::string d : {"the ", "my ", "this "}) {
        out.push_back(d + n);
        out.push_back("all of " + d + n);
        out.push_back("everything on " + d + n);
        out.push_back("everything visible on " + d + n);
        for (std::string q : {"whole", "entire", "full"}) out.push_back(d + q + " " + n);
      }
      for (std::string q : {"whole", "entire", "full"}) out.push_back(q + " " + n);
    }
    out.push_back("fullscreen");
    return out;
  }();
  return targets;
}

// Words are compared whole and case-sensitively, so neither "areas" nor "Area" counts.
bool has_selection_object(std::string_view phrase) {
  static constexpr std::array<std::string_view, 14> words = {
      "area",    "part",    "lasso",    "region",   "circled",   "lassoed",   "portion",
      "section", "cropped", "selected", "outlined", "selection", "rectangle", "highlighted"};
  for (auto w : split_white_space(phrase))
    for (auto s : words)
      if (w == s) return true;
  return false;
}

const std::vector<std::string>& clipboard_destinations() {
  static const std::vector<std::string> list = {
      "to the clipboard",   "to my clipboard",    "to clipboard",     "on the clipboard",  "on my clipboard",
      "onto the clipboard", "into the clipboard", "for my clipboard", "for the clipboard", "for clipboard",
      "into my clipboard",  "onto my clipboard",  "in my clipboard",  "in the clipboard",  "to your clipboard",
      "on your clipboard",  "to the clip board",  "to my clip board", "to clip board"};
  return list;
}

// Matching runs on the text from pos onwards, and pos is added back so that the result is an
// offset into the whole transcript. For "x , to the clip board" and offset 1, pos becomes 4 and
// the result is 4 + 17 = 21.
std::optional<std::size_t> clipboard_destination(std::string_view transcript, std::size_t offset) {
  std::size_t pos = skip_white_space(transcript, offset);
  if (pos < transcript.size() && transcript[pos] == ',') pos = skip_white_space(transcript, pos + 1);
  auto end = longest_match(transcript.substr(pos), clipboard_destinations());
  if (!end) return std::nullopt;
  return pos + *end;
}

// The result is a view into text, so it stays valid only as long as the caller's characters do.
std::optional<std::string_view> bookmark_description(std::string_view text) {
  auto t = text.substr(skip_boundary(text, 0));
  std::optional<std::size_t> end;
  for (auto lead : {"is just", "is about", "is for"}) {
    end = match_phrase(t, lead);
    if (end) break;
  }
  if (!end) return std::nullopt;
  auto rest = t.substr(skip_boundary(t, *end));
  if (rest.empty()) return std::nullopt;
  // These openings talk about the wording rather than the page: " is just an example" gives
  // nothing, while " is about cats" gives "cats".
  if (begins_with_any(rest, {"an example", "a test", "a phrase", "a command", "the command", "an instruction",
                             "a quote", "a quotation", "something i", "what i"}))
    return std::nullopt;
  return rest;
}

}  // namespace quorbit::core::voice_commands
