// Grounding candidates, relationship lines and text matching; see candidate.h.
#include "core/grounding/candidate.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <map>

#include <fmt/format.h>

#include "core/intent/vocabulary.h"
#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::grounding {

namespace {

using intent::vocabulary::WordSet;

// Words that say nothing about which place is meant. score drops them from the request only; words
// in candidate texts are kept. The function-local static is built once, on the first call, and is
// only read after that.
const WordSet& ignored_words() {
  static const WordSet set = [] {
    WordSet s = intent::vocabulary::all_action_words();
    for (std::string_view w : {"a",          "all",     "an",     "and",    "annotation", "around",   "at",   "button",
                               "confidence", "control", "entire", "for",    "from",       "here",     "in",   "inside",
                               "it",         "of",      "on",     "please", "region",     "selected", "that", "the",
                               "there",      "this",    "to",     "whole",  "window",     "with",     "word"}) {
      s.emplace(w);
    }
    return s;
  }();
  return set;
}

// Decodes UTF-8 into code points so that lengths and edit distances count characters, not bytes:
// an accented letter is one edit, not two. next_code_point moves i forward, which is what ends the
// loop.
std::vector<std::u32string> to_u32(const std::vector<std::string>& words) {
  std::vector<std::u32string> out;
  for (const auto& w : words) {
    std::u32string u;
    std::size_t i = 0;
    while (i < w.size()) u.push_back(core::text::next_code_point(w, i));
    out.push_back(std::move(u));
  }
  return out;
}

// One leading sign is allowed and the conversion must use up the whole word, so "-12" is an
// integer and "12px" is not. A digit run too large for 64 bits fails to convert and is therefore
// treated as an ordinary word.
bool is_integer(std::string_view w) {
  if (!w.empty() && (w.front() == '+' || w.front() == '-')) w.remove_prefix(1);
  if (w.empty()) return false;
  std::int64_t v = 0;
  const auto [end, ec] = std::from_chars(w.data(), w.data() + w.size(), v);
  return ec == std::errc() && end == w.data() + w.size();
}

// Identifier-like: an alphabetic first character and only numeric ones after it (t3, p12).
bool is_identifier_like(const std::u32string& w) {
  static const regex::Regex alpha = regex::static_pattern(R"(^\p{Alphabetic}$)");
  static const regex::Regex numeric = regex::static_pattern(R"(^\p{N}+$)");
  // Must come before w[0] is read; it also turns away a lone letter, which has no digits after it.
  if (w.size() < 2) return false;
  std::string first, rest;
  core::text::append_utf8(first, w[0]);
  for (std::size_t i = 1; i < w.size(); ++i) core::text::append_utf8(rest, w[i]);
  return alpha.is_match(first) && numeric.is_match(rest);
}

// Splits text into the words worth comparing fuzzily. Single characters, integers and identifiers
// such as t3 are removed because they would match by chance; identifiers are looked up exactly by
// ordered_candidate_ids instead.
std::vector<std::string> filtered_words(std::string_view text, bool drop_ignored) {
  std::vector<std::string> out;
  for (auto& w : intent::vocabulary::ordered_words(text)) {
    std::size_t length = core::text::length(w);
    if (length < 2 || is_integer(w)) continue;
    if (is_identifier_like(to_u32({w})[0])) continue;
    if (drop_ignored && ignored_words().contains(w)) continue;
    out.push_back(std::move(w));
  }
  return out;
}

// Edit distance with two rows instead of a full table: prev holds the costs for the first i-1
// characters of a, cur those for the first i. "save" and "safe" differ by one substitution, so the
// result is 1.
std::size_t levenshtein(const std::u32string& a, const std::u32string& b) {
  std::vector<std::size_t> prev(b.size() + 1), cur(b.size() + 1);
  for (std::size_t j = 0; j <= b.size(); ++j) prev[j] = j;
  for (std::size_t i = 1; i <= a.size(); ++i) {
    cur[0] = i;
    for (std::size_t j = 1; j <= b.size(); ++j) {
      // The cheapest of deleting from a, inserting from b, or substituting, which costs nothing
      // when the two characters are equal.
      cur[j] = std::min({prev[j] + 1, cur[j - 1] + 1, prev[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1)});
    }
    std::swap(prev, cur);
  }
  // The swap has put the last finished row in prev. If a is empty the loop never runs and prev
  // still holds the initial row, giving the length of b.
  return prev[b.size()];
}

std::string join(const std::vector<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

// Sources whose rectangle can be said to hold a text. Recognised text and existing annotations are
// left out, so no line in the first part of relationship_lines names them as a container.
bool is_container(CandidateSource s) {
  return s == CandidateSource::Lasso || s == CandidateSource::GestureBounds ||
         s == CandidateSource::AccessibilityElement || s == CandidateSource::DetectedRectangle ||
         s == CandidateSource::SalientObject || s == CandidateSource::Window;
}

}  // namespace

bool contains(const Rect& r, const Point& p) { return !r.is_null() && r.contains(p); }
// The absolute value lets a rectangle with a negative width or height still sort by its size.
double area(const Rect& r) { return std::fabs(r.width * r.height); }

std::optional<Point> GroundingCandidate::center() const {
  if (point) return point;
  if (rect && !rect->is_null()) return Point{rect->x + rect->width / 2, rect->y + rect->height / 2};
  return std::nullopt;
}

// The result points into the candidates vector, so it must not be kept across a change to that
// vector; null means that no candidate has this id.
const GroundingCandidate* GroundingScene::candidate(std::string_view id) const {
  for (const auto& c : candidates)
    if (c.id == id) return &c;
  return nullptr;
}

namespace text_match {

std::int64_t similarity(std::string_view a, std::string_view b) {
  if (a == b) return 100;
  const auto ua = to_u32({std::string(a)})[0], ub = to_u32({std::string(b)})[0];
  const std::size_t m = std::min(ua.size(), ub.size());
  // Short words need an exact match: "ok" against "okay" scores 0 although it is a prefix, since
  // the shorter word has fewer than four characters.
  if (m < 4) return 0;
  // Tested before the edit distance, so "setting" against "settings" gets 82 and not the 72 of a
  // single edit.
  if (a.starts_with(b) || b.starts_with(a)) return 82;
  const std::size_t d = levenshtein(ua, ub);
  if (d == 1) return 72;
  // Two edits count only if the shorter word has at least eight characters: "document" against
  // "dokumant" gives 55.
  if (d == 2 && m > 7) return 55;
  return 0;
}

// Adds up, for each request word left after filtering, its best match in the text. If "save" and
// "draft" are left, the text "save drafts" scores 100 + 82 = 182. The sum is not normalised, so
// longer requests can reach higher values.
std::int64_t score(std::string_view request, std::string_view text) {
  const auto r = filtered_words(request, true);
  const auto c = filtered_words(text, false);
  if (r.empty() || c.empty()) return 0;
  std::int64_t total = 0;
  for (const auto& rw : r) {
    std::int64_t best = 0;
    for (const auto& cw : c) best = std::max(best, similarity(rw, cw));
    total += best;
  }
  return total;
}

// Takes the better of the candidate's own label and the texts whose centre lies in its rectangle,
// so an unlabelled box can be found by the words in it. A text scoring 100 gives the box around it
// 112; the text, if in the list, also holds its own centre and gets 112 too.
std::int64_t relevance(const GroundingCandidate& candidate, std::string_view request,
                       const std::vector<GroundingCandidate>& candidates) {
  std::int64_t best = score(request, candidate.label);
  if (candidate.rect && !candidate.rect->is_null()) {
    for (const auto& t : candidates) {
      if (t.source != CandidateSource::RecognizedText || !t.rect) continue;
      const auto c = t.center();
      if (!c || !contains(*candidate.rect, *c)) continue;
      const std::int64_t s = score(request, t.label);
      // The 12 is added only to a text that matches at all; without the s >= 1 test, each box
      // around unrelated text would count as relevant.
      if (s >= 1 && best < s + 12) best = s + 12;
    }
  }
  return best;
}

}  // namespace text_match

// Builds the lines in three passes: texts in containers, pointer pauses, then directions. The
// order sets the priority, because the final cut to 24 lines drops from the end and directions go
// first.
std::vector<std::string> relationship_lines(const std::vector<GroundingCandidate>& candidates,
                                            std::string_view request) {
  std::vector<std::string> lines;
  // 1. Text inside containers.
  for (const auto& t : candidates) {
    if (t.source != CandidateSource::RecognizedText || !t.rect || t.rect->is_null()) continue;
    const Point c = *t.center();
    std::vector<const GroundingCandidate*> containers;
    for (const auto& k : candidates) {
      if (!is_container(k.source) || !k.rect || k.rect->is_null() || !contains(*k.rect, c)) continue;
      // Only the text's centre was tested, so a small icon in the middle of a long word would
      // pass; a container must be at least as wide and as high as the text.
      if (std::fabs(k.rect->width) < std::fabs(t.rect->width) ||
          std::fabs(k.rect->height) < std::fabs(t.rect->height)) {
        continue;
      }
      containers.push_back(&k);
    }
    // Smallest first, so the cut to three keeps the tightest containers. The stable sort leaves
    // equal areas in candidate order, which keeps the output repeatable.
    std::stable_sort(containers.begin(), containers.end(),
                     [](const auto* a, const auto* b) { return area(*a->rect) < area(*b->rect); });
    if (containers.size() > 3) containers.resize(3);
    if (containers.empty()) continue;
    std::vector<std::string> ids;
    for (const auto* k : containers) ids.push_back(k->id);
    lines.push_back(fmt::format("{} is inside {}", t.id, join(ids)));
  }
  // 2. Pointer pauses.
  for (const auto& p : candidates) {
    if (p.source != CandidateSource::PointerPause || !p.point) continue;
    std::vector<const GroundingCandidate*> inside;
    // Unlike the first pass, any source with a rectangle counts here, including texts and windows.
    for (const auto& k : candidates)
      if (k.rect && !k.rect->is_null() && contains(*k.rect, *p.point)) inside.push_back(&k);
    std::stable_sort(inside.begin(), inside.end(),
                     [](const auto* a, const auto* b) { return area(*a->rect) < area(*b->rect); });
    if (!inside.empty()) {
      if (inside.size() > 4) inside.resize(4);
      std::vector<std::string> ids;
      for (const auto* k : inside) ids.push_back(k->id);
      lines.push_back(fmt::format("{} is inside {} (smallest first)", p.id, join(ids)));
      continue;
    }
    // Reached only when no rectangle holds the pause; the two closest are named instead.
    std::vector<std::pair<double, const GroundingCandidate*>> near;
    for (const auto& k : candidates)
      if (k.rect) near.emplace_back(geometry::distance_to_rect(*k.rect, *p.point), &k);
    std::stable_sort(near.begin(), near.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    if (near.size() > 2) near.resize(2);
    if (near.empty()) continue;
    std::vector<std::string> ids;
    for (const auto& [d, k] : near) ids.push_back(k->id);
    lines.push_back(fmt::format("{} is nearest to {}", p.id, join(ids)));
  }
  // 3. Directions.
  const auto words = intent::vocabulary::words(request);
  if (intent::vocabulary::mentions_any(
          words, {"above", "below", "beside", "left", "near", "nearest", "next", "right", "under"})) {
    // A nearness word wins over a direction: with both "left" and "near" in the request, the lines
    // say "near".
    const bool near_mode = intent::vocabulary::mentions_any(words, {"near", "nearest", "next", "beside"});
    std::vector<std::pair<std::int64_t, const GroundingCandidate*>> references;
    for (const auto& c : candidates) {
      if (!c.rect) continue;
      const auto r = text_match::relevance(c, request, candidates);
      if (r >= 1) references.emplace_back(r, &c);
    }
    std::stable_sort(references.begin(), references.end(),
                     [](const auto& a, const auto& b) { return a.first > b.first; });
    // Four references with at most two neighbours each limit this pass to eight lines.
    if (references.size() > 4) references.resize(4);
    for (const auto& [r, x] : references) {
      const Point xc{x->rect->x + x->rect->width / 2, x->rect->y + x->rect->height / 2};
      std::vector<std::tuple<double, std::string, const GroundingCandidate*>> others;
      for (const auto& y : candidates) {
        if (y.id == x->id || y.source == CandidateSource::Window || !y.rect) continue;
        const double dx = y.rect->x + y.rect->width / 2 - xc.x;
        const double dy = y.rect->y + y.rect->height / 2 - xc.y;
        std::string direction;
        if (near_mode) {
          direction = "near";
        } else if (std::fabs(dx) >= std::fabs(dy)) {
          direction = dx < 0 ? "left of" : "right of";
        } else {
          direction = dy < 0 ? "above" : "below";
        }
        others.emplace_back(std::hypot(dx, dy), direction, &y);
      }
      std::stable_sort(others.begin(), others.end(),
                       [](const auto& a, const auto& b) { return std::get<0>(a) < std::get<0>(b); });
      for (std::size_t i = 0; i < others.size() && i < 2; ++i) {
        lines.push_back(fmt::format("{} is {} {}", std::get<2>(others[i])->id, std::get<1>(others[i]), x->id));
      }
    }
  }
  if (lines.size() > 24) lines.resize(24);
  return lines;
}

std::vector<std::string> ordered_candidate_ids(std::string_view request,
                                               const std::vector<GroundingCandidate>& candidates) {
  std::map<std::string, std::string> by_lower;
  // Lower-case keys let the word t3 find the id T3, while the value keeps the original spelling.
  // If two ids differ only in case, emplace keeps the first.
  for (const auto& c : candidates) by_lower.emplace(core::text::to_lower(c.id), c.id);
  std::vector<std::string> out;
  for (const auto& w : intent::vocabulary::ordered_words(request)) {
    const auto it = by_lower.find(w);
    if (it != by_lower.end() && std::find(out.begin(), out.end(), it->second) == out.end()) out.push_back(it->second);
  }
  return out;
}

std::string sorted(const std::set<std::string>& ids) {
  std::string out;
  for (const auto& id : ids) out += (out.empty() ? "" : ", ") + id;
  return out;
}

}  // namespace quorbit::core::grounding
