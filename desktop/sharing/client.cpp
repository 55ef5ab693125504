// The link-sharing service client (see client.h).
#include "desktop/sharing/client.h"

#include <curl/curl.h>

#include <memory>

#include <fmt/format.h>

#include "desktop/sharing/limits.h"

#ifndef QUORBIT_SHARE_ORIGIN
// Both macros may be set when building, but they have to agree: share_origin refuses an origin
// whose host differs from QUORBIT_SHARE_HOST, so overriding only one of them can make create and
// revoke fail before anything is sent.
#define QUORBIT_SHARE_ORIGIN "https://share.quorbit.app"
#endif
#ifndef QUORBIT_SHARE_HOST
#define QUORBIT_SHARE_HOST "share.quorbit.app"
#endif

namespace quorbit::desktop::sharing {
namespace {

constexpr std::string_view kInvalidAddress = "The sharing service address is invalid.";
constexpr std::string_view kInvalidResponse = "The sharing service returned an invalid response.";
constexpr std::string_view kGone =
    "The previous share expired or was revoked. Create a link again to start a new share.";
constexpr std::string_view kTimedOut = "Sharing timed out. Retry to recover the link if the upload already finished.";
constexpr std::string_view kUnreachable =
    "Quorbit could not reach the sharing service. Check your connection and try again.";
// Covers two failures in exchange: no curl handle, or an option that libcurl would not accept.
constexpr std::string_view kNoClient = "The sharing connection could not be initialized.";

CreateError error(CreateFailure kind, std::string_view message) { return CreateError{kind, std::string(message)}; }

// Only libcurl's time-out code gets its own sentence, because after a time-out the upload may
// already have finished. DNS, TLS and connection failures all read as unreachable.
std::string network_error(CURLcode code) {
  return std::string(code == CURLE_OPERATION_TIMEDOUT ? kTimedOut : kUnreachable);
}

// Reads one part of a parsed URL as an owned string. An absent part gives nullopt, which
// share_origin uses both to require parts and to forbid them. The CURLU is borrowed and must
// outlive the call.
struct UrlPart {
  CURLU* url;
  CURLUPart part;
  std::optional<std::string> get() const {
    char* out = nullptr;
    if (curl_url_get(url, part, &out, 0) != CURLUE_OK || !out) return std::nullopt;
    std::string s(out);
    // libcurl allocates this string for the caller, so it is released with curl_free once it has
    // been copied.
    curl_free(out);
    return s;
  }
};

// Changes A to Z only and ignores the locale, so host and header names compare the same on every
// machine.
std::string ascii_lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// What the answer brought: status, the two headers we read, and at most 16,384 body bytes.
struct Answer {
  long status = 0;
  std::optional<std::string> retry_after;
  // Set only from a value that is all digits. Without it on_body has no announced length to test
  // and relies on the running size alone.
  std::optional<std::uint64_t> content_length;
  std::string body;
  bool body_abandoned = false;  // over the cap, or not to be read at all
};

std::string_view trim_header(std::string_view v) {
  while (!v.empty() && (v.front() == ' ' || v.front() == '\t')) v.remove_prefix(1);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t' || v.back() == '\r' || v.back() == '\n'))
    v.remove_suffix(1);
  return v;
}

// libcurl calls this once for each header line, the status line included. Every path returns the
// full byte count, since any other value would make libcurl abort the transfer.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
  auto* a = static_cast<Answer*>(user);
  std::string_view line(data, size * count);
  if (line.starts_with("HTTP/")) {  // a new response (after an interim one): start over
    a->retry_after.reset();
    a->content_length.reset();
    return size * count;
  }
  auto colon = line.find(':');
  if (colon == std::string_view::npos) return size * count;
  // Header names are case-insensitive, so "Retry-After" and "retry-after" must both match.
  std::string name = ascii_lower(std::string(line.substr(0, colon)));
  std::string_view value = trim_header(line.substr(colon + 1));
  if (name == "retry-after") a->retry_after = std::string(value);
  if (name == "content-length") {
    std::uint64_t n = 0;
    bool ok = !value.empty();
    for (char c : value) {
      // The bound is tested before the multiplication, so an accepted number cannot overflow.
      // After a bad character n is meaningless, but ok stays false and the value is dropped: "12a"
      // leaves content_length unset.
      if (c < '0' || c > '9' || n > 1'000'000'000'000ull) ok = false;
      n = n * 10 + static_cast<std::uint64_t>(c - '0');
    }
    if (ok) a->content_length = n;
  }
  return size * count;
}

// What on_body needs: the answer to fill, and the handle to ask for the status while the transfer
// is still running. Both are borrowed from exchange and used only during curl_easy_perform.
struct Reading {
  Answer* answer;
  CURL* handle;
};

std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
  auto* r = static_cast<Reading*>(user);
  Answer& a = *r->answer;
  // exchange stores the status only after the transfer ends, but the choice to keep the body has
  // to be made now, so it is fetched on the first chunk.
  if (a.status == 0) curl_easy_getinfo(r->handle, CURLINFO_RESPONSE_CODE, &a.status);
  // 200 and 201 carry the receipt; 413, 429 and 503 may carry a limit body. For other statuses the
  // number alone decides the outcome.
  bool wanted = a.status == 200 || a.status == 201 || a.status == 413 || a.status == 429 || a.status == 503;
  std::size_t n = size * count;
  // Stop reading (the transfer is then abandoned on purpose) when the body is not
  // needed, is announced as too long, or grows past the cap.
  if (!wanted || (a.content_length && *a.content_length > kMaxAnswerBytes) || a.body.size() + n > kMaxAnswerBytes) {
    // Returning 0 makes libcurl end with CURLE_WRITE_ERROR. The flag lets callers tell this
    // deliberate stop from a real failure. With 16,000 bytes held, a chunk of 400 would reach
    // 16,400, over 16,384, and stops the read; a body of exactly 16,384 is kept.
    a.body_abandoned = true;
    return 0;
  }
  a.body.append(data, n);
  return n;
}

}  // namespace

ServiceEndpoint built_in_endpoint() { return ServiceEndpoint{QUORBIT_SHARE_ORIGIN, QUORBIT_SHARE_HOST, {}, {}}; }

std::expected<std::string, std::string> share_origin(const ServiceEndpoint& endpoint) {
  auto invalid = [] { return std::unexpected(std::string(kInvalidAddress)); };
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> url(curl_url(), curl_url_cleanup);
  if (!url || curl_url_set(url.get(), CURLUPART_URL, endpoint.origin.c_str(), 0) != CURLUE_OK) return invalid();
  auto scheme = UrlPart{url.get(), CURLUPART_SCHEME}.get();
  auto host = UrlPart{url.get(), CURLUPART_HOST}.get();
  auto path = UrlPart{url.get(), CURLUPART_PATH}.get();
  if (!scheme || *scheme != "https" || !host || ascii_lower(*host) != ascii_lower(endpoint.expected_host))
    return invalid();
  // Flags of 0 mean libcurl does not fill in a default port, so a port is reported only when the
  // address names one. Even an explicit ":443" is refused.
  for (CURLUPart absent :
       {CURLUPART_PORT, CURLUPART_USER, CURLUPART_PASSWORD, CURLUPART_QUERY, CURLUPART_FRAGMENT, CURLUPART_OPTIONS})
    if (UrlPart{url.get(), absent}.get()) return invalid();
  // A bare "/" is what a URL without a path parses to, so it is accepted; any longer path is
  // refused.
  if (path && *path != "/") return invalid();
  // "https://host:" with an empty port or "https://host/?" with an empty query parse
  // without those parts; refuse them by their text.
  std::string_view raw = endpoint.origin;
  // The scheme is skipped first because its own colon would match the search below. The min keeps
  // substr from throwing when the offset lies past the end.
  std::string_view after_scheme = raw.substr(std::min(raw.size(), raw.find("://") + 3));
  if (after_scheme.find_first_of(":?#@") != std::string_view::npos) return invalid();
  return fmt::format("https://{}", ascii_lower(*host));
}

// The division rounds down, so a body under 65,536 bytes gets 60 seconds and one of 1,048,576
// bytes gets 16 + 60 = 76.
std::uint64_t upload_timeout_seconds(std::size_t body_bytes) { return body_bytes / 65'536 + 60; }

namespace {

// One request to the service: method, path below the origin, the bearer secret, and for
// a create its body with its content type and time-out.
struct Exchange {
  std::string_view method;  // "POST" or "DELETE"
  std::string path;         // "/api/shares" …
  std::string_view secret;
  const PreparedContent* content = nullptr;  // the create's body; none for a revoke
};

// What came back: the transfer's code and the answer. A local failure (address, client)
// is the sentence.
struct Exchanged {
  CURLcode sent = CURLE_OK;
  Answer answer;
};

// Builds a handle of its own, sends one request and returns whatever came back. An error here
// means nothing was sent; a transfer that failed on the way is still a value, with its code in
// `sent`, and the caller weighs that against the status.
std::expected<Exchanged, std::string> exchange(const ServiceEndpoint& endpoint, const std::string& origin,
                                               const Exchange& request) {
  std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), curl_easy_cleanup);
  if (!handle) return std::unexpected(std::string(kNoClient));
  CURL* h = handle.get();

  std::string target = origin + request.path;
  std::string authorization = fmt::format("Authorization: Bearer {}", request.secret);
  curl_slist* headers = curl_slist_append(nullptr, authorization.c_str());
  if (request.content) {
    const char* type = request.content->mime_type == "text/plain" ? "Content-Type: text/plain; charset=utf-8"
                                                                  : "Content-Type: image/png";
    headers = curl_slist_append(headers, type);
  }
  // "Accept:" and "Expect:" with nothing after them remove libcurl's own headers: the
  // request carries only what the protocol needs and what the service expects.
  headers = curl_slist_append(headers, "Accept:");
  headers = curl_slist_append(headers, "Expect:");
  // libcurl keeps only a pointer to this list, so it has to live until the transfer is over. The
  // handle is declared earlier and is therefore destroyed after both lists.
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> header_list(headers, curl_slist_free_all);
  curl_slist* connect_to = nullptr;
  if (endpoint.connect_to) connect_to = curl_slist_append(nullptr, endpoint.connect_to->c_str());
  std::unique_ptr<curl_slist, decltype(&curl_slist_free_all)> connect_list(connect_to, curl_slist_free_all);

  Exchanged out;
  Reading reading{&out.answer, h};
  std::uint64_t timeout = request.content ? upload_timeout_seconds(request.content->body.size()) : 60;
  bool set_up = true;
  // Remembers any failure while the remaining options are still set; set_up is tested once before
  // sending. No request leaves with an option such as peer verification missing.
  auto opt = [&](CURLcode code) { set_up = set_up && code == CURLE_OK; };
  opt(curl_easy_setopt(h, CURLOPT_URL, target.c_str()));
  opt(curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "https"));
  // A redirect is not followed, so the bearer secret goes only to the checked origin. A 3xx comes
  // back as an ordinary status and ends in the unexpected-response sentence.
  opt(curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L));
  opt(curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT, 10L));
  opt(curl_easy_setopt(h, CURLOPT_TIMEOUT, static_cast<long>(timeout)));
  // The temporary string may die after this statement because libcurl copies string options.
  // CURLOPT_POSTFIELDS below is the exception.
  opt(curl_easy_setopt(h, CURLOPT_USERAGENT, std::string(kUserAgent).c_str()));
  opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L));
  opt(curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // Requests run on pool threads, and without this libcurl may use signals for time-outs, which
  // does not work well with several threads.
  opt(curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L));
  if (request.content) {
    opt(curl_easy_setopt(h, CURLOPT_POST, 1L));
    // libcurl does not copy this buffer; the caller's content must stay unchanged until
    // curl_easy_perform returns. The explicit size below lets image bytes contain zeros, which
    // would otherwise end the body early.
    opt(curl_easy_setopt(h, CURLOPT_POSTFIELDS, request.content->body.data()));
    opt(curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.content->body.size())));
  } else {
    opt(curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, std::string(request.method).c_str()));
  }
  opt(curl_easy_setopt(h, CURLOPT_HTTPHEADER, header_list.get()));
  opt(curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, on_header));
  opt(curl_easy_setopt(h, CURLOPT_HEADERDATA, &out.answer));
  opt(curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, on_body));
  opt(curl_easy_setopt(h, CURLOPT_WRITEDATA, &reading));
  if (endpoint.ca_file) opt(curl_easy_setopt(h, CURLOPT_CAINFO, endpoint.ca_file->c_str()));
  if (connect_to) opt(curl_easy_setopt(h, CURLOPT_CONNECT_TO, connect_list.get()));
  if (!set_up) return std::unexpected(std::string(kNoClient));

  out.sent = curl_easy_perform(h);
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  // Set again here because on_body never runs for an answer without a body, such as a 204. It
  // stays 0 when no response arrived.
  out.answer.status = status;
  return out;
}

// The refusal sentence of an answer other than success: for 413, 429 and 503 with the
// limit body when it was read whole.
std::string refusal(const Exchanged& x) {
  long status = x.answer.status;
  bool read_body = (status == 413 || status == 429 || status == 503) && x.sent == CURLE_OK && !x.answer.body_abandoned;
  std::optional<std::string> body;
  if (read_body) body = x.answer.body;
  std::optional<std::string_view> retry;
  if (x.answer.retry_after) retry = *x.answer.retry_after;
  return read_api_error(status, retry, body);
}

}  // namespace

// Failures are sorted in a fixed order: address or client, network, 410, other refusals, then the
// receipt. Only a receipt that parses, validates and matches the content is returned.
std::expected<ShareRecord, CreateError> create_share(const ServiceEndpoint& endpoint, const PreparedContent& content,
                                                     std::string_view secret,
                                                     const std::optional<std::string>& source_id) {
  auto origin = share_origin(endpoint);
  if (!origin) return std::unexpected(error(CreateFailure::local, origin.error()));
  auto exchanged = exchange(endpoint, *origin, Exchange{"POST", "/api/shares", secret, &content});
  if (!exchanged) return std::unexpected(error(CreateFailure::local, exchanged.error()));
  const Answer& answer = exchanged->answer;
  CURLcode sent = exchanged->sent;
  long status = answer.status;
  // A body stopped by on_body is not a network failure. On a 200 or 201 it means the answer was
  // over the cap, and it is reported as invalid further down.
  bool abandoned_on_purpose = sent == CURLE_WRITE_ERROR && answer.body_abandoned;
  // A broken transfer counts as a network error only for 200 and 201, where the body is needed. A
  // 429 that breaks off still says what happened, so it goes on to the refusal.
  if (status == 0 || (sent != CURLE_OK && !abandoned_on_purpose && (status == 200 || status == 201)))
    return std::unexpected(error(CreateFailure::network, network_error(sent == CURLE_OK ? CURLE_RECV_ERROR : sent)));

  if (status == 410) return std::unexpected(error(CreateFailure::gone, kGone));
  if (status != 200 && status != 201) return std::unexpected(error(CreateFailure::refused, refusal(*exchanged)));
  if (answer.body_abandoned) return std::unexpected(error(CreateFailure::invalid, kInvalidResponse));

  auto receipt = parse_record(answer.body);
  if (!receipt) return std::unexpected(error(CreateFailure::invalid, kInvalidResponse));
  if (auto valid = validate_record(*receipt, *origin); !valid)
    return std::unexpected(error(CreateFailure::invalid, valid.error()));
  // A valid record may still describe another item. Type, dimensions and byte count must all equal
  // what was uploaded, or the link is not handed out.
  if (receipt->mime_type != content.mime_type || receipt->width != content.width || receipt->height != content.height ||
      receipt->byte_length != content.body.size())
    return std::unexpected(error(CreateFailure::invalid, kInvalidShare));
  // The source id comes from the caller, not from the service, and replaces whatever the parsed
  // record held.
  receipt->source_id = source_id;
  return *receipt;
}

// The status decides alone, and the transfer code matters only when there is none. A 404 whose
// body on_body refused ends with CURLE_WRITE_ERROR and still counts as revoked, so repeating a
// revoke succeeds.
std::expected<void, std::string> revoke_share(const ServiceEndpoint& endpoint, std::string_view id,
                                              std::string_view secret) {
  auto origin = share_origin(endpoint);
  if (!origin) return std::unexpected(origin.error());
  auto exchanged = exchange(endpoint, *origin, Exchange{"DELETE", fmt::format("/api/shares/{}", id), secret, nullptr});
  if (!exchanged) return std::unexpected(exchanged.error());
  long status = exchanged->answer.status;
  if (status == 0)
    return std::unexpected(network_error(exchanged->sent == CURLE_OK ? CURLE_RECV_ERROR : exchanged->sent));
  if (status == 204 || status == 404 || status == 410) return {};
  return std::unexpected(refusal(*exchanged));
}

}  // namespace quorbit::desktop::sharing
