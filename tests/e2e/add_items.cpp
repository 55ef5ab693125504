// quorbit-e2e-add-items LIBRARY COUNT PNG
//
// Puts COUNT items into a capture library that no program holds open, through the store:
// in turn a screenshot (the PNG), a text and a colour. Every seventh title holds
// "invoice". The browser tests of the library window page through them.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "library/library.h"

using namespace quorbit;

int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: %s LIBRARY COUNT PNG\n", argv[0]);
    return 2;
  }
  auto opened = library::Library::open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream png;
  png << in.rdbuf();
  const std::string bytes = png.str();
  // The PNG's size from its header.
  auto be32 = [&](std::size_t at) {
    return std::uint32_t(std::uint8_t(bytes[at])) << 24 | std::uint32_t(std::uint8_t(bytes[at + 1])) << 16 |
           std::uint32_t(std::uint8_t(bytes[at + 2])) << 8 | std::uint32_t(std::uint8_t(bytes[at + 3]));
  };
  const int count = std::stoi(argv[2]);
  for (int n = 1; n <= count; ++n) {
    library::NewItem item;
    item.id = core::new_uuid();
    item.title = (n % 7 == 0 ? "invoice " : "item ") + std::to_string(n);
    item.context = desktop::library_service::normalize_context(std::nullopt);
    std::optional<std::string_view> picture;
    switch (n % 3) {
      case 0:
        item.payload = library::NewImage{be32(16), be32(20)};
        picture = bytes;
        break;
      case 1:
        item.payload = library::NewText{"text of item " + std::to_string(n)};
        break;
      default:
        item.payload = library::NewColor{"#3366CC"};
        break;
    }
    if (auto made = opened->ingest(item, picture); !made) {
      std::fprintf(stderr, "%s\n", made.error().message.c_str());
      return 1;
    }
  }
  return 0;
}
