// Library media in a real WebKitGTK window: a recording in a real library plays from the
// media server on 127.0.0.1 (WebKitGTK's player loads no custom scheme), which refuses a
// path without this launch's token and answers byte ranges as the scheme does.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/video.h"
#include "desktop/library_window/media_scheme.h"
#include "library/library.h"
#include "tests/support/gtk_harness.h"

namespace quorbit::desktop::testing {
namespace {

namespace fs = std::filesystem;
namespace ls = library_service;

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

// A two-second VP9 recording in MP4 (GStreamer's good plugins decode it), with a poster.
void make_recording(const fs::path& folder) {
  auto ffmpeg = [](const std::string& args) {
    return std::system(("ffmpeg -v error -y -f lavfi -i testsrc=size=64x48:rate=10 " + args).c_str());
  };
  ASSERT_EQ(ffmpeg("-t 2 -c:v libvpx-vp9 -pix_fmt yuv420p -b:v 50k " + (folder / "clip.mp4").string()), 0);
  ASSERT_EQ(ffmpeg("-frames:v 1 " + (folder / "poster.png").string()), 0);
}

// What curl reads from the media server: "<status> <a header's value> <body bytes>".
std::string fetch(const std::string& url, const std::string& header, const std::string& options = "") {
  auto out = shell("curl -s -o /dev/null " + options + " -w '%{http_code} %header{" + header + "} %{size_download}' '" +
                   url + "'");
  return out;
}

struct Probe {
  std::string ranged, wrong_token, no_token, head;
};

// curl, not httplib's client: the library is built with OpenSSL and its client class is
// larger there than a program without OpenSSL's headers sees it.
Probe probe(const std::string& origin, const std::string& path, const std::string& token) {
  std::string wrong = path;
  wrong.replace(1, token.size(), core::new_uuid());
  return {fetch(origin + path, "content-range", "-H 'Range: bytes=10-19'"), fetch(origin + wrong, "content-range"),
          fetch(origin + path.substr(token.size() + 1), "content-range"),
          fetch(origin + path, "content-length", "-I -H 'Range: bytes=0-99'")};
}

TEST(GtkMedia, ARecordingPlaysFromTheMediaServerWhichChecksTheTokenAndAnswersRanges) {
  fs::path data = fs::temp_directory_path() / ("quorbit-gtk-media-" + std::to_string(getpid()));
  fs::remove_all(data);
  fs::create_directories(data / "job");
  make_recording(data / "job");
  if (HasFatalFailure()) return;
  const auto clip_size = fs::file_size(data / "job" / "clip.mp4");

  GtkHarness h;
  auto handle = h.app->handle();
  auto state = std::make_shared<ls::LibraryState>(data);
  handle.manage(state);
  std::string id = core::new_uuid();
  {
    auto slot = state->lock_slot();
    auto library = ls::store(*slot);
    ASSERT_TRUE(library) << library.error();
    library::NewItem item;
    item.id = id;
    item.title = "Recording";
    item.context = ls::normalize_context(std::nullopt);
    item.payload = library::NewVideo{64, 48, 2};
    auto stored = (*library)->ingest_video(item, data / "job" / "clip.mp4", read_bytes(data / "job" / "poster.png"));
    ASSERT_TRUE(stored) << stored.error().message;
  }
  auto video = ls::video_result(handle, id);
  ASSERT_TRUE(video) << video.error();
  const std::string path = video->url.substr(std::string_view("quorbit-video://localhost").size());

  h.app->register_scheme(
      "quorbit-video",
      [](const AppHandle& a, SchemeRequest request, SchemeResponder responder) {
        library_window::serve_video(a, std::move(request), std::move(responder));
      },
      library_window::media_request_admitted);
  h.commands["recording"] = [&](const AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::result(video->url));
    return true;
  };
  Probe probed;
  h.commands["probe"] = [&](const AppHandle&, IpcRequest& r) {
    // The server and the scheme answer on their own threads: waiting here is safe.
    probed = probe(h.backend->media_origin(), path, state->media_token());
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  h.page("index.html", R"(<body><script>
(async () => {
  const url = (await call("recording")).value;
  const media = params.get("media");
  const v = document.createElement("video");
  v.muted = true;
  v.preload = "metadata";
  const loaded = new Promise((resolve) => {
    v.addEventListener("loadedmetadata", () => resolve({width: v.videoWidth, height: v.videoHeight, duration: v.duration}));
    v.addEventListener("error", () => resolve({error: v.error ? v.error.code : -1}));
  });
  v.src = url.replace("quorbit-video://localhost", media);
  document.body.append(v);
  const r = await loaded;
  r.media = media;
  await call("probe");
  report(r);
})();
</script></body>)");
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html", .title = "Quorbit Library"}));
  });

  auto r = h.reports["library"];  // a copy: a missing key reads as null
  EXPECT_TRUE(r["media"].is_string() && r["media"].get<std::string>().starts_with("http://127.0.0.1:")) << r.dump();
  EXPECT_FALSE(r.contains("error")) << "media error " << r.dump();
  EXPECT_EQ(r["width"], 64);
  EXPECT_EQ(r["height"], 48);
  EXPECT_NEAR(r.value("duration", 0.0), 2.0, 0.2);

  EXPECT_EQ(probed.ranged, "206 bytes 10-19/" + std::to_string(clip_size) + " 10");
  EXPECT_EQ(probed.wrong_token, "403  9");  // "Forbidden", and the scheme never asked
  EXPECT_EQ(probed.no_token, "403  9");
  EXPECT_EQ(probed.head, "206 100 0");
  fs::remove_all(data);
}

}  // namespace
}  // namespace quorbit::desktop::testing
