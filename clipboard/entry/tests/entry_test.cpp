// The entry record: file paths, masking and the stored words.
#include "clipboard/entry/entry.h"

#include <gtest/gtest.h>

namespace quorbit::clipboard {
namespace {

Entry file_entry(std::optional<std::string> payload) {
  Entry e;
  e.kind = Kind::file;
  e.payload = std::move(payload);
  return e;
}

TEST(Entry, FilePathsDropEmptyLinesWithoutTrimming) {
  auto e = file_entry("a\n\nb\n");
  EXPECT_EQ(e.file_paths(), (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(e.file_count(), 2u);
  EXPECT_EQ(e.single_file_path(), std::nullopt);
  EXPECT_EQ(file_entry("/x.png\n").single_file_path(), "/x.png");
  EXPECT_EQ(file_entry(" /x.png ").single_file_path(), " /x.png ");
  EXPECT_EQ(file_entry(std::nullopt).file_count(), 0u);
  EXPECT_EQ(file_entry("\n\n").single_file_path(), std::nullopt);

  Entry text;
  text.payload = "/x.png";
  EXPECT_EQ(text.file_count(), std::nullopt);
  EXPECT_TRUE(text.file_paths().empty());
  EXPECT_EQ(text.single_file_path(), std::nullopt);
}

TEST(Entry, MaskedPreviewShowsOnlyTheClampedLength) {
  struct Case {
    std::string preview;
    std::size_t bullets;
  };
  for (const auto& c : std::vector<Case>{
           {"abc", 8}, {std::string(20, 'x'), 20}, {std::string(500, 'x'), 32}, {"", 8}, {"ééééééééé", 9}}) {
    Entry e;
    e.preview = c.preview;
    std::string expected;
    for (std::size_t i = 0; i < c.bullets; ++i) expected += "\u2022";
    EXPECT_EQ(e.masked_preview(), expected) << c.preview;
  }
}

TEST(Entry, StoredWords) {
  EXPECT_EQ(facets_text(parse_facets("numeric,unknown,color")), "color,numeric");
  EXPECT_EQ(facets_text({}), "");
  EXPECT_TRUE(parse_facets("").empty());
  EXPECT_EQ(parse_facet("Color"), std::nullopt);
  EXPECT_EQ(parse_facet("multipleLines"), Facet::multiple_lines);
  EXPECT_EQ(parse_kind("color"), Kind::text);
  EXPECT_EQ(parse_kind("image"), Kind::image);
  EXPECT_EQ(kind_name(Kind::link), "link");
}

}  // namespace
}  // namespace quorbit::clipboard
