// The highlight colour: which values select a swatch and the bytes a swatch gives.
#include <gtest/gtest.h>

#include "core/highlight/highlight.h"

namespace quorbit::core::highlight {
namespace {

TEST(Highlight, SetSelectsSwatchesByExactId) {
  struct Case {
    const char* value;
    std::uint32_t current;
  };
  // "Blue" differs from "blue" only in case and must select the accent colour, as must the empty
  // string.
  for (const auto& c : std::vector<Case>{{"blue", 1}, {"lime", 9}, {"Blue", 0}, {"system", 0}, {"", 0}}) {
    set(c.value);
    EXPECT_EQ(CURRENT.load(), c.current) << c.value;
  }
  EXPECT_FALSE(is_valid("Blue"));
  EXPECT_TRUE(is_valid("graphite"));
  set("orange");
  // Stops the test before the pointer is followed if nothing was selected.
  ASSERT_NE(current(), nullptr);
  EXPECT_EQ(current()->id, "orange");
  set("system");
  EXPECT_EQ(current(), nullptr);
}

TEST(Highlight, SwatchColours) {
  ASSERT_EQ(swatches::all().size(), 9u);
  EXPECT_EQ(swatches::all()[0].rgb(true), (Rgb{10, 132, 255}));
  EXPECT_EQ(swatches::all()[0].rgb(false), (Rgb{0, 122, 255}));
  // Upper-case digits are accepted: FF, D6 and 0A are 255, 214 and 10.
  EXPECT_EQ((Swatch{"x", "#FFD60A", "bad"}.rgb(true)), (Rgb{255, 214, 10}));
  // "bad" has no "#" and the wrong length, so the fallback colour appears.
  EXPECT_EQ((Swatch{"x", "#FFD60A", "bad"}.rgb(false)), (Rgb{10, 132, 255}));
}

}  // namespace
}  // namespace quorbit::core::highlight
