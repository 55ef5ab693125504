// The pure rules of local image analysis; see recognition_rules.h.
#include "desktop/platform/linux/screen_reading/vision/recognition_rules.h"

#include <algorithm>
#include <cmath>

#include <fmt/format.h>

namespace quorbit::platform::vision {

namespace {

// Checks PNG headers, plans the strips of tall images, and turns recognised lines and detected
// boxes into text or grounding candidates. Lines read per strip are first merged, then either
// joined into rows of text or labelled as candidates. Merging and joining share one test for "same
// row" and one reading order, so a change to either affects both. The functions keep no state
// between calls.
constexpr double kSingleStripLimit = 1440;
constexpr double kStripOverlap = 400;
constexpr double kStripAdvance = 800;

// The caller must guarantee four bytes from at. The cast to unsigned char keeps bytes of 0x80 and
// above from being sign-extended over the higher bits; 00 00 04 00 gives 1024.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  std::uint32_t value = 0;
  for (std::size_t i = 0; i < 4; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  return value;
}

// Negative when there is a vertical gap between the boxes, which the "more than half" tests then
// reject without a separate case.
double vertical_overlap(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::min(a.max_y(), b.max_y()) - std::max(a.min_y(), b.min_y());
}

double horizontal_overlap(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::min(a.max_x(), b.max_x()) - std::max(a.min_x(), b.min_x());
}

bool shares_row(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return vertical_overlap(a, b) > std::min(a.height, b.height) / 2;
}

core::grounding::GroundingCandidate candidate(std::string id, std::string label, const core::geometry::Rect& rect,
                                              core::grounding::CandidateSource source) {
  core::grounding::GroundingCandidate c;
  c.id = std::move(id);
  c.label = std::move(label);
  c.rect = rect;
  c.source = source;
  return c;
}

std::vector<core::grounding::GroundingCandidate> numbered(const std::vector<core::geometry::Rect>& rects, char letter,
                                                          std::string_view label,
                                                          core::grounding::CandidateSource source) {
  std::vector<core::grounding::GroundingCandidate> out;
  out.reserve(rects.size());
  // The number is taken before the push, so the first rectangle gets 1 and the ids follow the
  // input order.
  for (const auto& r : rects)
    out.push_back(candidate(fmt::format("{}{}", letter, out.size() + 1), std::string(label), r, source));
  return out;
}

}  // namespace

std::optional<PngSize> png_size(std::string_view png) {
  static constexpr std::string_view signature{"\x89PNG\r\n\x1a\n", 8};
  // The length test must come first: it keeps both substr calls and the reads up to byte 23 in
  // range.
  if (png.size() < 24 || png.substr(0, 8) != signature || png.substr(12, 4) != "IHDR") return std::nullopt;
  const PngSize size{big_endian(png, 16), big_endian(png, 20)};
  if (size.width == 0 || size.height == 0) return std::nullopt;
  return size;
}

std::vector<Strip> text_strips(double height) {
  // Written as a negation so that a NaN height also yields one strip instead of reaching the cast
  // to int.
  if (!(height > kSingleStripLimit)) return {Strip{0, height}};
  // For H = 3000, 2600 / 800 = 3.25 gives n = 4, t = (3000 + 1200) / 4 = 1050 and step 650, so the
  // tops are 0, 650, 1300 and 1950.
  const auto n = static_cast<int>(std::ceil((height - kStripOverlap) / kStripAdvance));
  const double t = (height + (n - 1) * kStripOverlap) / n;
  const double step = t - kStripOverlap;
  std::vector<Strip> strips;
  // The minimum stops rounding in step * i from pushing the last strip past the bottom edge.
  for (int i = 0; i < n; ++i) strips.push_back({std::min(step * i, height - t), t});
  return strips;
}

void sort_reading_order(std::vector<RecognizedLine>& lines) {
  std::ranges::stable_sort(lines, [](const RecognizedLine& a, const RecognizedLine& b) {
    // Edges are compared exactly; a tolerance here would not be transitive and would break the
    // ordering that the sort requires.
    if (a.box.min_y() != b.box.min_y()) return a.box.min_y() < b.box.min_y();
    return a.box.min_x() < b.box.min_x();
  });
}

std::vector<RecognizedLine> merged_strip_lines(std::vector<RecognizedLine> lines) {
  // Widest first lets the fuller reading of a line win over a fragment of it from the neighbouring
  // strip.
  std::ranges::stable_sort(lines, [](const auto& a, const auto& b) { return a.box.width > b.box.width; });
  std::vector<RecognizedLine> kept;
  for (auto& line : lines) {
    const bool duplicate = std::ranges::any_of(kept, [&](const RecognizedLine& k) {
      return shares_row(line.box, k.box) && horizontal_overlap(line.box, k.box) > line.box.width / 2;
    });
    if (!duplicate) kept.push_back(std::move(line));
  }
  sort_reading_order(kept);
  return kept;
}

std::string joined_text(std::vector<RecognizedLine> lines) {
  sort_reading_order(lines);
  // The rows hold pointers into lines, so lines must not be sorted or resized from here on.
  std::vector<std::vector<const RecognizedLine*>> rows;
  for (const auto& line : lines) {
    // Comparing with the row's first line, not its latest, keeps a slightly slanted run from
    // drawing lower lines into the row step by step.
    auto row = std::ranges::find_if(rows, [&](const auto& r) { return shares_row(r.front()->box, line.box); });
    if (row == rows.end()) {
      rows.push_back({&line});
    } else {
      row->push_back(&line);
    }
  }
  std::string text;
  for (auto& row : rows) {
    std::ranges::stable_sort(row, [](const auto* a, const auto* b) { return a->box.min_x() < b->box.min_x(); });
    if (!text.empty()) text += '\n';
    for (std::size_t i = 0; i < row.size(); ++i) {
      if (i > 0) text += ' ';
      text += row[i]->text;
    }
  }
  return text;
}

std::vector<core::grounding::GroundingCandidate> text_candidates(const std::vector<RecognizedLine>& lines) {
  std::vector<core::grounding::GroundingCandidate> out;
  out.reserve(lines.size());
  for (const auto& line : lines) {
    const auto percent = static_cast<int>(std::clamp(line.confidence, 0.0F, 1.0F) * 100);
    out.push_back(candidate(fmt::format("T{}", out.size() + 1), fmt::format("{} [confidence {}%]", line.text, percent),
                            line.box, core::grounding::CandidateSource::RecognizedText));
  }
  return out;
}

std::vector<core::grounding::GroundingCandidate> rectangle_candidates(
    const std::vector<core::geometry::Rect>& rectangles) {
  return numbered(rectangles, 'D', "locally detected rectangular boundary",
                  core::grounding::CandidateSource::DetectedRectangle);
}

std::vector<core::grounding::GroundingCandidate> salient_candidates(const std::vector<core::geometry::Rect>& regions) {
  return numbered(regions, 'O', "locally detected foreground object", core::grounding::CandidateSource::SalientObject);
}

}  // namespace quorbit::platform::vision
