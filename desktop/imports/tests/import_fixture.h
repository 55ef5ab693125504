// A headless application with the library service and the image import managed, and
// picture files made at test time.
#pragma once

#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "core/events/events.h"
#include "core/ids/ids.h"
#include "desktop/imports/library_import/library_import.h"
#include "desktop/library_service/tests/fixture.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::imports::testing {

namespace fs = std::filesystem;
namespace li = library_import;

struct ImportTest : library_service::testing::ServiceTest {
  fs::path files = data / "files";
  core::RecordingEventSink events;

  void SetUp() override {
    ServiceTest::SetUp();
    app.manage(std::make_shared<li::ImportState>());
    // The headless platform recognises no text and finds no labels: imports store their
    // items unenriched, as they do where text recognition is unavailable.
    app.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<platform::HeadlessPlatform>()}));
    fs::create_directories(files);
  }

  // A grey PNG of the given size, different bytes for each seed.
  fs::path png(const fs::path& path, int seed = 0, std::uint32_t side = 24) {
    write(path, library::testing::make_png(side, side, seed));
    return path;
  }
  // A picture in another format, converted from a PNG by ImageMagick.
  fs::path convert(const fs::path& path, const std::string& options = "", int seed = 0) {
    fs::path source = png(path.parent_path() / (".source-" + std::to_string(seed) + ".png"), seed);
    auto command = "convert " + options + " '" + source.string() + "' '" + path.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << command;
    fs::remove(source);
    return path;
  }

  li::ImportRequest request(std::vector<std::string> paths, li::Destination destination = {}) {
    return li::ImportRequest{core::new_uuid(), std::move(paths), std::move(destination)};
  }
  std::expected<core::json::Value, std::string> import(const li::ImportRequest& r) {
    return li::import_images_to(app, events, r);
  }

  // The events of that name, in order.
  std::vector<core::json::Value> emitted(std::string_view name) const {
    std::vector<core::json::Value> out;
    for (const auto& e : events.events())
      if (e.name == name) out.push_back(e.payload);
    return out;
  }
};

}  // namespace quorbit::desktop::imports::testing
