// Marker sanitizer, spoken callouts and captions; see sanitizer.h.
#include "core/intent/sanitizer.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "core/intent/vocabulary.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using regex::Regex;

// Strips injected markers from requests and reads spoken labels out of what remains. The first
// step for callouts and captions is removing_injected_syntax, because the later patterns expect
// text without markers. A callout is found by going through the languages in order: a label phrase
// is matched, the text before it must name a circle or box shape, and the captured content is
// trimmed into the label. A caption list is matched by one English pattern and split into pieces.
// The patterns are function-local statics, built on first use and shared by later calls.
const Regex& pointed_at() {
  static const Regex p = regex::static_pattern(R"((?i)\s*\(pointed at:[^)]*\)\s*$)");
  return p;
}
// Matches a bracketed P or R followed by digits, in either case and with inner spaces, such as
// "[P1]" or "[ r12 ]". A bare P1 in the text is left alone.
const Regex& injected_marker() {
  static const Regex p = regex::static_pattern(R"((?i)\[\s*[PR]\d+\s*\])");
  return p;
}
// The mark is captured so that the replacement "${1}" can put it back without the space.
const Regex& space_before_punctuation() {
  static const Regex p = regex::static_pattern(R"(\s+([,.;:!?]))");
  return p;
}

// Tells label_from_content whether closing place words belong to the label. Placed content may end
// in words such as "here" that say where the text goes and are cut; Direct content keeps them.
enum class Reading { Direct, Placed };

// The readings are tried in order and the first match is the only one used, so specific phrases
// belong before general ones. Each reading must capture its label content in the group named c.
// The colour names are views and need storage that lasts, which string literals have.
struct Language {
  std::vector<std::pair<Regex, Reading>> readings;
  Regex circle;
  Regex boxed;
  std::vector<std::pair<std::string_view, AnnotationColor>> colors;
};

// The order of the languages matters as well: the first one that yields a usable label ends the
// search.
const std::vector<Language>& languages() {
  using C = AnnotationColor;
  using callout::pattern;
  // Built once, on the first call, and alive until the program ends, so callers may hold
  // references into it.
  static const std::
      vector<Language>
          all =
              [] {
                // In "circle this and label it Save" the first English reading matches from "and"
                // onwards and captures "Save", leaving "circle this " as the text that must hold
                // the shape word.
                std::vector<Language> out;
                // English
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:and|then|also|plus)\b)\s*(?:then\s+)?(?:please\s+)?(?:label|call|name|title|tag|caption|mark|say)\b\s*(?:(?:it|this|that|them|this\s+one|that\s+one)\b\s*)?(?:(?:as|with)\b\s*)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"(\b(?:with|and|plus)\s+(?:a|an|the)\s+(?:label|note|caption|tag|title)\s*(?:(?:that|which)\s+says|saying|reading|of|:|,)?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:and|then|also|plus)\b)\s*(?:then\s+)?(?:please\s+)?(?:write|type)\s+(?:(?:a|an|the)\s+)?(?:(?:label|note|caption|text)\b\s*)?(?:(?:that|which)\s+says|saying|reading)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:and|then|also|plus)\b)\s*(?:then\s+)?(?:please\s+)?(?:add|put|place|insert|stick|attach)\s+(?:(?:a|an|the)\s+)?(?:label|note|caption|text|tag|title)\b\s*(?:(?:that|which)\s+says|saying|reading|with\s+(?:the\s+)?(?:text|words?)|of)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(
                          R"((?:[,;:]|\s)\s*(?:and\s+)?(?:labell?ed|called|named|titled|captioned|tagged)\s+(?:as\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct}},
                    pattern(R"(\b(?:circle[sd]?|circling|encircle[sd]?|ring|loop|ellipse|oval)\b)"),
                    pattern(R"(\b(?:box(?:e[sd])?|boxing|rectangle|square|frame[sd]?|outline[sd]?)\b)"),
                    {{"red", C::red},
                     {"orange", C::orange},
                     {"yellow", C::yellow},
                     {"green", C::green},
                     {"blue", C::blue},
                     {"purple", C::purple},
                     {"violet", C::purple},
                     {"white", C::white},
                     {"black", C::black}}});
                // Spanish
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:y|luego|despu[eé]s)\b)\s*(?:etiqu[eé]tal[oa]s?|ll[aá]mal[oa]s?|n[oó]mbral[oa]s?|t[ií]tulal[oa]s?|ponle\s+(?:de\s+)?nombre)\s+(?:como\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:y|luego|despu[eé]s|con)\b)\s*(?:(?:ponle|pon|a[nñ][aá]dele|a[nñ]ade|agr[eé]gale|agrega|escribe)\s+)?(?:(?:la|una|el|un)\s+)?(?:etiqueta|nota|texto|leyenda|r[oó]tulo)\s*(?:que\s+diga|diciendo|con)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(R"((?:^|[,;:]|\b(?:y|luego)\b)\s*escribe\s+(?P<c>.+)$)"), Reading::Placed}},
                    pattern(R"(\b(?:c[ií]rcul[aeo]s?|circular|encierr[ae]|rode[ae]|[oó]valo)\b)"),
                    pattern(R"(\b(?:recuadr[ae]|enmarc[ae]|rect[aá]ngulo|caja|cuadro|marco)\b)"),
                    {{"rojo", C::red},
                     {"roja", C::red},
                     {"naranja", C::orange},
                     {"amarillo", C::yellow},
                     {"amarilla", C::yellow},
                     {"verde", C::green},
                     {"azul", C::blue},
                     {"morado", C::purple},
                     {"morada", C::purple},
                     {"blanco", C::white},
                     {"blanca", C::white},
                     {"negro", C::black},
                     {"negra", C::black}}});
                // Portuguese
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:e|depois)\b)\s*(?:rotul[ea]|cham[ea]|nomei[ea]|etiquet[ea]|legend[ea])(?:-(?:o|a|os|as)\b|\s+(?:isso|isto|ele|ela)\b)?\s*(?:como\s+|de\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:e|depois|com)\b)\s*(?:(?:coloque|coloca|ponha|p[oõ]e|adicione|adiciona|escreva|escreve)\s+)?(?:(?:a|uma|o|um)\s+)?(?:etiqueta|legenda|nota|texto|r[oó]tulo)\s*(?:que\s+diga|dizendo|com)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(R"((?:^|[,;:]|\b(?:e|depois)\b)\s*escrev[ae]\s+(?P<c>.+)$)"), Reading::Placed}},
                    pattern(R"(\b(?:circul[ea]|circular|contorn[ea]|envolv[ae]|c[ií]rculo|oval)\b)"),
                    pattern(R"(\b(?:enquadr[ea]|ret[aâ]ngulo|caixa|quadrado|moldura)\b)"),
                    {{"vermelho", C::red},
                     {"vermelha", C::red},
                     {"laranja", C::orange},
                     {"amarelo", C::yellow},
                     {"amarela", C::yellow},
                     {"verde", C::green},
                     {"azul", C::blue},
                     {"roxo", C::purple},
                     {"roxa", C::purple},
                     {"branco", C::white},
                     {"branca", C::white},
                     {"preto", C::black},
                     {"preta", C::black}}});
                // French
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:et|puis)\b)\s*(?:appelle|appelez|nomme|nommez|[eé]tiquette|[eé]tiquetez|intitule|intitulez)[-\s](?:le|la|les)\b\s*(?:comme\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:et|puis|avec)\b)\s*(?:(?:ajoute|ajoutez|mets|mettez|[eé]cris|[eé]crivez)\s+)?(?:(?:une|un|la|le)\s+|l['’]\s*)?(?:[eé]tiquette|l[eé]gende|note|texte)\s*(?:qui\s+dit|disant|avec)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(R"((?:^|[,;:]|\b(?:et|puis)\b)\s*(?:[eé]cris|[eé]crivez)\s+(?P<c>.+)$)"),
                      Reading::Placed}},
                    pattern(R"(\b(?:entoure[rz]?|encercle[rz]?|cercle)\b)"),
                    pattern(R"(\b(?:encadre[rz]?|rectangle|cadre|bo[iî]te)\b)"),
                    {{"rouge", C::red},
                     {"orange", C::orange},
                     {"jaune", C::yellow},
                     {"vert", C::green},
                     {"verte", C::green},
                     {"bleu", C::blue},
                     {"bleue", C::blue},
                     {"violet", C::purple},
                     {"blanc", C::white},
                     {"blanche", C::white},
                     {"noir", C::black},
                     {"noire", C::black}}});
                // German
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:und|dann)\b)\s*(?:beschrifte|benenne|nenne|betitle)\s+(?:(?:es|ihn|sie|das|dies(?:e[sn]?)?)\b\s*)?(?:(?:mit|als)\b\s*)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:und|dann)\b)\s*(?:f[uü]g(?:e)?|setz(?:e)?|schreib(?:e)?)\s+(?:(?:eine?|die|das|den)\s+)?(?:beschriftung|notiz|text|label|etikett)\s+(?:hinzu\s+)?(?:mit\s+)?(?:dem\s+text\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(R"(\bmit\s+(?:der\s+|einer\s+)?(?:beschriftung|notiz|aufschrift)\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct}},
                    pattern(R"(\b(?:kreis(?:e|t)?|umkreise|umkreis|einkreisen|oval)\b)"),
                    pattern(R"(\b(?:umrahme|rahme|rahmen|kasten|rechteck)\b)"),
                    {{"rot", C::red},
                     {"rote", C::red},
                     {"roten", C::red},
                     {"orange", C::orange},
                     {"gelb", C::yellow},
                     {"gelbe", C::yellow},
                     {"grün", C::green},
                     {"grüne", C::green},
                     {"blau", C::blue},
                     {"blaue", C::blue},
                     {"lila", C::purple},
                     {"weiß", C::white},
                     {"weiße", C::white},
                     {"schwarz", C::black},
                     {"schwarze", C::black}}});
                // Italian
                out.push_back(Language{
                    {{pattern(
                          R"((?:^|[,;:]|\b(?:e|poi)\b)\s*(?:etichettal[oaie]|chiamal[oaie]|intitolal[oaie]|nominal[oaie])\s+(?:come\s+)?[:,]?\s*(?P<c>.+)$)"),
                      Reading::Direct},
                     {pattern(
                          R"((?:^|[,;:]|\b(?:e|poi|con)\b)\s*(?:(?:aggiungi|metti|scrivi)\s+)?(?:(?:una|la|il|un)\s+|(?:un|l)['’]\s*)?(?:etichetta|nota|testo|didascalia)\s*(?:che\s+dice|con\s+scritto|con)?\s*[:,]?\s*(?P<c>.+)$)"),
                      Reading::Placed},
                     {pattern(R"((?:^|[,;:]|\b(?:e|poi)\b)\s*scrivi\s+(?P<c>.+)$)"), Reading::Placed}},
                    pattern(R"(\b(?:cerchia(?:re)?|circonda(?:re)?|cerchio|ovale)\b)"),
                    pattern(R"(\b(?:riquadra(?:re)?|incornicia(?:re)?|rettangolo|riquadro)\b)"),
                    {{"rosso", C::red},
                     {"rossa", C::red},
                     {"arancione", C::orange},
                     {"giallo", C::yellow},
                     {"gialla", C::yellow},
                     {"verde", C::green},
                     {"blu", C::blue},
                     {"azzurro", C::blue},
                     {"viola", C::purple},
                     {"bianco", C::white},
                     {"bianca", C::white},
                     {"nero", C::black},
                     {"nera", C::black}}});
                return out;
              }();
  return all;
}

// Tested only on the text before the label phrase, so "circle this and label it Do not press"
// still gives a callout.
const Regex& negation() {
  static const Regex p = callout::pattern(R"(\b(?:don['’]?t|do\s+not|not|never|without|no)\b)");
  return p;
}
const Regex& trailing_courtesy() {
  static const Regex p = callout::pattern(
      R"(\s*,?\s*(?:please|thanks|thank\s+you|por\s+favor|gracias|obrigad[oa]|s['’]il\s+(?:te|vous)\s+pla[iî]t|merci|bitte|danke|per\s+favore|grazie)\s*$)");
  return p;
}
// Needs white space before the place word, so content that is only "here" is not emptied. The
// group repeats, so several closing place words go in one replacement.
const Regex& trailing_place() {
  static const Regex p = callout::pattern(
      R"((?:\s+(?:right\s+)?(?:here|there|next\s+to\s+(?:it|this|that)|beside\s+(?:it|this|that)|by\s+(?:it|this|that)|near\s+(?:it|this|that)|above\s+(?:it|this|that)|below\s+(?:it|this|that)|under\s+(?:it|this|that)|over\s+(?:it|this|that)|on\s+(?:it|top)|aqu[ií]|all[ií]|ah[ií]|aqui|ali|ici|l[aà]|hier|dort|qui|l[iì]|daneben|al\s+lado|ao\s+lado|[aà]\s+c[oô]t[eé]|accanto))+\s*$)");
  return p;
}
// CaptionsIntent::parse reads the verb as group 1 and the colour as group 2. A new capturing group
// placed before either would shift those numbers.
const Regex& caption_list() {
  static const Regex p = regex::static_pattern(
      R"((?i)^\s*(?:(?:please|could\s+you|can\s+you|now)\s+)*(number|label|name|caption|tag|mark)\s+(?:(?:these|them|those|the\s+steps|these\s+steps|each\s+(?:one|of\s+(?:these|them))|the\s+(?:fields|items|places|spots))\b)\s*(?:(?:in|with)\s+(red|orange|yellow|green|blue|purple|white|black)\b\s*)?(?::|\bas\b|\bwith\b|\blike\b|\bsaying\b|,|-|–|—)?\s*(?P<list>.+)$)");
  return p;
}
// The longer alternatives come before the shorter: with " and " ahead of " and then ", the text "A
// and then B" would leave "then B" as a piece. Separator words outside the comma form need white
// space on both sides, so a word like "sand" is not split.
const Regex& clause_separator() {
  static const Regex p = regex::static_pattern(
      R"((?i)\s*(?:,\s*(?:and\s+)?(?:then\s+)?|;\s*|\s+and\s+then\s+|\s+then\s+|\s+and\s+|\s+next\s+|\s+after\s+that\s+))");
  return p;
}

constexpr std::u32string_view kLabelTrim = U",:;.!?'“”‘’«»„\"";
constexpr std::u32string_view kCaptionTrim = U",.;:!?'“”‘’\"";

std::string join_words(std::string_view text) { return core::text::collapse_spaces(text); }

std::optional<AnnotationColor> color_word(std::string_view word) {
  static constexpr std::array<std::string_view, 8> names = {"red",  "orange", "yellow", "green",
                                                            "blue", "purple", "white",  "black"};
  // The position is cast to AnnotationColor, so names must follow the order of the enum. The
  // comparison is exact, and callers have to lower the word first.
  for (std::size_t i = 0; i < names.size(); ++i)
    if (names[i] == word) return static_cast<AnnotationColor>(i);
  return std::nullopt;
}

// The label of a callout from the content captured by a reading.
std::string label_from_content(std::string_view content, Reading reading) {
  // A quoted span is taken as the label and skips the courtesy and place cuts below: "Save here"
  // in quotes keeps its "here".
  if (auto span = callout::quoted(content)) {
    std::string_view s = core::text::trim(*span);
    while (!s.empty() && std::string_view(".,;:").find(s.back()) != std::string_view::npos) s.remove_suffix(1);
    return std::string(core::text::trim(s));
  }
  // Trimming comes first because the courtesy pattern is anchored to the end. In "Save, please."
  // the full stop has to go before "please" can match.
  std::string text(core::text::trim_chars(content, kLabelTrim));
  text = trailing_courtesy().replace_first(text, "");
  if (reading == Reading::Placed) {
    // Runs after the courtesy cut, so "Save here please" becomes "Save here" and then "Save".
    const std::string cut = trailing_place().replace_first(text, "");
    std::string_view last = core::text::trim(cut);
    const auto space = last.find_last_of(" \t\n");
    if (space != std::string_view::npos) last = last.substr(space + 1);
    const std::string last_lower = core::text::to_lower(last);
    static constexpr std::string_view dangling[] = {"a",   "to",   "bis",   "fin",   "till",
                                                    "até", "fino", "until", "hasta", "jusqu'ici"};
    // Keeps the uncut text when the cut would end in a dangling word. "From here to there" would
    // become "From here to", so it stays whole.
    if (!vocabulary::is_one_of(last_lower, dangling)) text = cut;
  }
  // Trimmed once more because a cut can expose punctuation: "Save, here" becomes "Save," and then
  // "Save".
  return join_words(core::text::trim_chars(text, kLabelTrim));
}

}  // namespace

// ---- marker sanitizer -----------------------------------------------------------------

namespace marker_sanitizer {

// Removing a marker can leave a space before punctuation. "Move [P1], then" turns into "Move ,
// then" and leaves here as "Move, then".
std::string normalized(std::string_view text) {
  std::string joined = core::text::collapse_spaces(text);
  joined = space_before_punctuation().replace_all(joined, "${1}");
  return std::string(core::text::trim(joined));
}

std::string removing_injected_syntax(std::string_view text) {
  std::string s = pointed_at().replace_first(text, "");
  // Replaced by a space, not by nothing, so that "this[P1]button" does not become one word.
  s = injected_marker().replace_all(s, " ");
  return normalized(s);
}

Regex marker_pattern(std::string_view id) {
  const std::string e = regex::escape(id);
  // The bracketed form comes first so that the brackets are removed along with the id. The word
  // boundaries of the bare form keep id P1 from matching inside P12.
  auto compiled = Regex::compile("(?i)\\[\\s*" + e + "\\s*\\]|\\b" + e + "\\b");
  // The id is escaped, so a compile error is not treated as bad input: the message is printed and
  // the process ends.
  if (!compiled) {
    std::fprintf(stderr, "escaped pattern: %s\n", compiled.error().c_str());
    std::abort();
  }
  return *std::move(compiled);
}

bool contains(const MarkerSet& markers, std::string_view text) {
  // Compiles one pattern per id on each call, up to the first match. An empty set gives false.
  for (const auto& id : markers)
    if (marker_pattern(id).is_match(text)) return true;
  return false;
}

std::string removing(const MarkerSet& markers, std::string_view text) {
  // With no markers the text comes back exactly as given, without the spacing clean-up that the
  // other path applies.
  if (markers.empty()) return std::string(text);
  std::vector<std::string> ids(markers.begin(), markers.end());
  // Longer ids go first, because removing "P1" before "P1 left" would break up the longer id and
  // leave "left" behind. Equal lengths are ordered by content, which makes the order independent
  // of the set's own.
  std::stable_sort(ids.begin(), ids.end(), [](const std::string& a, const std::string& b) {
    const auto la = core::text::length(a), lb = core::text::length(b);
    if (la != lb) return la > lb;
    return a < b;
  });
  std::string current(text);
  for (const auto& id : ids) current = marker_pattern(id).replace_all(current, " ");
  return normalized(current);
}

}  // namespace marker_sanitizer

// ---- callouts ---------------------------------------------------------------------------

namespace callout {

Regex pattern(std::string_view source) { return regex::static_pattern("(?i)" + std::string(source)); }

// Returns a view into input, which must outlive the result, and does not trim the span. The order
// of the pairs decides, not the position in the text: with both «A» and "B" present, B is
// returned. A pair without a closing mark, or with only white space inside, is passed over for the
// next.
std::optional<std::string_view> quoted(std::string_view input) {
  // Leading white space only is dropped.
  std::string_view s = input;
  while (!s.empty()) {
    std::size_t i = 0;
    if (!core::text::is_space(core::text::next_code_point(s, i))) break;
    s.remove_prefix(i);
  }
  static constexpr std::pair<std::string_view, std::string_view> pairs[] = {
      {"\"", "\""}, {"“", "”"}, {"„", "“"}, {"«", "»"}, {"‹", "›"}, {"‘", "’"}, {"「", "」"}, {"『", "』"}, {"'", "'"}};
  for (const auto& [open, close] : pairs) {
    std::size_t begin;
    // The straight single quote opens a span only at the very start, since elsewhere it is usually
    // an apostrophe. Other opening marks are searched for anywhere.
    if (open == "'") {
      if (s.empty() || s.front() != '\'') continue;
      begin = 1;
    } else {
      // In „Speichern“ the pair opening with “ is tried first and finds that mark at the end, but
      // no closing mark follows, so the next pair gets its turn.
      const auto at = s.find(open);
      if (at == std::string_view::npos) continue;
      begin = at + open.size();
    }
    std::size_t end = std::string_view::npos;
    if (open == "'") {
      // For 'don't stop' the quote after "don" is followed by a letter and skipped, and the one at
      // the end closes the span, giving: don't stop.
      for (std::size_t k = begin; k < s.size(); ++k) {
        if (s[k] != '\'') continue;
        if (k + 1 == s.size()) {
          end = k;
          break;
        }
        std::size_t next = k + 1;
        const char32_t c = core::text::next_code_point(s, next);
        // Letters and digits after an apostrophe make it part of a word (don't, it's).
        static const Regex alnum = regex::static_pattern(R"(^[\p{Alphabetic}\p{N}])");
        std::string one;
        core::text::append_utf8(one, c);
        if (!alnum.is_match(one)) {
          end = k;
          break;
        }
      }
    } else {
      end = s.find(close, begin);
    }
    if (end == std::string_view::npos) continue;
    const std::string_view span = s.substr(begin, end - begin);
    if (!core::text::trim(span).empty()) return span;
  }
  return std::nullopt;
}

}  // namespace callout

std::optional<CalloutIntent> CalloutIntent::parse(std::string_view request) {
  return parse_cleaned(marker_sanitizer::removing_injected_syntax(request));
}

// Expects text with injected markers already removed. Each check that fails moves on to the next
// language instead of giving up.
std::optional<CalloutIntent> CalloutIntent::parse_cleaned(std::string_view cleaned) {
  if (cleaned.empty()) return std::nullopt;
  static constexpr std::string_view kActionWords[] = {
      "blur",   "hide",   "crop",   "undo",    "move",   "erase",    "arrow",     "arrows",   "redact",
      "delete", "remove", "number", "numbers", "resize", "pixelate", "underline", "highlight"};
  static constexpr std::string_view kFillerLabels[] = {"it",   "this", "that",  "here",  "them",
                                                       "text", "note", "there", "label", "caption"};
  for (const auto& language : languages()) {
    // The shape word must come before the label part, so a text without one anywhere
    // cannot match; this spares the readings' searches over a long request. (Each
    // reading starts at a word boundary, a separator or a space, so a shape word found
    // in the part before a reading is also found in the whole text.)
    if (!language.circle.is_match(cleaned) && !language.boxed.is_match(cleaned)) continue;
    std::optional<regex::Match> match;
    Reading reading = Reading::Direct;
    // Stops at the first reading that matches. If a later check rejects its result, the remaining
    // readings of this language are not tried.
    for (const auto& [p, r] : language.readings) {
      match = p.find(cleaned);
      if (match) {
        reading = r;
        break;
      }
    }
    if (!match || !match->group("c")) continue;
    // Only this part is checked for shape, negation, action words and colour, so such words inside
    // the label have no effect.
    const std::string_view head = cleaned.substr(0, match->span().start);
    const auto circle = language.circle.find(head);
    const auto boxed = language.boxed.find(head);
    if (!circle && !boxed) continue;
    AnnotationKind kind = AnnotationKind::ellipse;
    // The shape word named first wins: "box the circle and label it X" gives a box.
    if (!circle || (boxed && boxed->span().start < circle->span().start)) kind = AnnotationKind::box;
    if (negation().is_match(head)) continue;
    const auto words = vocabulary::ordered_words(head);
    // A head that also asks for another action, as in "blur the circle and label it X", is not a
    // plain callout.
    if (std::any_of(words.begin(), words.end(),
                    [](const std::string& w) { return vocabulary::is_one_of(w, kActionWords); })) {
      continue;
    }
    std::string label = label_from_content(*match->text("c"), reading);
    const std::string lowered = core::text::to_lower(label);
    // "circle this and label it" has nothing after "it", so the reading captures "it" itself as
    // content. The filler list rejects such labels.
    if (lowered.empty() || vocabulary::is_one_of(lowered, kFillerLabels)) continue;
    CalloutIntent intent;
    intent.label = captions::capitalized(label);
    intent.kind = kind;
    // The first colour in the order of the text is used: "circle this in red and label it Blue"
    // gives red. Without one, intent.color keeps its default.
    for (const auto& w : words) {
      const auto it = std::find_if(language.colors.begin(), language.colors.end(),
                                   [&](const auto& entry) { return entry.first == w; });
      if (it != language.colors.end()) {
        intent.color = it->second;
        break;
      }
    }
    return intent;
  }
  return std::nullopt;
}

// ---- captions ---------------------------------------------------------------------------

namespace captions {

std::string capitalized(std::string_view caption) {
  if (caption.empty()) return {};
  // Text that already has a capital keeps its spelling, so "pH level" is unchanged, while "save"
  // becomes "Save".
  if (core::text::has_upper(caption)) return std::string(caption);
  return core::text::upper_first(caption);
}

std::string_view without_closing(std::string_view text, std::string_view marks) {
  // Read backwards: white space, then marks, then white space again.
  enum class Part { trailing_space, closing_marks, leading_space } part = Part::trailing_space;
  // Only one run of marks is removed, with the white space on either side of it. With ".!" as
  // marks, "Save it! ." loses the full stop and the space but keeps the "!", because a mark found
  // after the leading space ends the loop.
  std::size_t end = text.size();
  while (end > 0) {
    // Steps back over UTF-8 continuation bytes to the start of the character, so that the cut
    // never falls inside one.
    std::size_t start = end - 1;
    while (start > 0 && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    std::size_t next = start;
    const char32_t c = core::text::next_code_point(text, next);
    if (core::text::is_space(c)) {
      if (part == Part::closing_marks) part = Part::leading_space;
    } else if (c < 0x80 && marks.find(static_cast<char>(c)) != std::string_view::npos && part != Part::leading_space) {
      part = Part::closing_marks;
    } else {
      break;
    }
    end = start;
  }
  // At least the first character stays, so "..." gives "." and not an empty view; empty text stays
  // empty.
  std::size_t first = 0;
  if (!text.empty()) core::text::next_code_point(text, first);
  return text.substr(0, std::max(end, first));
}

}  // namespace captions

// "number these: name, email and phone" gives numbered and the labels Name, Email and Phone. The
// match and the pieces are read from cleaned, which therefore has to live to the end of the
// function.
std::optional<CaptionsIntent> CaptionsIntent::parse(std::string_view request) {
  const std::string cleaned = marker_sanitizer::removing_injected_syntax(request);
  const auto m = caption_list().find(cleaned);
  if (!m || !m->text(1)) return std::nullopt;
  CaptionsIntent intent;
  intent.numbered = core::text::to_lower(*m->text(1)) == "number";
  // The list less its closing white space, full stops and exclamation marks.
  const std::string_view list = captions::without_closing(m->text("list").value_or(""), ".!");
  for (auto piece : clause_separator().split(list)) {
    const std::string_view trimmed = core::text::trim_chars(piece, kCaptionTrim);
    // Pieces holding nothing but trimmed characters are dropped, so a doubled comma adds no empty
    // label.
    if (!trimmed.empty()) intent.labels.push_back(captions::capitalized(trimmed));
  }
  if (intent.labels.size() < 2) return std::nullopt;
  // A list made only of digits is not a set of captions. "number these 1, 2, 3" is refused here,
  // while StepCounterIntent reads it as a run with start 1 and count 3.
  const bool all_digits = std::all_of(intent.labels.begin(), intent.labels.end(), [](const std::string& l) {
    return std::all_of(l.begin(), l.end(), [](char c) { return c >= '0' && c <= '9'; });
  });
  if (all_digits) return std::nullopt;
  // The pattern ignores case but color_word compares exactly, so the colour is lowered first.
  if (auto color = m->text(2)) intent.color = color_word(core::text::to_lower(*color));
  return intent;
}

}  // namespace quorbit::core::intent
