// Search: filters, query matching and the listing order.
#include "clipboard/search/search.h"

#include <gtest/gtest.h>

namespace quorbit::clipboard::search {
namespace {

// The preview is copied from the payload before the payload is moved away; the other order would
// read a moved-from value. Without a payload it becomes "Image".
Entry entry(std::string id, Kind kind, std::optional<std::string> payload, bool pinned = false) {
  Entry e;
  e.id = std::move(id);
  e.kind = kind;
  e.preview = payload.value_or("Image");
  e.payload = std::move(payload);
  e.pinned = pinned;
  return e;
}

TEST(Search, FilterNames) {
  for (std::string_view name : {"all", "text", "link", "image", "file", "color", "pinned"})
    EXPECT_TRUE(parse_filter(name)) << name;
  for (std::string_view name : {"Pinned", "images", ""}) EXPECT_FALSE(parse_filter(name)) << name;
}

TEST(Search, QueryMatching) {
  Entry photo = entry("1", Kind::text, "A photo of Über");
  // The first three reduce to an empty query and match everything. The last two need Unicode lower
  // case, as folding ASCII letters would not make "Ü" equal "ü".
  for (std::string_view q : {"", "   ", "###", "## Photo ", "PHOTO", "über", "ÜBER"})
    EXPECT_TRUE(matches(photo, q)) << q;
  EXPECT_FALSE(matches(photo, "video"));

  Entry secret = entry("2", Kind::text, "hunter2 password");
  secret.secret = true;
  // The source name matches although the entry is secret; the payload text below must not.
  secret.source_name = "KeePassXC";
  EXPECT_TRUE(matches(secret, "keepass"));
  EXPECT_FALSE(matches(secret, "hunter2"));

  Entry long_payload = entry("3", Kind::text, "short preview");
  // Replaces the preview the helper made from the payload, so that the word can be found in the
  // payload alone.
  long_payload.preview = "short";
  long_payload.payload = "short preview with a needle at the end";
  EXPECT_TRUE(matches(long_payload, "NEEDLE"));
}

TEST(Search, FiltersAndOrder) {
  std::vector<Entry> list{
      entry("new-text", Kind::text, "hello"),
      entry("png-file", Kind::file, "/tmp/shot.PNG"),
      entry("two-pngs", Kind::file, "/a.png\n/b.png"),
      entry("picture", Kind::image, std::nullopt),
      entry("old-pinned", Kind::link, "https://example.com", true),
  };
  // A text entry with the colour facet must show up under the colour filter.
  list[0].facets.insert(Facet::color);
  auto ids = [&](Filter f, std::string_view q = "") {
    std::vector<std::string> out;
    for (auto i : visible(list, q, f)) out.push_back(list[i].id);
    return out;
  };
  // The pinned entry comes first although it is the last in the list; the others keep their order.
  EXPECT_EQ(ids(Filter::all), (std::vector<std::string>{"old-pinned", "new-text", "png-file", "two-pngs", "picture"}));
  // "shot.PNG" counts despite its upper case extension; an entry of two paths doesn't, even though
  // both are images.
  EXPECT_EQ(ids(Filter::image), (std::vector<std::string>{"png-file", "picture"}));
  EXPECT_EQ(ids(Filter::file), (std::vector<std::string>{"png-file", "two-pngs"}));
  EXPECT_EQ(ids(Filter::pinned), (std::vector<std::string>{"old-pinned"}));
  EXPECT_EQ(ids(Filter::color), (std::vector<std::string>{"new-text"}));
  EXPECT_EQ(ids(Filter::link), (std::vector<std::string>{"old-pinned"}));
  // Found through the paths in preview and payload, since ids are not searched.
  EXPECT_EQ(ids(Filter::all, "png"), (std::vector<std::string>{"png-file", "two-pngs"}));
}

}  // namespace
}  // namespace quorbit::clipboard::search
