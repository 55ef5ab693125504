// The media scheme over a real library: URL grammar, pictures made once and cached,
// byte ranges of recordings, and the one not-found answer for everything else.
#include <gtest/gtest.h>

#include <future>

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_service/video.h"
#include "desktop/library_window/media_scheme.h"
#include "desktop/vips/vips.h"

namespace quorbit::desktop::library_window {
namespace {

namespace ls = library_service;
using window_shell::HeaderList;
using window_shell::SchemeRequest;
using window_shell::SchemeResponse;
using State = MediaRange::State;

// Each row pairs a Range header and a file size with the range media_range must return. A result
// is whole only when no header was sent and the file fits in one answer; once a header is accepted
// the state is partial, even where it covers all 1000 bytes.
TEST(MediaRanges, FollowTheRangeRules) {
  constexpr std::uint64_t MiB = 1024 * 1024;
  struct Case {
    std::optional<std::string> header;
    std::uint64_t size;
    MediaRange range;
  };
  // A default-made MediaRange is the refusal value, so changing the defaults of its fields would
  // change what these rows expect.
  const MediaRange unsatisfiable{};
  // Worked rows: 9 MiB without a header is cut to the first 8 MiB, so the last byte is 8 * 1048576
  // - 1 = 8388607. A suffix of 500 on 1000 bytes starts at 1000 - 500 = 500, and a suffix of 5000
  // is clamped to start at 0. An end past the file is clamped to 999, while a start at 1000 is
  // refused. The twenty-digit number does not fit 64 bits and must be refused, not wrapped round.
  const Case cases[] = {
      {std::nullopt, 0, unsatisfiable},
      {"bytes=0-", 0, unsatisfiable},
      {std::nullopt, 3 * MiB, {0, 3 * MiB - 1, State::whole}},
      {std::nullopt, 9 * MiB, {0, 8 * MiB - 1, State::partial}},
      {"bytes=0-", 20 * MiB, {0, 8388607, State::partial}},
      {"bytes=-500", 1000, {500, 999, State::partial}},
      {"bytes=-5000", 1000, {0, 999, State::partial}},
      {"bytes=+5-+9", 1000, {5, 9, State::partial}},
      {"bytes=990-5000", 1000, {990, 999, State::partial}},
      {"bytes=0-99,200-299", 1000, unsatisfiable},
      {"bytes=0-1,5-6", 20 * MiB, unsatisfiable},
      {"bytes=1000-", 1000, unsatisfiable},
      {"bytes=5-2", 1000, unsatisfiable},
      {"bytes=abc", 1000, unsatisfiable},
      {"bytes=-0", 1000, unsatisfiable},
      {"bytes=-", 1000, unsatisfiable},
      {"Bytes=0-", 1000, unsatisfiable},
      {"bytes= 0-", 1000, unsatisfiable},
      {"bytes=99999999999999999999-", 1000, unsatisfiable},
  };
  // The header text is printed on failure because the loop gives each row the same source line.
  for (const auto& c : cases) EXPECT_EQ(media_range(c.header, c.size), c.range) << c.header.value_or("none");
}

TEST(MediaTypes, OriginalsAreNamedByTheirFirstBytes) {
  EXPECT_EQ(picture_media_type("\x89PNG\r\n\x1a\nrest"), "image/png");
  EXPECT_EQ(picture_media_type("\xFF\xD8\xFF\xE0"), "image/jpeg");
  // The length is passed because the literal holds NUL bytes, at which a plain C string would end:
  // 4 for RIFF, 4 for the size and 8 for the rest make 16.
  EXPECT_EQ(picture_media_type(std::string("RIFF\x10\0\0\0WEBPVP8 ", 16)), "image/webp");
  EXPECT_EQ(picture_media_type("GIF89a"), "image/gif");
  // Bytes that match no known signature, here and in the next check, fall back to image/png
  // instead of failing.
  EXPECT_EQ(picture_media_type("farbfeld"), "image/png");
  EXPECT_EQ(picture_media_type("hello"), "image/png");
}

// The fixture calls the scheme handler directly and keeps its answers as plain values, so no
// window or web view takes part.
struct Media : ls::testing::ServiceTest {
  std::string token() { return state->media_token(); }
  // The handler answers through a callback, which may come later or from another thread. The
  // promise turns that into a return value: the call blocks until the responder has run, which
  // also keeps the captured promise alive long enough. A request that is never answered would hang
  // the test.
  SchemeResponse get(const std::string& path, HeaderList headers = {}, std::string method = "GET") {
    std::promise<SchemeResponse> answered;
    serve_video(app, SchemeRequest{std::move(method), path, std::move(headers), {}},
                window_shell::SchemeResponder([&](SchemeResponse r) { answered.set_value(std::move(r)); }));
    return answered.get_future().get();
  }
  // Names are compared with exact case and the first match wins. A missing header and an empty one
  // both give an empty string.
  std::string header(const SchemeResponse& r, std::string_view name) {
    for (const auto& [n, v] : r.headers)
      if (n == name) return v;
    return "";
  }
  std::string add_picture(std::uint32_t width, std::uint32_t height) {
    auto id = core::new_uuid();
    auto png = std::make_shared<const std::string>(library::testing::make_png(width, height));
    // EXPECT is used because the ASSERT macros return without a value and so cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(ls::save_capture_png(app, {id, "", width, height, false}, png, std::nullopt, ""));
    return id;
  }
  // A recording of `size` bytes (an MP4 header, then zeros) with a poster.
  ls::SavedVideo add_recording(std::size_t size) {
    std::string mp4(size, '\0');
    // The 12 bytes are a box length of 0x18, the type ftyp and the brand isom, written over the
    // zeros so the size stays as asked. The literal is split because f is a hex digit and would
    // otherwise be read as part of the \x18 escape. The explicit length keeps the leading NULs.
    mp4.replace(0, 12,
                std::string("\0\0\0\x18"
                            "ftypisom",
                            12));
    write(data / "job" / "recording.mp4", mp4);
    auto id = core::new_uuid();
    {
      // The slot lock lasts to the end of this block, so it is released before video_result is
      // called with the app.
      auto slot = state->lock_slot();
      auto library = ls::store(*slot);
      library::NewItem item;
      item.id = id;
      item.title = "Screen recording";
      item.context = ls::normalize_context(std::nullopt);
      item.payload = library::NewVideo{64, 48, 2.5};
      auto stored = (*library)->ingest_video(item, data / "job" / "recording.mp4", library::testing::make_png(64, 48));
      EXPECT_TRUE(stored) << stored.error().message;
    }
    return ls::video_result(app, id).value();
  }
  // Cuts off the scheme and host, leaving the part that SchemeRequest takes as its path.
  static std::string path_of(const std::string& url) {
    return url.substr(std::string_view("quorbit-video://localhost").size());
  }
};

TEST_F(Media, ThumbnailIsMadeOnceAsJpegAndServedWithItsHeaders) {
  auto id = add_picture(2880, 1800);
  // The query must not disturb the path match: the later request without it has to return the same
  // bytes.
  auto first = get("/" + token() + "/" + id + "/thumbnail?rev=3");
  ASSERT_EQ(first.status, 200);
  // Comparing the whole list also catches a header that was added by mistake.
  EXPECT_EQ(first.headers, (HeaderList{{"Content-Type", "image/jpeg"},
                                       {"Content-Length", std::to_string(first.body.size())},
                                       {"Cache-Control", "private, max-age=31536000, immutable"},
                                       {"X-Content-Type-Options", "nosniff"},
                                       {"Access-Control-Allow-Origin", "*"}}));
  // libvips reads from this buffer without copying it, so first has to outlive image.
  vips::Image image(vips_image_new_from_buffer(first.body.data(), first.body.size(), "", nullptr));
  ASSERT_TRUE(image);
  // At a height of 480 the 2880 by 1800 source would be 768 wide, so 624 shows that the thumbnail
  // does not keep the source's proportions.
  EXPECT_EQ(image->Xsize, 624);
  EXPECT_EQ(image->Ysize, 480);
  EXPECT_EQ(get("/" + token() + "/" + id + "/thumbnail").body, first.body);  // from the cache

  auto head = get("/" + token() + "/" + id + "/gallery", {}, "HEAD");
  EXPECT_EQ(head.status, 200);
  EXPECT_TRUE(head.body.empty());
  // HEAD reports the length a GET would have, although its own body is empty.
  EXPECT_NE(header(head, "Content-Length"), "0");
  auto original = get("/" + token() + "/" + id + "/original");
  EXPECT_EQ(header(original, "Content-Type"), "image/png");
}

TEST_F(Media, EverythingThatCannotBeServedIsOneNotFound) {
  auto id = add_picture(40, 30);
  auto video = add_recording(1000);
  auto stream = path_of(video.url);
  std::string upper = id;
  // The cast matters because toupper is undefined for a negative char.
  for (auto& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
  // The paths break one part of a valid address at a time: token, id, hash length, segment count,
  // kind, and a well-formed hash that does not belong to the item.
  const std::string paths[] = {
      "/" + core::new_uuid() + "/" + id + "/thumbnail",                  // wrong token
      "/" + token() + "/" + upper + "/thumbnail",                        // upper-case id
      "/" + token() + "/" + id + "/" + std::string(63, 'a') + "/video",  // short hash
      "/" + token() + "/" + id + "//thumbnail",                          // empty segment
      "/" + token() + "/" + id + "/thumbnail/",
      "/" + token() + "/" + id + "/icon",
      "/" + token() + "/" + id + "/" + std::string(64, 'a') + "/video",        // not a recording
      "/" + token() + "/" + video.id + "/" + std::string(64, 'a') + "/video",  // media changed
  };
  for (const auto& p : paths) {
    auto r = get(p);
    EXPECT_EQ(r.status, 404) << p;
    // Status, headers and body are the same for each path, so the answer does not reveal which
    // part was wrong.
    EXPECT_EQ(r.headers, (HeaderList{{"Cache-Control", "no-store"}})) << p;
    EXPECT_TRUE(r.body.empty()) << p;
  }
  // The same stream path is valid for GET, so here the method alone causes the refusal.
  EXPECT_EQ(get(stream, {}, "POST").status, 404);
  // A control character in the header gives 404, unlike a merely unusable range, which gives 416.
  EXPECT_EQ(get(stream, {{"Range", "bytes=0-\x01"}}).status, 404);
}

TEST_F(Media, RecordingsAreServedInRangesOfAtMostEightMebibytes) {
  auto video = add_recording(20 * 1024 * 1024);
  auto stream = path_of(video.url);
  // No range is asked for, yet the answer is 206: 20 MiB is 20971520 bytes, more than one answer
  // carries, so the first 8388608 are sent and Content-Range tells the player the full size.
  auto first = get(stream);
  EXPECT_EQ(first.status, 206);
  EXPECT_EQ(header(first, "Content-Range"), "bytes 0-8388607/20971520");
  EXPECT_EQ(header(first, "Content-Length"), "8388608");
  EXPECT_EQ(first.body.size(), 8388608u);
  EXPECT_EQ(first.body.substr(4, 4), "ftyp");
  auto multi = get(stream, {{"Range", "bytes=0-1,5-6"}});
  EXPECT_EQ(multi.status, 416);
  // A refused range still names the total size, so the client can ask again with a range that
  // fits.
  EXPECT_EQ(multi.headers, (HeaderList{{"Content-Range", "bytes */20971520"}, {"Accept-Ranges", "bytes"}}));
  // The last 500 bytes are selected and counted as for GET, but not sent.
  auto head = get(stream, {{"Range", "bytes=-500"}}, "HEAD");
  EXPECT_EQ(head.status, 206);
  EXPECT_EQ(header(head, "Content-Length"), "500");
  EXPECT_TRUE(head.body.empty());

  auto poster = get(path_of(video.poster_url));
  EXPECT_EQ(poster.status, 200);  // a PNG without a range comes whole
  EXPECT_EQ(header(poster, "Content-Type"), "image/png");
  // An explicit range turns the answer into 206 even when it spans the complete poster.
  EXPECT_EQ(get(path_of(video.poster_url), {{"Range", "bytes=0-"}}).status, 206);
  EXPECT_EQ(get("/" + token() + "/" + video.id + "/thumbnail").status, 200);  // made from the poster
}

}  // namespace
}  // namespace quorbit::desktop::library_window
