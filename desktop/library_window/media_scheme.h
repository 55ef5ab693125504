// The "quorbit-video" scheme, through which pages load library pictures, recordings and
// their posters. Only the path is looked at (host and query are ignored); its segments
// are compared as raw text:
//
//   form      segments                                    answer
//   picture   {token}/{item id}/thumbnail|gallery|original  200, the picture
//   stream    {token}/{item id}/{asset hash}/video|poster   200/206/416, byte ranges
//
// token is this launch's media token, item id a canonical lower-case UUID, asset hash 64
// lower-case hex digits naming the asset the URL was made for ("Media changed" once the
// item's asset is another). Headless pages reach the scheme at /quorbit-video/…; under
// GTK the media player reaches it on a loopback HTTP server, where a path whose first
// segment is not this launch's token is refused before the scheme sees it
// (media_request_admitted, 403).
//
//   case                 status  headers (in order)
//   picture              200     Content-Type, Content-Length, Cache-Control "private,
//                                max-age=31536000, immutable", X-Content-Type-Options
//                                "nosniff", Access-Control-Allow-Origin "*"
//   stream, whole        200     Content-Type (the asset's), Accept-Ranges "bytes",
//                                Content-Length, Cache-Control "private, no-store",
//                                X-Content-Type-Options "nosniff",
//                                Access-Control-Allow-Origin "*"
//   stream, partial      206     as whole, then Content-Range "bytes {s}-{e}/{size}"
//   unsatisfiable range  416     Content-Range "bytes */{size}", Accept-Ranges "bytes"
//   anything else        404     Cache-Control "no-store", no body; the reason is
//                                neither shown nor logged
//
// A range answer carries at most 8 MiB; a PNG asked for without a Range header is sent
// whole up to 512 MiB. HEAD answers the same headers with no body.
//
// Threading: serve_video returns at once from any thread; the responder is used once,
// from a blocking worker. The library slot is held only while the item and its paths
// are looked up, never while a file is read, decoded or written.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::library_window {

void serve_video(const window_shell::AppHandle& app, window_shell::SchemeRequest request,
                 window_shell::SchemeResponder responder);

// The scheme's gate on loopback HTTP: whether the path's first segment is this launch's
// media token (false before the library state is managed). Any thread.
bool media_request_admitted(const window_shell::AppHandle& app, std::string_view path);

// The response to one request, or the reason it cannot be served.
std::expected<window_shell::SchemeResponse, std::string> media_response(const window_shell::AppHandle& app,
                                                                        const window_shell::SchemeRequest& request);

// The byte range of one stream request for a file of `size` bytes.
struct MediaRange {
  enum class State { whole, partial, unsatisfiable };
  std::uint64_t start = 0;
  std::uint64_t end = 0;  // inclusive
  State state = State::unsatisfiable;
  friend bool operator==(const MediaRange&, const MediaRange&) = default;
};
MediaRange media_range(const std::optional<std::string>& header, std::uint64_t size);

// The media type of an original picture from its first bytes; "image/png" when unknown.
std::string picture_media_type(std::string_view bytes);

}  // namespace quorbit::desktop::library_window
