// The built-in phrase table and the library-words table; see phrases.h.
//
// Each family below is a pattern of word lists: every combination of one item from each
// list, joined with single spaces, where an empty item ("") adds nothing. The word lists
// and patterns are the whole definition of the tables; the counts in the comments are the
// rows a family generates before duplicates are removed.
#include "core/voice_commands/phrases.h"

#include <algorithm>
#include <array>
#include <initializer_list>
#include <mutex>

#include "core/voice_commands/targets.h"
#include "core/voice_commands/wording.h"

namespace quorbit::core::voice_commands {
namespace {

using List = std::vector<std::string>;

// Every combination of the lists, joined with one space; empty items add nothing.
List combine(std::initializer_list<List> lists) {
  // The single empty string is the seed: the first list joins onto it and becomes the first set of
  // rows. Starting from no rows would leave every pattern empty, just as an empty list among the
  // arguments does.
  List out = {""};
  for (const auto& list : lists) {
    List next;
    next.reserve(out.size() * list.size());
    for (const auto& head : out) {
      for (const auto& item : list) {
        // An empty item hands the head on unchanged, so no double or trailing space appears.
        // {"open"}, {"", "the"}, {"library"} gives "open library" and "open the library". A
        // pattern needs at least one list without an empty item, or it also yields an empty
        // phrase, which the first-letter index cannot place.
        if (item.empty())
          next.push_back(head);
        else if (head.empty())
          next.push_back(item);
        else
          next.push_back(head + " " + item);
      }
    }
    // The rows built so far become the heads for the next list, so the last list varies fastest
    // and the row count is the product of the list sizes.
    out = std::move(next);
  }
  return out;
}

// Makes a fixed word usable as a column of combine; it leaves the number of rows unchanged.
List one(std::string word) { return List{std::move(word)}; }

// Orders rows by one string member, chosen by the caller, so the phrase table and the
// library-words table share the same order. Equal texts end up side by side, which the std::unique
// calls after it rely on.
template <class Row>
void sort_rows(std::vector<Row>& rows, std::string Row::*text) {
  // The stable sort keeps rows with equal text in the order they were generated, so the order of
  // the family calls decides between them.
  std::stable_sort(rows.begin(), rows.end(), [text](const Row& a, const Row& b) {
    const auto& x = a.*text;
    const auto& y = b.*text;
    // Longer text comes first, counted in bytes, and equal lengths fall back to byte order. A scan
    // from the front therefore meets "open the library" (16) before "open library" (12), and a
    // phrase before any shorter one that it starts with.
    if (x.size() != y.size()) return x.size() > y.size();
    return x < y;
  });
}

// Collects the rows of all families in call order. Families may overlap freely: add does not look
// for repeats, since tables() removes them once everything is sorted.
struct Builder {
  std::vector<PhraseRow> rows;
  void add(const List& phrases, std::string_view action) {
    for (const auto& p : phrases) rows.push_back(PhraseRow{p, action});
  }
};

// DEST, TARGET, CAPVERB and COLORWORD, shared by several families.
const List& dest() {
  // Built on the first call and kept for the life of the program, so the list does not depend on
  // the order in which source files initialise their globals. By the counts below it holds 19
  // destinations.
  static const List list = clipboard_destinations();
  return list;
}
const List& target() {
  // Built on first use like dest(). The counts below put it at 113 targets, so adding one target
  // adds 28 rows to the capture family and one to the copy family.
  static const List list = full_screen_targets();
  return list;
}
// Verbs that take an object directly after them, which is why the longer ones end in "of". Unlike
// dest() and target(), this list is filled during static initialisation, so the phrase tables must
// not be requested from another file's global initialiser.
const List capverb = {"capture",
                      "screenshot",
                      "screen shot",
                      "save",
                      "grab",
                      "clip",
                      "snip",
                      "snap",
                      "keep",
                      "preserve",
                      "take a screenshot of",
                      "take a screen shot of",
                      "take screenshot of",
                      "take screen shot of",
                      "take a picture of",
                      "snap a picture of",
                      "take a shot of",
                      "make a screen grab of",
                      "keep an image of",
                      "save a cropped screenshot of",
                      "snapshot",
                      "get a screenshot of",
                      "get me a screenshot of",
                      "grab a screenshot of",
                      "take a snapshot of",
                      "take snapshot of",
                      "take a screen capture of",
                      "take screen capture of"};

// Joins by plain concatenation instead of combine, so each determiner carries its own trailing
// space. 15 nouns times 6 determiners is 90, less the 2 skipped pairs, plus the 4 fixed phrases:
// 92 rows.
List colorword() {
  List out;
  for (std::string noun : {"color", "colour", "caller", "collar", "shade", "hex", "hex code", "color code",
                           "colour code", "color value", "colour value", "hexadecimal color", "hexadecimal colour",
                           "eyedropper color value", "eyedropper colour value"}) {
    for (std::string det : {"this ", "that ", "the ", "the selected ", "the highlighted ", ""}) {
      // "caller" and "collar" sound like "color" but are ordinary words, so they count only after
      // a determiner: "copy the caller" is a color command, while "copy caller" gets no row.
      if (det.empty() && (noun == "caller" || noun == "collar")) continue;
      out.push_back(det + noun);
    }
  }
  // These already carry their own article where they need one, so they stay out of the determiner
  // loop; inside it they would produce forms such as "the a desk caller".
  for (std::string p : {"desk caller", "a desk caller", "disc collar", "a disc collar"}) out.push_back(p);
  return out;
}

// CDET · CWORD without the bare "caller" and "collar" (26 pairs).
List determined_color_words() {
  List out;
  for (std::string det : {"", "this", "that", "the", "a", "the selected", "the highlighted"})
    for (std::string word : {"color", "colour", "caller", "collar"}) {
      // Keeps the same exclusion as colorword(). The two lists feed overlapping patterns, so
      // relaxing it in only one of them would let the bare words in through that one.
      if (det.empty() && (word == "caller" || word == "collar")) continue;
      out.push_back(det.empty() ? word : det + " " + word);
    }
  return out;
}

// Bookmark phrases either name the bookmark or name a page, link or tab. Plain "save this" is
// absent here because screenshot_families gives it to "region"; "save this page" belongs to this
// family.
void bookmark_families(Builder& b) {
  const List page = {"this", "this page", "this tab", "this link", "this website", "the current page"};
  b.add(combine({{"bookmark", "book mark"},
                 {"this", "that", "this page", "the page", "this tab", "this link", "this website", "the current page",
                  "the current tab"},
                 {"", "for later"}}),
        "bookmark");  // 36
  b.add(
      combine(
          {one("save"), page, {"as a bookmark", "to bookmark", "to bookmarks", "to my bookmarks", "to the bookmarks"}}),
      "bookmark");  // 30
  b.add(combine({one("add"), page, one("to"), {"bookmark", "bookmarks", "my bookmarks", "the bookmarks"}}),
        "bookmark");  // 24
  // Short forms that fit none of the patterns above, including commands with no object at all.
  b.add({"bookmark", "book mark", "add to bookmark", "add to bookmarks", "add a bookmark", "save to bookmark",
         "save to bookmarks", "save as a bookmark", "save this bookmark", "save this page", "save this link",
         "save this tab", "save this page for later", "save this link for later"},
        "bookmark");  // 14
}

// Each target gets 2 verbs times 3 determiners, 6 rows, such as "open settings" and "show my
// settings". The extra "show a library" is listed whole so that "a" is not accepted for the editor
// and the settings too.
void open_families(Builder& b) {
  const List verb = {"open", "show"};
  const List det = {"", "the", "my"};
  b.add(combine({verb, det, one("library")}), "open_library");
  b.add(combine({verb, det, one("editor")}), "open_editor");
  b.add(combine({verb, det, one("settings")}), "open_settings");
  b.add({"show a library"}, "open_library");
}

// What makes a phrase a text command is mostly its object: "grab this text" is copy_text, while
// "grab this area" is a region capture. Where the object is only an area, the verb has to say it,
// as "ocr" and "transcribe" do.
void text_families(Builder& b) {
  const List textverb = {"copy", "extract", "grab", "get", "pull", "pull out"};
  const List text33 = {"text",
                       "this text",
                       "that text",
                       "the text",
                       "these words",
                       "those words",
                       "the words",
                       "these letters",
                       "the letters",
                       "this wording",
                       "the wording",
                       "this writing",
                       "the writing",
                       "the selected text",
                       "the highlighted text",
                       "the selected words",
                       "the highlighted words",
                       "the words I circled",
                       "the text I circled",
                       "the text inside this rectangle",
                       "selected text",
                       "highlighted text",
                       "this paragraph",
                       "that paragraph",
                       "the paragraph",
                       "this sentence",
                       "this url",
                       "this email address",
                       "the email address",
                       "this number",
                       "these numbers",
                       "this code",
                       "this address"};
  const List text6 = {"this text", "that text", "the text", "these words", "the words", "this writing"};
  const List putverb = {"put", "place", "send", "add", "stick", "throw"};
  const List putplace = {"put", "place"};
  b.add(combine({textverb,
                 {"text", "this text", "the text", "that text", "these words", "the words", "this writing",
                  "the selected text", "the highlighted text", "the selected words"},
                 {"", "here", "from here", "from this area", "from the selected area", "in this area",
                  "in the selection", "to the clipboard"}}),
        "copy_text");  // 480
  // The four added verbs join only the plain objects, not the place endings of the first pattern:
  // "transcribe this text" has a row, "transcribe this text from here" does not.
  List textverb10 = textverb;
  for (std::string v : {"save", "transcribe", "recognize", "recognise"}) textverb10.push_back(v);
  b.add(combine({textverb10, text33}), "copy_text");       // 330
  b.add(combine({one("clipboard"), text6}), "copy_text");  // 6
  b.add(combine({putverb, text6, dest()}), "copy_text");   // 684
  b.add(combine({{"ocr", "transcribe"},
                 {"this", "this area", "this region", "this selection", "the selected area", "the selection",
                  "the circled area", "the highlighted area", "this text", "the text"}}),
        "copy_text");                                       // 20
  // All six objects of text6 are also in text33, so for "put" and "place" this repeats 2 x 6 x 19
  // = 228 rows of the earlier putverb pattern. The action is the same, so the repeats merge in
  // tables().
  b.add(combine({putplace, text33, dest()}), "copy_text");  // 1,254
}

// The verb selects the action: "copy" and the put or place forms with a clipboard destination give
// copy_color, and the other verbs and the questions give color. The patterns overlap, so a phrase
// must get the same action in each: "copy this color" comes from both pair and words, and merges
// only because both say copy_color.
void color_families(Builder& b) {
  const List pair = determined_color_words();
  const List ctail = {"", "here", "right here", "at this point", "at this spot", "under the cursor"};
  const List words = colorword();
  b.add(combine({one("copy"), pair, ctail}), "copy_color");
  b.add(combine({{"grab", "pick", "pick up", "save", "get", "sample", "identify"}, pair, ctail}),
        "color");                                                              // 1,248 with the line above
  b.add(combine({one("copy"), pair, one("to the clipboard")}), "copy_color");  // 26
  b.add(combine({one("copy"), words}), "copy_color");                          // 92
  b.add(combine({{"grab", "pick", "pick up", "save", "get", "sample", "identify", "read", "show", "show me", "tell me",
                  "give me"},
                 words}),
        "color");                                                   // 1,104
  b.add(combine({{"put", "place"}, words, dest()}), "copy_color");  // 3,496
  b.add({"grab the scholar",          "what color is this",        "what colour is this",
         "what color is that",        "what colour is that",       "what is this color",
         "what is this colour",       "what is that color",        "what is that colour",
         "what is the color code",    "what is the colour code",   "what is the hex code",
         "what's this color",         "what's this colour",        "what's the color code",
         "what's the hex code",       "what's the color of this",  "what's the colour of this",
         "what is the color of this", "what is the colour of this"},
        "color");  // 20
}

// The object picks one of three actions: 6 verbs times 8 screen, 4 window and 16 area objects give
// 48 + 24 + 96 = 168 rows.
void recording_families(Builder& b) {
  const List verb = {"record",           "start recording", "capture a video of",
                     "capture video of", "take a video of", "make a recording of"};
  b.add(combine({verb,
                 {"screen", "this screen", "my screen", "the screen", "this display", "the whole screen", "full screen",
                  "the full screen"}}),
        "record_screen");
  b.add(combine({verb, {"this window", "the window", "the window under my pointer", "the window under the cursor"}}),
        "record_window");
  b.add(combine(
            {verb,
             {"this area", "this selection", "the selected area", "the selection", "this region", "the selected region",
              "this section", "that section", "the section", "the selected section", "this section of the screen",
              "this part", "the selected part", "this part of the screen", "this portion", "the selected portion"}}),
        "record_area");  // 168 for the three
  // With no object named, a recording means the whole screen. "start recording" is also a verb
  // above, but "start recording this window" is longer and so sorts ahead of it.
  b.add({"start a screen recording", "record a video", "start recording", "capture video", "record video"},
        "record_screen");
}

// Here "copy" or a clipboard destination marks the command, since the objects alone are shared
// with the screenshot families: "save it" is a region capture, and "save it" followed by a
// destination is copy_image.
void copy_image_families(Builder& b) {
  const List it = {"this", "that", "it", "this one", "that one"};
  const List idet = {"", "this", "that", "the", "a"};
  const List imagenoun = {"image",
                          "photo",
                          "picture",
                          "icon",
                          "screenshot",
                          "screen shot",
                          "snapshot",
                          "screen capture",
                          "selection",
                          "selected area",
                          "highlighted area",
                          "selected image",
                          "selected photo",
                          "circled area",
                          "area",
                          "region",
                          "part",
                          "section",
                          "bit"};
  b.add(combine({one("clipboard"), it}), "copy_image");                                                   // 5
  b.add(combine({{"put", "place", "send", "add", "save", "stick", "throw"}, it, dest()}), "copy_image");  // 665
  b.add(combine({one("copy"), dest()}), "copy_image");                                                    // 19
  // Articles are not matched to nouns, so rows such as "copy an picture of this" are generated
  // too. They cost only table space.
  b.add(combine({one("copy"),
                 {"a", "an", "the"},
                 {"screenshot", "screen shot", "snapshot", "picture", "image", "photo"},
                 one("of"),
                 {"this", "that", "it", "here"}}),
        "copy_image");                                                                           // 72
  b.add({"copy this", "copy that", "copy it", "copy this one", "copy that one"}, "copy_image");  // 5
  b.add(combine({one("copy"), idet, imagenoun}), "copy_image");                                  // 95
  b.add(combine({{"put", "place"}, idet, imagenoun, dest()}), "copy_image");                     // 3,610
  // "copy" is not in capverb, so a full-screen target after it yields copy_image, while the same
  // target after a capture verb yields "screen".
  b.add(combine({one("copy"), target()}), "copy_image");                                         // 113
}

// Sorts capture commands into region, screen and window by their object. A screenshot phrase
// without an object falls to "region", and a word such as "full" or "entire" turns it into
// "screen".
void screenshot_families(Builder& b) {
  const List regionobj = {"this",
                          "that",
                          "it",
                          "this area",
                          "this region",
                          "this image",
                          "this part",
                          "this section",
                          "that area",
                          "that image",
                          "the selected area",
                          "the highlighted area",
                          "the selected region",
                          "the selection",
                          "the highlighted section",
                          "this selection",
                          "the selected portion",
                          "the highlighted region",
                          "this rectangle",
                          "this part of the screen",
                          "that part of the screen",
                          "this section of the screen",
                          "the area I circled",
                          "the area I outlined",
                          "the circled area",
                          "the outlined area",
                          "the area I selected",
                          "the circled region",
                          "the highlighted portion",
                          "the part I circled",
                          "the part I selected",
                          "my selection",
                          "the piece I marked",
                          "what I circled",
                          "the highlighted bit",
                          "the contents of this box",
                          "what is inside my outline",
                          "the lassoed section",
                          "the area I traced",
                          "the card I outlined",
                          "the boxed area",
                          "this marked zone",
                          "only the area inside this outline",
                          "the rectangle I drew",
                          "just the section under my lasso"};
  b.add(combine({capverb, regionobj}), "region");  // 1,260
  b.add(combine({capverb, target()}), "screen");   // 3,164
  b.add({"screenshot",
         "screen shot",
         "take a screenshot",
         "take a screen shot",
         "take the screenshot",
         "take the screen shot",
         "take screenshot",
         "take screen shot",
         "take a snapshot",
         "take the snapshot",
         "take snapshot",
         "take a screen capture",
         "take the screen capture",
         "take screen capture",
         "grab a screenshot",
         "get a screenshot",
         "get me a screenshot",
         "take a picture",
         "save a screenshot",
         "capture a screenshot"},
        "region");  // 20
  List winverb;
  for (const auto& v : capverb)
    if (v != "save a cropped screenshot of") winverb.push_back(v);
  b.add(combine({winverb,
                 {"this window", "that window", "the window", "a window", "the whole window", "the entire window"}}),
        "window");  // 162
  b.add(combine({winverb,
                 {"this window", "the window"},
                 one("under"),
                 {"the pointer", "my pointer", "the cursor", "my cursor"}}),
        "window");  // 216
  // One of these words is what separates the two actions: "take a screenshot" is "region", "take a
  // full screenshot" is "screen".
  const List qualifier = {"full", "whole", "entire", "full screen", "whole screen", "entire screen", "fullscreen"};
  const List shot = {"screenshot", "screen shot", "snapshot", "screen capture"};
  b.add(combine({{"", "a", "an"}, qualifier, shot}), "screen");  // 84
  b.add(combine(
            {{"take", "grab", "capture", "save", "get", "get me", "take me"}, {"", "a", "an", "the"}, qualifier, shot}),
        "screen");  // 784
  // Targets that open with one of these words are clear enough to work without a verb; the others
  // need one from capverb. A change to full_screen_targets() can therefore change this count as
  // well.
  List bare;
  for (const auto& t : target())
    if (begins_with_any(t, {"full", "whole", "entire", "fullscreen"})) bare.push_back(t);
  b.add(bare, "screen");  // 13
}

struct Tables {
  std::vector<PhraseRow> phrases;
  // The row count before duplicates go, so it can exceed phrases.size().
  std::size_t generated = 0;
};

// Builds everything once, on the first call, and concurrent first callers wait for that one build.
// Nothing changes the table afterwards, which is what lets builtin_rows_starting_with keep
// pointers into it.
const Tables& tables() {
  static const Tables built = [] {
    Builder b;
    bookmark_families(b);
    open_families(b);
    text_families(b);
    color_families(b);
    recording_families(b);
    copy_image_families(b);
    screenshot_families(b);
    Tables t;
    // Must be read before the erase below. The family counts add up to 19,343 rows.
    t.generated = b.rows.size();
    // Has to come before std::unique, which compares neighbours only.
    sort_rows(b.rows, &PhraseRow::phrase);
    // A row is a duplicate only if text and action both match. One phrase given two different
    // actions would keep both rows, in family order.
    auto last = std::unique(b.rows.begin(), b.rows.end(), [](const PhraseRow& x, const PhraseRow& y) {
      return x.phrase == y.phrase && x.action == y.action;
    });
    // std::unique only moves the kept rows forward; this cuts off the leftover tail.
    b.rows.erase(last, b.rows.end());
    t.phrases = std::move(b.rows);
    return t;
  }();
  return built;
}

}  // namespace

// The reference stays valid for the rest of the program, and the rows are longest first.
const std::vector<PhraseRow>& builtin_phrases() { return tables().phrases; }

std::size_t generated_phrase_count() { return tables().generated; }

// Narrows a lookup to the phrases that share a first letter. Each bucket is filled by walking the
// sorted table, so it keeps the longest-first order.
const std::vector<const PhraseRow*>& builtin_rows_starting_with(char32_t first) {
  static const std::array<std::vector<const PhraseRow*>, 26> index = [] {
    std::array<std::vector<const PhraseRow*>, 26> out;
    for (const auto& row : builtin_phrases()) out[static_cast<std::size_t>(row.phrase[0] - 'a')].push_back(&row);
    return out;
  }();
  static const std::vector<const PhraseRow*> empty;
  // Folds ASCII capitals only: 'Q' becomes 'q' and selects bucket 16. Digits, punctuation and
  // accented letters fall through to the shared empty list, so the caller gets a usable reference
  // for any character.
  if (first >= 'A' && first <= 'Z') first = first - 'A' + 'a';
  if (first < 'a' || first > 'z') return empty;
  return index[static_cast<std::size_t>(first - 'a')];
}

// Builds the lead-ins of library searches once, in the same longest-first order as the phrases, so
// "my screenshots for" is met before "my screenshots". stands_alone is true only for a bare item
// word.
const std::vector<LibraryWord>& library_words() {
  static const std::vector<LibraryWord> words = [] {
    std::vector<LibraryWord> rows;
    for (const auto& p : combine({{"", "in", "through"},
                                  {"my library", "the library", "library", "my captures", "my screenshots", "quorbit"},
                                  one("for")}))
      rows.push_back({p, false});  // 18
    rows.push_back({"for", false});
    const List itemdet = {"",    "my",     "the",     "a",         "an",   "that",      "those", "any",
                          "all", "all my", "all the", "all of my", "some", "one of my", "every"};
    const List item = {"screenshot", "screenshots", "screen shot", "screen shots", "capture",   "captures", "snip",
                       "snips",      "snap",        "snaps",       "snapshot",     "snapshots", "image",    "images",
                       "picture",    "pictures",    "photo",       "photos",       "shot",      "shots",    "clip",
                       "clips",      "recording",   "recordings",  "video",        "videos",    "bookmark", "bookmarks",
                       "note",       "notes",       "item",        "items",        "one",       "ones",     "stuff",
                       "thing",      "things",      "anything",    "something",    "everything"};
    // 15 determiners x 40 items x 18 linking words. None of these stands alone, since each ends in
    // a word that expects something after it.
    for (const auto& p :
         combine({itemdet,
                  item,
                  {"of", "about", "with", "from", "for", "showing", "containing", "that mention", "that mentions",
                   "mentioning", "that says", "saying", "called", "named", "on", "that has", "that have", "where"}}))
      rows.push_back({p, false});  // 10,800
    // The same items without a linking word. Only the 40 rows with no determiner are marked as
    // standing alone: "screenshots" is, "my screenshots" is not.
    for (const auto& det : itemdet)
      for (const auto& i : item) rows.push_back({det.empty() ? i : det + " " + i, det.empty()});  // 600
    sort_rows(rows, &LibraryWord::lead_in);
    // Needed because the patterns meet: "my screenshots for" and "my captures for" come from both
    // the first pattern and the item pattern. The flag is compared too, so equal text with
    // different flags would stay as two rows.
    auto last = std::unique(rows.begin(), rows.end(), [](const LibraryWord& x, const LibraryWord& y) {
      return x.lead_in == y.lead_in && x.stands_alone == y.stands_alone;
    });
    rows.erase(last, rows.end());
    return rows;
  }();
  return words;
}

}  // namespace quorbit::core::voice_commands
