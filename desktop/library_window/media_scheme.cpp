// The media scheme. See media_scheme.h.
#include "desktop/library_window/media_scheme.h"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <vector>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/library_service/state.h"
#include "desktop/library_service/thumbnails.h"

namespace quorbit::desktop::library_window {

namespace fs = std::filesystem;
namespace ls = library_service;
using window_shell::SchemeResponse;
using Failure = std::unexpected<std::string>;

namespace {

// Answers requests for library pictures and recordings made through the media scheme. serve_video
// moves a request to the blocking pool, where media_response checks the method and parses the URL,
// then picks one of two paths: URLs without a hash give a complete picture, URLs with a hash give
// a byte range of a stored file. Both paths look up files under the slot lock and read them after
// releasing it. Failure texts stay internal, as the responder turns a failure into not found.
constexpr std::uint64_t max_range = 8 * 1024 * 1024;
constexpr std::uint64_t max_whole_png = 512ull * 1024 * 1024;

// The views point into the given path, which must outlive them. The result has at least one
// element, so front() is valid even for an empty path. Empty segments are kept: "/a//b" gives "a",
// "" and "b", and a trailing slash adds an empty one, which makes the counts in parse_url fail.
std::vector<std::string_view> segments_of(std::string_view path) {
  if (auto query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
  if (path.starts_with('/')) path.remove_prefix(1);
  std::vector<std::string_view> out;
  for (;;) {
    auto slash = path.find('/');
    out.push_back(path.substr(0, slash));
    if (slash == std::string_view::npos) return out;
    path.remove_prefix(slash + 1);
  }
}

// Accepts lowercase digits only; the same hash in capitals is rejected.
bool is_hash(std::string_view s) {
  return s.size() == 64 && s.find_first_not_of("0123456789abcdef") == std::string_view::npos;
}

struct Url {
  std::string id;
  std::string kind;
  std::string hash;  // stream form only
};

std::optional<Url> parse_url(std::string_view path, const std::string& token) {
  auto s = segments_of(path);
  // Indexes the first two segments without checking, so it may run only after the size test. Both
  // conditions below put that test first and rely on && stopping there.
  auto common = [&](std::string_view last, std::initializer_list<std::string_view> kinds) {
    if (s[0] != token || !core::is_canonical_uuid(s[1])) return false;
    for (auto k : kinds)
      if (last == k) return true;
    return false;
  };
  // Three segments name a picture by item and leave the hash empty; media_response uses that empty
  // hash to choose the path.
  if (s.size() == 3 && common(s[2], {"thumbnail", "gallery", "original"}))
    return Url{std::string(s[1]), std::string(s[2]), {}};
  if (s.size() == 4 && is_hash(s[2]) && common(s[3], {"video", "poster"}))
    return Url{std::string(s[1]), std::string(s[3]), std::string(s[2])};
  return std::nullopt;
}

std::optional<std::uint64_t> number(std::string_view s) {
  if (s.starts_with('+')) s.remove_prefix(1);
  if (s.empty() || s.find_first_not_of("0123456789") != std::string_view::npos) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : s) {
    std::uint64_t digit = std::uint64_t(c - '0');
    // Tests before multiplying, so the value cannot wrap. For 18446744073709551615 the last digit
    // 5 gives a limit of 1844674407370955161, which the value equals, so it passes; a last digit
    // of 6 lowers the limit by one and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

SchemeResponse picture_response(ls::PictureBytes picture, bool head) {
  SchemeResponse r;
  r.status = 200;
  r.headers = {{"Content-Type", picture.media_type},
               {"Content-Length", std::to_string(picture.bytes.size())},
               {"Cache-Control", "private, max-age=31536000, immutable"},
               {"X-Content-Type-Options", "nosniff"},
               {"Access-Control-Allow-Origin", "*"}};
  // A HEAD answer keeps the length of the full picture and leaves out the bytes. The length was
  // taken above, before the bytes are moved away.
  if (!head) r.body = std::move(picture.bytes);
  return r;
}

// Collects the paths in a short locked block and does the reading outside it, so a slow picture
// does not hold up other users of the library.
std::expected<SchemeResponse, std::string> serve_picture(const window_shell::AppHandle& app, const Url& url,
                                                         bool head) {
  auto& state = app.state<ls::LibraryState>();
  fs::path source, cache;
  {
    auto slot = state.lock_slot();
    if (slot.poisoned()) return Failure("Library unavailable");
    auto found = ls::thumbnail_source(*slot, url.id);
    if (!found) return Failure(found.error());
    source = found->picture;
    cache = found->thumbnail_cache;
    // The gallery size has its own cache file, found through the item's key; the thumbnail cache
    // path is replaced before the lock is released.
    if (url.kind == "gallery") {
      auto gallery = (*slot).library->gallery_cache_path(found->key);
      if (!gallery) return Failure(gallery.error().message);
      cache = *gallery;
    }
  }
  std::expected<ls::PictureBytes, std::string> picture;
  if (url.kind == "thumbnail") {
    picture = ls::thumbnail_bytes(source, cache);
  } else if (url.kind == "gallery") {
    picture = ls::gallery_bytes(source, cache);
  } else {
    auto bytes = ls::read_original(source);
    if (!bytes) return Failure(bytes.error());
    // The type is worked out from the bytes before they are moved; the braces evaluate left to
    // right, so doing both in one list would inspect an emptied buffer.
    auto type = picture_media_type(*bytes);
    picture = ls::PictureBytes{std::move(*bytes), type};
  }
  if (!picture) return Failure(picture.error());
  return picture_response(std::move(*picture), head);
}

struct StreamFile {
  fs::path path;
  std::string mime_type;
};

// Reads the item, compares the hash and resolves the path under one lock, so the path and media
// type belong to the same version of the item.
std::expected<StreamFile, std::string> stream_file(const window_shell::AppHandle& app, const Url& url) {
  auto slot = app.state<ls::LibraryState>().lock_slot();
  if (slot.poisoned()) return Failure("Library unavailable");
  auto library = ls::store(*slot);
  if (!library) return Failure(library.error());
  auto item = (*library)->get(url.id);
  if (!item) return Failure(item.error().message);
  const auto* video = std::get_if<library::VideoPayload>(&item->payload.value);
  if (!video) return Failure("Not a recording");
  const auto& asset = url.kind == "video" ? video->asset : video->poster;
  // A URL made for earlier content fails here instead of delivering different bytes under the old
  // hash.
  if (asset.hash != url.hash) return Failure("Media changed");
  auto path = url.kind == "video" ? (*library)->asset_path(url.id) : (*library)->poster_path(url.id);
  if (!path) return Failure(path.error().message);
  return StreamFile{*path, asset.mime_type};
}

// Tab is allowed besides the printable characters. The cast to unsigned matters: bytes from 0x80
// up would be negative in a signed char.
bool visible_ascii(std::string_view value) {
  for (unsigned char c : value)
    if (c != '\t' && (c < 0x20 || c > 0x7E)) return false;
  return true;
}

std::expected<SchemeResponse, std::string> serve_stream(const window_shell::AppHandle& app, const Url& url,
                                                        const window_shell::SchemeRequest& request) {
  auto file = stream_file(app, url);
  if (!file) return Failure(file.error());
  // Opened at the end so that tellg gives the size at once; the read below has to seek back to the
  // start of its range.
  std::ifstream in(file->path, std::ios::binary | std::ios::ate);
  if (!in) return Failure(std::strerror(errno));
  auto end = in.tellg();
  if (end < 0) return Failure("The media file could not be measured.");
  const std::uint64_t size = std::uint64_t(end);
  auto header = request.header("Range");
  if (header && !visible_ascii(*header)) return Failure("Invalid range");
  MediaRange range;
  // A PNG requested without a Range header is sent in one piece up to the larger limit, bypassing
  // the cap in media_range. The test for a size above zero keeps size - 1 from wrapping.
  if (file->mime_type == "image/png" && !header && size > 0 && size <= max_whole_png)
    range = {0, size - 1, MediaRange::State::whole};
  else
    range = media_range(header, size);

  SchemeResponse r;
  if (range.state == MediaRange::State::unsatisfiable) {
    r.status = 416;
    r.headers = {{"Content-Range", fmt::format("bytes */{}", size)}, {"Accept-Ranges", "bytes"}};
    return r;
  }
  // Both ends are inclusive, hence the + 1: bytes 0 to 0 are one byte. Unsatisfiable ranges have
  // already returned, so start is not beyond end.
  const std::uint64_t length = range.end - range.start + 1;
  // HEAD skips the read but gets the same status and headers as GET.
  if (request.method == "GET") {
    r.body.resize(length);
    in.seekg(std::streamoff(range.start));
    in.read(r.body.data(), std::streamsize(length));
    // A short read means the file shrank or failed after it was measured; failing avoids a body
    // shorter than the announced length.
    if (std::uint64_t(in.gcount()) < length) return Failure("Media changed while reading");
  }
  const bool partial = range.state == MediaRange::State::partial;
  r.status = partial ? 206 : 200;
  r.headers = {{"Content-Type", file->mime_type},          {"Accept-Ranges", "bytes"},
               {"Content-Length", std::to_string(length)}, {"Cache-Control", "private, no-store"},
               {"X-Content-Type-Options", "nosniff"},      {"Access-Control-Allow-Origin", "*"}};
  if (partial) r.headers.emplace_back("Content-Range", fmt::format("bytes {}-{}/{}", range.start, range.end, size));
  return r;
}

}  // namespace

// Both ends of the result are inclusive, and one answer covers at most 8 MiB. Without a header, a
// 10 MiB file gives bytes 0 to 8388607 marked partial. An unusable header gives the default
// MediaRange, and so does an empty file, which must be caught before size - 1 is computed.
MediaRange media_range(const std::optional<std::string>& header, std::uint64_t size) {
  const MediaRange none{};
  if (size == 0) return none;
  if (!header) {
    std::uint64_t end = std::min(size, max_range) - 1;
    return {0, end, size > max_range ? MediaRange::State::partial : MediaRange::State::whole};
  }
  std::string_view ranges = *header;
  if (!ranges.starts_with("bytes=")) return none;
  ranges.remove_prefix(6);
  auto hyphen = ranges.find('-');
  // Several ranges in one header are not split up; a comma refuses the whole header.
  if (hyphen == std::string_view::npos || ranges.find(',') != std::string_view::npos) return none;
  auto first = ranges.substr(0, hyphen), second = ranges.substr(hyphen + 1);
  std::uint64_t start = 0, end = size - 1;
  // A missing first number asks for the last bytes: "bytes=-500" on 2000 bytes gives 1500 to 1999.
  // A suffix longer than the file starts at 0, and a suffix of zero is refused.
  if (first.empty()) {
    auto n = number(second);
    if (!n || *n == 0) return none;
    start = *n > size ? 0 : size - *n;
  } else {
    auto s = number(first);
    if (!s) return none;
    start = *s;
    if (!second.empty()) {
      auto e = number(second);
      if (!e) return none;
      // An end past the file is pulled back to the last byte, so "bytes=1500-9999" on 2000 bytes
      // gives 1500 to 1999. A start past the file is not adjusted and is refused below.
      end = std::min(*e, size - 1);
    }
  }
  if (start >= size || end < start) return none;
  // The difference is one less than the length, so exactly 8 MiB stays whole and one byte more is
  // cut. The client has to ask again for the rest.
  if (end - start >= max_range) end = start + max_range - 1;
  return {start, end, MediaRange::State::partial};
}

std::string picture_media_type(std::string_view b) {
  using namespace std::literals;
  struct Signature {
    std::string_view magic;
    std::string_view type;
  };
  // The sv suffix keeps embedded zero bytes. Built from a plain pointer, a signature that starts
  // with a zero byte would be empty, and starts_with would then match every picture.
  static constexpr Signature signatures[] = {
      {"\x89PNG\r\n\x1a\n"sv, "image/png"},
      {"\xFF\xD8\xFF"sv, "image/jpeg"},
      {"GIF87a"sv, "image/gif"},
      {"GIF89a"sv, "image/gif"},
      {"II*\0"sv, "image/tiff"},
      {"MM\0*"sv, "image/tiff"},
      {"DDS "sv, "image/vnd-ms.dds"},
      {"BM"sv, "image/bmp"},
      {"\0\0\1\0"sv, "image/x-icon"},
      {"#?RADIANCE"sv, "image/vnd.radiance"},
      {"\x76\x2F\x31\x01"sv, "image/x-exr"},
      {"farbfeld"sv, "image/png"},  // its own type is not an image type
      {"qoif"sv, "image/x-qoi"},
  };
  for (const auto& s : signatures)
    if (b.starts_with(s.magic)) return std::string(s.type);
  // RIFF and ftyp are containers shared by several formats, so the name at offset 8 is checked
  // too. The length of 12 covers those four bytes and keeps substr in range.
  if (b.size() >= 12 && b.starts_with("RIFF") && b.substr(8, 4) == "WEBP") return "image/webp";
  if (b.size() >= 12 && b.substr(4, 4) == "ftyp" && (b.substr(8, 4) == "avif" || b.substr(8, 4) == "avis"))
    return "image/avif";
  if (b.size() >= 2 && b[0] == 'P' && b[1] >= '1' && b[1] <= '7') return "image/x-portable-anymap";
  if (b.size() >= 2 && b[0] == '\x0A' && (b[1] == 0 || (b[1] >= 2 && b[1] <= 5))) return "image/vnd.zbrush.pcx";
  // Unrecognised bytes, including an empty buffer, are labelled PNG and not refused.
  return "image/png";
}

std::expected<SchemeResponse, std::string> media_response(const window_shell::AppHandle& app,
                                                          const window_shell::SchemeRequest& request) {
  if (request.method != "GET" && request.method != "HEAD") return Failure("Unsupported method");
  // The state is looked up with try_state, so a request that arrives before it exists gets the
  // same failure as a bad URL.
  auto state = app.try_state<ls::LibraryState>();
  auto url = state ? parse_url(request.path, state->media_token()) : std::nullopt;
  if (!url) return Failure("Invalid media URL");
  if (url->hash.empty()) return serve_picture(app, *url, request.method == "HEAD");
  return serve_stream(app, *url, request);
}

// Checks the first path segment alone; the rest of the URL is parsed later in media_response.
bool media_request_admitted(const window_shell::AppHandle& app, std::string_view path) {
  auto state = app.try_state<ls::LibraryState>();
  if (!state) return false;
  const std::string& token = state->media_token();
  auto first = segments_of(path).front();
  // The lengths must match before the loop, which indexes both strings up to the token's size.
  if (first.size() != token.size()) return false;
  // Compared in constant time: the server answers every local program.
  unsigned char differ = 0;
  // Differences are gathered with OR and the loop has no early exit, so its length does not depend
  // on where the first wrong character is.
  for (std::size_t i = 0; i < token.size(); ++i) differ |= static_cast<unsigned char>(first[i] ^ token[i]);
  return differ == 0;
}

// Returns at once; the request and responder are moved into the job, which owns them until it has
// answered.
void serve_video(const window_shell::AppHandle& app, window_shell::SchemeRequest request,
                 window_shell::SchemeResponder responder) {
  // When the pool has stopped the job is dropped unrun, and its responder answers 404.
  (void)core::blocking_pool().post([app, request = std::move(request), responder = std::move(responder)]() mutable {
    auto response = media_response(app, request);
    responder.respond(response ? std::move(*response) : SchemeResponse::not_found());
  });
}

}  // namespace quorbit::desktop::library_window
