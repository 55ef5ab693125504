// The link-sharing service's create and revoke requests over HTTPS (libcurl): where the service
// is, how each request's client is set up, the request itself and how its answer is
// read and tested. TLS peer and host verification are always on; tests reach a loopback
// service by giving a private certificate authority and a connect-to mapping, never by
// weakening the checks. The share's bearer secret goes only into the Authorization
// header: never into a log line, an event or an error sentence.
//
// Thread-safe: every request builds its own client. Blocking: run on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/error/error.h"
#include "desktop/sharing/endpoint.h"
#include "desktop/sharing/prepare.h"
#include "desktop/sharing/receipts.h"

namespace quorbit::desktop::sharing {

// The origin's serialisation ("https://host"), or "The sharing service address is invalid."
[[nodiscard]] std::expected<std::string, std::string> share_origin(const ServiceEndpoint& endpoint);

inline constexpr std::string_view kUserAgent = "Quorbit/0.4.16";
inline constexpr std::size_t kMaxAnswerBytes = 16'384;

// (body bytes ÷ 65,536) + 60 seconds.
std::uint64_t upload_timeout_seconds(std::size_t body_bytes);

enum class CreateFailure {
  gone,     // 410: the secret's share expired or was revoked; drop its pending entry
  refused,  // the service refused; the sentence says why and when to retry
  network,  // no answer, or the answer could not be read
  invalid,  // the answer was not a receipt for what was sent
  local,    // the address or the client could not be set up
};
using CreateError = core::Error<CreateFailure>;

// POST {origin}/api/shares with the body, "Authorization: Bearer <secret>" and the
// content type, and nothing else of ours. The receipt comes back validated, matched
// against what was sent and carrying the share's own source id.
[[nodiscard]] std::expected<ShareRecord, CreateError> create_share(const ServiceEndpoint& endpoint,
                                                                   const PreparedContent& content,
                                                                   std::string_view secret,
                                                                   const std::optional<std::string>& source_id);

// DELETE {origin}/api/shares/{id} with "Authorization: Bearer <secret>", no body and the
// client's default time-out. Nothing when the service answered 204, 404 or 410 (revoked,
// or already gone); otherwise the network, status or limit sentence.
[[nodiscard]] std::expected<void, std::string> revoke_share(const ServiceEndpoint& endpoint, std::string_view id,
                                                            std::string_view secret);

}  // namespace quorbit::desktop::sharing
