// The scroll stitcher on synthetic pages: a tall generated page is cropped into frames
// the way a scrolling view would show it, and the stitched canvas must come back as
// exactly the page, with no duplicated or missing band.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "core/scroll_capture/stitcher.h"

namespace quorbit::core::scroll_capture {
namespace {

using Kind = Change::Kind;

std::uint64_t next_random(std::uint64_t& state) {
  std::uint64_t z = (state += 0x9e3779b97f4a7c15ULL);
  z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
  z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
  return z ^ (z >> 31);
}

// A page of text-like lines: 16 rows of random dark-on-light "glyph" blocks, then 8
// white rows, with a coloured margin block now and then.
Frame make_page(std::uint32_t width, std::uint32_t height, std::uint64_t seed = 7) {
  Frame page{width, height, std::vector<std::uint8_t>(static_cast<std::size_t>(width) * height * 4, 255)};
  std::uint64_t state = seed;
  std::vector<std::uint8_t> line_bits;
  for (std::uint32_t y = 0; y < height; ++y) {
    const std::uint32_t band = y / 24;
    const bool glyph_row = y % 24 < 16;
    if (y % 24 == 0) {
      line_bits.assign(width / 2 + 1, 0);
      for (auto& bit : line_bits) bit = static_cast<std::uint8_t>(next_random(state) % 3 == 0);
    }
    if (glyph_row) {
      // Re-roll some glyph blocks on every row so rows differ vertically too.
      for (auto& bit : line_bits) {
        if (next_random(state) % 2 == 0) bit = static_cast<std::uint8_t>(next_random(state) % 3 == 0);
      }
    }
    for (std::uint32_t x = 0; x < width; ++x) {
      std::uint8_t* p = page.pixels.data() + (static_cast<std::size_t>(y) * width + x) * 4;
      if (glyph_row && line_bits[x / 2]) {
        p[0] = static_cast<std::uint8_t>(20 + band % 7 * 9);
        p[1] = 30;
        p[2] = static_cast<std::uint8_t>(40 + band % 5 * 11);
      }
      if (x < 24 && band % 5 == 2) {
        p[0] = 200;
        p[1] = static_cast<std::uint8_t>(band * 37 % 256);
        p[2] = 60;
      }
      p[3] = 255;
    }
  }
  return page;
}

Frame crop(const Frame& page, std::uint32_t top, std::uint32_t height) {
  const std::size_t row = static_cast<std::size_t>(page.width) * 4;
  Frame frame{page.width, height, {}};
  frame.pixels.assign(page.pixels.begin() + static_cast<std::ptrdiff_t>(top * row),
                      page.pixels.begin() + static_cast<std::ptrdiff_t>((top + height) * row));
  return frame;
}

// Paints rows [0, rows) of `frame` with a fixed, textured header.
void paint_header(Frame& frame, std::uint32_t rows) {
  for (std::uint32_t y = 0; y < rows; ++y) {
    for (std::uint32_t x = 0; x < frame.width; ++x) {
      std::uint8_t* p = frame.pixels.data() + (static_cast<std::size_t>(y) * frame.width + x) * 4;
      const bool stripe = (x / 3 + y / 5) % 2 == 0;
      p[0] = stripe ? 240 : 10;
      p[1] = static_cast<std::uint8_t>(y * 3);
      p[2] = stripe ? 90 : 200;
    }
  }
}

TEST(Stitcher, RefusesFirstFramesOutsideTheSizeLimits) {
  const std::string sentence = "Select an area at least 64 \u00d7 96 pixels, smaller than 120 megapixels.";
  struct Case {
    std::uint32_t w, h;
    bool ok;
  };
  const Case cases[] = {{64, 96, true}, {63, 96, false}, {64, 95, false}, {64, 40'000, true}, {64, 40'001, false}};
  for (const auto& c : cases) {
    Frame f{c.w, c.h, std::vector<std::uint8_t>(static_cast<std::size_t>(c.w) * c.h * 4)};
    auto s = Stitcher::create(std::move(f));
    EXPECT_EQ(s.has_value(), c.ok) << c.w << "x" << c.h;
    if (!s) {
      EXPECT_EQ(s.error(), sentence);
    }
  }
  // Over 120 megapixels is refused on its numbers alone.
  auto big = Stitcher::create(Frame{4'000, 30'001, {}});
  ASSERT_FALSE(big);
  EXPECT_EQ(big.error(), sentence);
}

TEST(Stitcher, UnevenScrollStepsStitchBackIntoThePage) {
  const std::uint32_t h = 300;
  const std::vector<std::uint32_t> tops{0, 37, 37, 151, 152, 260, 398, 410, 600, 777, 800};
  const Frame page = make_page(400, tops.back() + h);
  auto stitcher = Stitcher::create(crop(page, 0, h)).value();
  std::uint32_t previous = 0;
  for (std::size_t i = 1; i < tops.size(); ++i) {
    const auto change = stitcher.append(crop(page, tops[i], h));
    if (tops[i] == previous) {
      EXPECT_EQ(change.kind, Kind::Unchanged) << i;
    } else {
      EXPECT_EQ(change, (Change{Kind::Appended, tops[i] - previous})) << i << " " << stitcher.stats().describe();
    }
    previous = tops[i];
  }
  EXPECT_EQ(stitcher.frames(), tops.size() - 1);
  EXPECT_TRUE(stitcher.at_frontier());
  const Frame result = std::move(stitcher).finish();
  EXPECT_EQ(result.height, page.height);
  EXPECT_TRUE(result.pixels == page.pixels) << "the stitched image differs from the page";
}

TEST(Stitcher, FixedHeaderStaysOnceAtTheTop) {
  const std::uint32_t h = 300;
  const std::uint32_t header = 26;
  const std::vector<std::uint32_t> tops{0, 90, 170, 290, 400};
  const Frame page = make_page(400, tops.back() + h, 11);
  auto framed = [&](std::uint32_t top) {
    Frame f = crop(page, top, h);
    paint_header(f, header);
    return f;
  };
  auto stitcher = Stitcher::create(framed(0)).value();
  for (std::size_t i = 1; i < tops.size(); ++i) {
    EXPECT_EQ(stitcher.append(framed(tops[i])), (Change{Kind::Appended, tops[i] - tops[i - 1]}))
        << i << " " << stitcher.stats().describe();
  }
  // The header once, then the page below it as it scrolled past.
  Frame expected = page;
  paint_header(expected, header);
  const Frame result = std::move(stitcher).finish();
  EXPECT_TRUE(result.pixels == expected.pixels);
}

TEST(Stitcher, StillFramesTinyChangesAndOtherSizes) {
  const Frame page = make_page(400, 600);
  auto stitcher = Stitcher::create(crop(page, 100, 300)).value();
  EXPECT_EQ(stitcher.append(crop(page, 100, 300)).kind, Kind::Unchanged);

  // One changed sample in over 25,000 is below the 0.2 % threshold; the frame still
  // becomes the reference, so the next identical frame is unchanged against it.
  Frame touched = crop(page, 100, 300);
  for (int i = 0; i < 4; ++i) touched.pixels[static_cast<std::size_t>(i)] ^= 0xff;
  EXPECT_EQ(stitcher.append(Frame(touched)).kind, Kind::Unchanged);
  EXPECT_EQ(stitcher.append(Frame(touched)).kind, Kind::Unchanged);

  EXPECT_EQ(stitcher.append(crop(page, 100, 299)).kind, Kind::Uncertain);
  EXPECT_EQ(stitcher.append(Frame{400, 300, {1, 2, 3}}).kind, Kind::Uncertain) << "a malformed buffer";
  EXPECT_EQ(stitcher.total_height(), 300U);
  EXPECT_EQ(stitcher.frames(), 1U);
}

TEST(Stitcher, GoingBackUpRevisitsKnownRows) {
  const Frame page = make_page(400, 1200);
  auto stitcher = Stitcher::create(crop(page, 0, 300)).value();
  ASSERT_EQ(stitcher.append(crop(page, 200, 300)).kind, Kind::Appended);
  ASSERT_EQ(stitcher.append(crop(page, 400, 300)).kind, Kind::Appended);
  const auto canvas = stitcher.canvas();

  // Frames wholly inside known rows leave the canvas alone and only move the reference.
  EXPECT_EQ(stitcher.append_with_recovery(crop(page, 300, 300)).kind, Kind::Revisited);
  EXPECT_EQ(stitcher.reference_top(), 300U);
  EXPECT_EQ(stitcher.append_with_recovery(crop(page, 200, 300)).kind, Kind::Revisited);
  EXPECT_EQ(stitcher.reference_top(), 200U);
  EXPECT_EQ(stitcher.append(crop(page, 350, 300)).kind, Kind::Revisited);
  EXPECT_EQ(stitcher.reference_top(), 350U);
  EXPECT_FALSE(stitcher.at_frontier());
  EXPECT_EQ(stitcher.canvas(), canvas);
  EXPECT_EQ(stitcher.total_height(), 700U);

  // Back to new rows: only the rows below the canvas are added.
  EXPECT_EQ(stitcher.append(crop(page, 500, 300)), (Change{Kind::Appended, 100}));
  const Frame result = std::move(stitcher).finish();
  EXPECT_TRUE(result.pixels == crop(page, 0, 800).pixels);
}

TEST(Stitcher, RecoveryFurtherUpThanTheCanvasFallsThroughToAppend) {
  const Frame page = make_page(400, 900);
  auto stitcher = Stitcher::create(crop(page, 300, 300)).value();
  ASSERT_EQ(stitcher.append(crop(page, 350, 300)).kind, Kind::Appended);
  ASSERT_EQ(stitcher.reference_top(), 50U);
  // 100 rows up is above the canvas's top: a normal append, which never takes a
  // negative offset.
  EXPECT_EQ(stitcher.append_with_recovery(crop(page, 250, 300)).kind, Kind::Uncertain);
  EXPECT_EQ(stitcher.reference_top(), 50U);
}

TEST(Stitcher, AnimationInsideAStillPageIsDynamicStationary) {
  // A still page with a textured column and, beside it, a box of noise that changes
  // completely between frames: most textured cells see no match, the still ones vote 0.
  const std::uint32_t w = 400;
  const std::uint32_t h = 300;
  Frame base{w, h, std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h * 4, 255)};
  const Frame text = make_page(w, h, 3);
  for (std::uint32_t y = 0; y < h; ++y) {
    for (std::uint32_t x = 0; x < 120; ++x) {
      const std::size_t i = (static_cast<std::size_t>(y) * w + x) * 4;
      std::copy_n(text.pixels.begin() + static_cast<std::ptrdiff_t>(i), 4,
                  base.pixels.begin() + static_cast<std::ptrdiff_t>(i));
    }
  }
  auto animated = [&](std::uint64_t seed) {
    Frame f = base;
    std::uint64_t state = seed;
    for (std::uint32_t y = 20; y < 280; ++y) {
      for (std::uint32_t x = 200; x < 390; ++x) {
        const auto r = next_random(state);
        std::uint8_t* p = f.pixels.data() + (static_cast<std::size_t>(y) * w + x) * 4;
        p[0] = static_cast<std::uint8_t>(r);
        p[1] = static_cast<std::uint8_t>(r >> 8);
        p[2] = static_cast<std::uint8_t>(r >> 16);
      }
    }
    return f;
  };
  auto stitcher = Stitcher::create(animated(1)).value();
  const auto change = stitcher.append(animated(2));
  EXPECT_EQ(change.kind, Kind::DynamicStationary) << stitcher.stats().describe();
  EXPECT_EQ(stitcher.stats().candidate, 0);
  EXPECT_EQ(stitcher.frames(), 1U);
}

TEST(Stitcher, HeightLimitIsExactAndLeavesTheCanvas) {
  const Frame page = make_page(64, 40'020);
  auto stitcher = Stitcher::create(crop(page, 0, 39'990)).value();
  EXPECT_EQ(stitcher.append(crop(page, 10, 39'990)), (Change{Kind::Appended, 10}));
  EXPECT_EQ(stitcher.total_height(), 40'000U);
  EXPECT_EQ(stitcher.append(crop(page, 11, 39'990)), (Change{Kind::Limit, 0, Limit::Height}));
  EXPECT_EQ(stitcher.total_height(), 40'000U);
  EXPECT_EQ(stitcher.frames(), 2U);
}

TEST(Stitcher, FrameLimitAcceptsTheThousandthFrame) {
  const std::uint32_t h = 96;
  const std::uint32_t step = 30;
  const Frame page = make_page(64, h + step * 1'001, 5);
  auto stitcher = Stitcher::create(crop(page, 0, h)).value();
  for (std::uint32_t i = 1; i < 1'000; ++i) {
    const auto change = stitcher.append(crop(page, i * step, h));
    ASSERT_EQ(change, (Change{Kind::Appended, step})) << "frame " << i << " " << stitcher.stats().describe();
  }
  EXPECT_EQ(stitcher.frames(), 1'000U);
  EXPECT_EQ(stitcher.append(crop(page, 1'000 * step, h)), (Change{Kind::Limit, 0, Limit::Frames}));
  EXPECT_EQ(stitcher.total_height(), h + 999 * step);
}

TEST(Stitcher, LimitSentences) {
  EXPECT_EQ(explanation(Limit::Megapixels), "The image reached the 120-megapixel limit.");
  EXPECT_EQ(explanation(Limit::Height), "The image reached the 40000-pixel height limit.");
  EXPECT_EQ(explanation(Limit::Frames), "The capture reached the 1,000-frame limit.");
  EXPECT_EQ(explanation(Limit::Memory), "There was not enough memory to extend the image.");
}

TEST(OverlapSeam, ShortOrMismatchedOverlapsCopyOnlyTheNewRows) {
  const Frame page = make_page(256, 600);
  const Frame frame = crop(page, 100, 300);
  const auto& canvas = page.pixels;
  // Agreeing content: the seam lies inside the overlap, in the middle of a window
  // (the best window nearest the centre of the searched range).
  const auto seam = overlap_seam(canvas, 256, 100, frame, 0, 200);
  EXPECT_GE(seam, 30U + 4);
  EXPECT_LE(seam, 200U - 4);
  EXPECT_EQ(seam, 30 + (192 - 30) / 2 + 4);
  // Too short an overlap for one window after the first tenth of the frame.
  EXPECT_EQ(overlap_seam(canvas, 256, 100, frame, 0, 37), 37U);
  EXPECT_EQ(overlap_seam(canvas, 256, 100, frame, 0, 38), 34U);
  // A minimum seam beyond the overlap.
  EXPECT_EQ(overlap_seam(canvas, 256, 100, frame, 195, 200), 200U);
  // Content that agrees nowhere.
  const Frame other = make_page(256, 300, 99);
  EXPECT_EQ(overlap_seam(canvas, 256, 100, other, 0, 200), 200U);
}

}  // namespace
}  // namespace quorbit::core::scroll_capture
