// quorbit-e2e-add-recording LIBRARY RECORDING.mp4 POSTER.png WIDTH HEIGHT SECONDS
//
// Puts one recording into a capture library that no program holds open, as the video
// recorder would, and prints its item id: the browser tests play recordings from the
// library before the program has a command that records one.
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "library/library.h"

using namespace quorbit;

int main(int argc, char** argv) {
  if (argc != 7) {
    std::fprintf(stderr, "usage: %s LIBRARY RECORDING.mp4 POSTER.png WIDTH HEIGHT SECONDS\n", argv[0]);
    return 2;
  }
  auto opened = library::Library::open(argv[1]);
  if (!opened) {
    std::fprintf(stderr, "%s\n", opened.error().message.c_str());
    return 1;
  }
  std::ifstream in(argv[3], std::ios::binary);
  std::stringstream poster;
  poster << in.rdbuf();
  library::NewItem item;
  item.id = core::new_uuid();
  item.title = "Recording";
  item.context = desktop::library_service::normalize_context(std::nullopt);
  item.payload =
      library::NewVideo{std::uint32_t(std::stoul(argv[4])), std::uint32_t(std::stoul(argv[5])), std::stod(argv[6])};
  auto made = opened->ingest_video(item, argv[2], poster.str());
  if (!made) {
    std::fprintf(stderr, "%s\n", made.error().message.c_str());
    return 1;
  }
  std::printf("%s\n", made->id.c_str());
  return 0;
}
