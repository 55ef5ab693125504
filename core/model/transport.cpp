// The loopback transport of model requests; the contract is in transport.h.
#include "core/model/transport.h"

#include <curl/curl.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <thread>

#include <fmt/format.h>

#include "core/process/process.h"

namespace quorbit::core::model {

namespace {

// Every refusal by require_loopback_endpoint carries this one text, whichever rule the URL broke.
constexpr std::string_view refusal =
    "Thinking model requests must stay on this computer. Remote AI endpoints are not supported.";

// The first `limit` Unicode scalar values of valid UTF-8 text.
std::string first_chars(std::string_view text, std::size_t limit) {
  std::size_t count = 0, i = 0;
  while (i < text.size() && count < limit) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte alone tells how many bytes the character takes, so the cut never falls inside
    // one: "aé" with a limit of 2 advances by 1 and then 2 bytes and keeps all 3. Continuation
    // bytes aren't examined, which is why the input has to be valid.
    i += c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    ++count;
  }
  // A sequence cut short at the end could carry i past the text, so it is clamped.
  return std::string(text.substr(0, std::min(i, text.size())));
}

// Valid text is exactly the text that the replacement leaves untouched. This builds a full copy on
// each call.
bool is_valid_utf8(std::string_view text) { return process::replace_invalid_utf8(text) == text; }

std::string join(const std::vector<std::string>& items, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < items.size(); ++i) {
    if (i > 0) out += separator;
    out += items[i];
  }
  return out;
}

// Decodes one scalar at i (valid UTF-8 assumed); returns its length.
std::size_t decode_at(std::string_view s, std::size_t i, char32_t& cp) {
  auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[i + k]); };
  unsigned char c = b(0);
  if (c < 0x80) {
    cp = c;
    return 1;
  }
  // A lead byte whose sequence would run past the end falls through these tests to U+FFFD with
  // length 1, so callers still move forward and never read out of range.
  if (c < 0xE0 && i + 1 < s.size()) {
    cp = ((c & 0x1F) << 6) | (b(1) & 0x3F);
    return 2;
  }
  if (c < 0xF0 && i + 2 < s.size()) {
    cp = ((c & 0x0F) << 12) | ((b(1) & 0x3F) << 6) | (b(2) & 0x3F);
    return 3;
  }
  if (i + 3 < s.size()) {
    cp = ((c & 0x07) << 18) | ((b(1) & 0x3F) << 12) | ((b(2) & 0x3F) << 6) | (b(3) & 0x3F);
    return 4;
  }
  cp = 0xFFFD;
  return 1;
}

// These are the code points with the Unicode White_Space property, a wider set than isspace knows
// in the C locale; it includes the no-break space and the ideographic space.
bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F || c == 0x3000;
}

// Only spaces and tabs go. A line break or a no-break space at either end stays.
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool is_array_or_object(const json::Value& v) { return v.is_array() || v.is_object(); }

// Waits `delay` unless cancelled first; false when cancelled.
bool wait_unless_cancelled(std::chrono::nanoseconds delay, const CancelCheck& cancelled) {
  // The steady clock keeps the pause right when the system time is changed.
  auto deadline = std::chrono::steady_clock::now() + delay;
  for (;;) {
    if (cancelled && cancelled()) return false;
    auto now = std::chrono::steady_clock::now();
    // The flag is read once more at the deadline, so a cancellation during the last nap still wins
    // over starting another attempt. With a delay of zero this returns on the first pass.
    if (now >= deadline) return !(cancelled && cancelled());
    // Sleeping in naps of at most 10 ms bounds how long a cancellation goes unnoticed, whatever
    // the length of the delay.
    std::this_thread::sleep_for(std::min<std::chrono::nanoseconds>(deadline - now, std::chrono::milliseconds(10)));
  }
}

}  // namespace

// ---- errors ----------------------------------------------------------------------------

namespace ai_error {

AIError missing_configuration(std::string_view provider, const std::vector<std::string>& items) {
  return {AIErrorKind::missing_configuration,
          fmt::format("Missing {} configuration: {}.", provider, join(items, ", "))};
}
AIError invalid_account_id() {
  return {AIErrorKind::invalid_account_id, "CLOUDFLARE_ACCOUNT_ID contains invalid characters."};
}
AIError invalid_endpoint(std::string_view provider) {
  return {AIErrorKind::invalid_endpoint, fmt::format("Could not construct the {} endpoint.", provider)};
}
AIError http(std::string_view provider, std::uint16_t status, std::string_view body) {
  // Error bodies can be whole pages, so just the first 400 characters are kept. The cut relies on
  // valid UTF-8, which check ensures before calling.
  return {AIErrorKind::http, fmt::format("{} HTTP {}: {}", provider, status, first_chars(body, 400))};
}
AIError bad_response(std::string_view provider, std::string_view detail) {
  return {AIErrorKind::bad_response, fmt::format("Unexpected {} response: {}", provider, detail)};
}
AIError reference_image_encoding() {
  return {AIErrorKind::reference_image_encoding, "Could not encode the reference image."};
}
AIError pixels_unavailable() {
  return {AIErrorKind::pixels_unavailable,
          "On-device models cannot inspect screenshot pixels. Enable Local Grounding so they can plan from on-device "
          "OCR, Accessibility, and pointer targets."};
}
// The parts are the names local_model_remedy recognises. An unknown one isn't dropped but appears
// as its own sentence.
AIError local_model_missing(const std::vector<std::string>& parts) {
  std::vector<std::string> remedies;
  for (const auto& part : parts) remedies.push_back(local_model_remedy(part));
  return {AIErrorKind::local_model_missing, "Local model: " + join(remedies, " ")};
}
AIError local_server_failed(std::string_view detail) {
  return {AIErrorKind::local_server_failed, fmt::format("Local model: llama-server did not start. {}", detail)};
}

std::string local_model_remedy(std::string_view item) {
  if (item == "llama-server") {
    // Linux has no package-manager formula we can name for every distribution; say how
    // our own build provides it and how to point at another build.
    return "llama-server is not installed. Install your distribution's llama.cpp package or build llama-server "
           "from llama.cpp and place it at /usr/local/bin/llama-server, or point QUORBIT_LLAMA_SERVER at a build "
           "of it.";
  }
  // The match is on the ending, so "Gemma 4 E2B model file" and a plain "model file" both get the
  // download advice.
  if (item.size() >= 10 && item.ends_with("model file")) {
    return fmt::format("the {} is not downloaded. Download it in Settings.", item);
  }
  return std::string(item) + ".";
}

}  // namespace ai_error

// Each kind but other has a fixed text. These texts reach both the log lines and the final error
// of send.
std::string TransportError::message() const {
  switch (kind) {
    case TransportErrorKind::cancelled:
      return "cancelled";
    case TransportErrorKind::timed_out:
      return "The request timed out.";
    case TransportErrorKind::not_connected_to_internet:
      return "The Internet connection appears to be offline.";
    case TransportErrorKind::network_connection_lost:
      return "The network connection was lost.";
    case TransportErrorKind::dns_lookup_failed:
      return "The DNS lookup failed.";
    case TransportErrorKind::cannot_find_host:
      return "A server with the specified hostname could not be found.";
    case TransportErrorKind::cannot_connect_to_host:
      return "Could not connect to the server.";
    case TransportErrorKind::international_roaming_off:
      return "International roaming is currently off.";
    case TransportErrorKind::data_not_allowed:
      return "A data connection is not currently allowed.";
    case TransportErrorKind::resource_unavailable:
      return "The requested resource is unavailable.";
    case TransportErrorKind::server_certificate_invalid:
      return "The certificate for this server is invalid.";
    case TransportErrorKind::other:
      return other_text;
  }
  // Reached only if kind holds a value outside the enumeration; without it the function would end
  // with no return value.
  return other_text;
}

// The kinds listed can pass by themselves. A bad certificate, a cancellation or an unclassified
// failure would come out the same again, so those end send at once.
bool TransportError::is_retried() const {
  switch (kind) {
    case TransportErrorKind::timed_out:
    case TransportErrorKind::not_connected_to_internet:
    case TransportErrorKind::network_connection_lost:
    case TransportErrorKind::dns_lookup_failed:
    case TransportErrorKind::cannot_find_host:
    case TransportErrorKind::cannot_connect_to_host:
    case TransportErrorKind::resource_unavailable:
      return true;
    default:
      return false;
  }
}

// ---- requests ---------------------------------------------------------------------------

JsonRequest JsonRequest::make(std::string url, const json::Value& body, Headers extra) {
  JsonRequest request;
  request.url = std::move(url);
  // The content type goes first and extra headers are appended without looking for duplicates, so
  // a second Content-Type in extra would be an additional entry, not a replacement.
  request.headers.emplace_back("Content-Type", "application/json");
  for (auto& header : extra) request.headers.push_back(std::move(header));
  request.body = json::to_compact(body);
  return request;
}

std::string JsonRequest::host() const {
  auto slashes = url.find("//");
  if (slashes == std::string::npos) return "?";
  std::string_view rest = std::string_view(url).substr(slashes + 2);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (auto at = rest.rfind('@'); at != std::string_view::npos) rest = rest.substr(at + 1);
  rest = rest.substr(0, rest.find(':'));
  return rest.empty() ? "?" : std::string(rest);
}

// 408 and 429 are the client-range statuses that invite another try. 501 says the server lacks the
// function, which waiting doesn't change.
bool RetryPolicy::is_retryable_status(std::uint16_t status) {
  return status == 408 || status == 429 || (status >= 500 && status <= 599 && status != 501);
}

std::chrono::nanoseconds RetryPolicy::delay_after_attempt(std::uint32_t attempt,
                                                          std::optional<std::string_view> retry_after) const {
  // The clock is read only here, so the calculation itself can be tested with a fixed time.
  return delay_after_attempt_at(attempt, retry_after, std::chrono::system_clock::now());
}

std::chrono::nanoseconds RetryPolicy::delay_after_attempt_at(std::uint32_t attempt,
                                                             std::optional<std::string_view> retry_after,
                                                             std::chrono::system_clock::time_point now) const {
  if (retry_after) {
    // A header that can't be read counts as absent and leads to the doubling below.
    if (auto seconds = retry_after_seconds_at(*retry_after, now)) {
      double nanos = *seconds * 1e9;
      // The comparison is made in floating point before the conversion, because a huge number of
      // seconds wouldn't fit the integer type. It also caps the server's wish: 120 seconds turns
      // into the maximum of 15.
      if (nanos >= static_cast<double>(max_delay.count())) return max_delay;
      return std::chrono::nanoseconds(static_cast<std::int64_t>(nanos));
    }
  }
  // Attempt 1 gets no doubling, and 0 is treated like 1 so that the subtraction can't wrap. The
  // limit of 31 keeps the shift below the width of the type.
  std::uint32_t shift = std::min<std::uint32_t>(std::max<std::uint32_t>(attempt, 1) - 1, 31);
  auto base = static_cast<std::uint64_t>(std::max<std::int64_t>(base_delay.count(), 0));
  auto cap = static_cast<std::uint64_t>(max_delay.count());
  // The cap is shifted down so that base is never shifted up too far. With 300 ms and 15 s,
  // attempt 6 compares 300 with 468.75 and yields 9600 ms; attempt 7 compares 300 with 234.375 and
  // returns the cap.
  if (base > (cap >> shift)) return max_delay;  // the product would reach the cap (or overflow)
  return std::min(std::chrono::nanoseconds(static_cast<std::int64_t>(base << shift)), max_delay);
}

std::optional<double> RetryPolicy::retry_after_seconds_at(std::string_view text,
                                                          std::chrono::system_clock::time_point now) {
  std::string trimmed(trim_blanks(text));
  if (trimmed.empty()) return std::nullopt;
  // strtod also reads hexadecimal, so "0x10" would pass as 16; texts with x or p are kept from it.
  // Those with inner blanks, as HTTP dates have, go straight to the date parser.
  bool numeric_shape =
      trimmed.find_first_of("xXpP") == std::string::npos && trimmed.find_first_of(" \t\n\r\f\v") == std::string::npos;
  if (numeric_shape) {
    char* end = nullptr;
    double value = std::strtod(trimmed.c_str(), &end);
    // The whole text must be consumed, so "10s" is not taken as 10.
    if (end != trimmed.c_str() && *end == '\0') {
      // strtod accepts "inf" and "nan" as numbers. They name no usable delay, so the caller falls
      // back to its own.
      if (!std::isfinite(value)) return std::nullopt;
      return std::max(value, 0.0);
    }
  }
  time_t date = curl_getdate(trimmed.c_str(), nullptr);
  if (date == -1) return std::nullopt;
  double until = std::chrono::duration<double>(std::chrono::system_clock::from_time_t(date) - now).count();
  // A date already past means the wait is over, so it gives zero and not a negative delay.
  return std::max(until, 0.0);
}

std::string format_delay(std::chrono::nanoseconds delay) {
  auto ns = delay.count();
  // Dividing as floating point keeps the fraction: 1,500,000,000 ns is written as 1.5s and not 1s.
  if (ns >= 1'000'000'000) return fmt::format("{}s", static_cast<double>(ns) / 1e9);
  if (ns >= 1'000'000) return fmt::format("{}ms", static_cast<double>(ns) / 1e6);
  if (ns >= 1'000) return fmt::format("{}µs", static_cast<double>(ns) / 1e3);
  return fmt::format("{}ns", ns);
}

// ---- sending ------------------------------------------------------------------------------

struct Client::Exchange {
  std::optional<Reply> reply;
  std::optional<std::string> retry_after;
  std::optional<TransportError> error;
  bool cancelled = false;
};

namespace {

TransportError map_failure(const HttpFailure& failure) {
  // The order of the tests decides the outcome. A timeout stays a timeout even while the body is
  // being read; other failures at that stage count as a lost connection. Both are retried, as is a
  // failure to connect, but what is left over ends as other and isn't.
  if (failure.kind == HttpFailureKind::timed_out) return {TransportErrorKind::timed_out, {}};
  if (failure.in_body) return {TransportErrorKind::network_connection_lost, {}};
  if (failure.kind == HttpFailureKind::cannot_connect) return {TransportErrorKind::cannot_connect_to_host, {}};
  return {TransportErrorKind::other, failure.message};
}

}  // namespace

std::expected<Reply, RequestError> Client::send(const JsonRequest& request, const RetryPolicy& policy,
                                                const CancelCheck& cancelled, const LogSink& log) const {
  auto is_cancelled = [&] { return cancelled && cancelled(); };
  // Cancellation is checked before the address, so a cancelled request to a forbidden URL reports
  // the cancellation.
  if (is_cancelled()) return std::unexpected(RequestError::cancelled());
  // This guards every attempt, since the loop below sends to the same URL each time.
  if (auto guard = require_loopback_endpoint(request.url); !guard) return std::unexpected(guard.error());

  HttpRequest http;
  http.method = "POST";
  http.url = request.url;
  http.headers = request.headers;
  http.body = request.body;
  http.read_timeout = read_timeout;
  // A request may bring its own total timeout; the read timeout is always the client's.
  http.total_timeout = request.timeout.value_or(total_timeout);

  // The loop has no end condition of its own. Each pass either returns or sets a delay, and a
  // delay is set only while attempt is below max_attempts.
  for (std::uint32_t attempt = 1;; ++attempt) {
    if (is_cancelled()) return std::unexpected(RequestError::cancelled());
    std::string host = request.host();

    Exchange exchange;
    auto transfer = HttpTransfer::open(http, cancelled);
    if (transfer) {
      auto body = (*transfer)->read_all(cancelled);
      if (body) {
        exchange.reply = Reply{std::move(*body), (*transfer)->status()};
        exchange.retry_after = (*transfer)->header("retry-after");
      } else if (body.error().kind == HttpFailureKind::cancelled) {
        exchange.cancelled = true;
      } else {
        auto failure = body.error();
        // Opening succeeded, so the failure belongs to the body. The mark makes map_failure report
        // a lost connection where it would otherwise see a failure to connect or an unclassified
        // one.
        failure.in_body = true;
        exchange.error = map_failure(failure);
      }
    } else if (transfer.error().kind == HttpFailureKind::cancelled) {
      exchange.cancelled = true;
    } else {
      exchange.error = map_failure(transfer.error());
    }
    // A cancellation that arrives just as the exchange finishes wins over both its reply and its
    // error.
    if (exchange.cancelled || is_cancelled()) return std::unexpected(RequestError::cancelled());

    // An empty delay means that this attempt was the last, be it a success, a failure not worth
    // repeating or the end of the allowance.
    std::optional<std::chrono::nanoseconds> delay;
    if (exchange.error && exchange.error->is_retried() && attempt < policy.max_attempts) {
      delay = policy.delay_after_attempt(attempt, std::nullopt);
      if (log) {
        // The total is one less than max_attempts because the first attempt isn't a retry: two
        // attempts are logged as 1/1.
        log(fmt::format("{} unreachable ({}) — retry {}/{} in {}", host, exchange.error->message(), attempt,
                        policy.max_attempts - 1, format_delay(*delay)));
      }
    } else if (exchange.reply && RetryPolicy::is_retryable_status(*exchange.reply->status) &&
               attempt < policy.max_attempts) {
      // The view points into exchange, which lives until the end of this pass, longer than the
      // calculation needs it.
      std::optional<std::string_view> retry_after;
      if (exchange.retry_after) retry_after = *exchange.retry_after;
      delay = policy.delay_after_attempt(attempt, retry_after);
      if (log) {
        log(fmt::format("HTTP {} from {} — retry {}/{} in {}", *exchange.reply->status, host, attempt,
                        policy.max_attempts - 1, format_delay(*delay)));
      }
    }
    if (!delay) {
      // A reply is returned whatever its status, even a 503 after the final attempt. Callers pass
      // it to check to turn such a status into an error.
      if (exchange.reply) return std::move(*exchange.reply);
      // Without a reply or a cancellation, error has been set by one of the branches above, so
      // reading it here is valid.
      return std::unexpected(
          RequestError{RequestErrorKind::transport, exchange.error->message(), std::nullopt, exchange.error});
    }
    if (!wait_unless_cancelled(*delay, cancelled)) return std::unexpected(RequestError::cancelled());
  }
}

std::expected<void, RequestError> require_loopback_endpoint(std::string_view url) {
  auto refused = std::unexpected(RequestError{RequestErrorKind::refused, std::string(refusal), {}, {}});
  std::unique_ptr<CURLU, decltype(&curl_url_cleanup)> handle(curl_url(), &curl_url_cleanup);
  std::string text(url);
  // The flag lets the parser accept schemes that this libcurl can't transfer, which leaves the
  // decision to the comparison below. Text that doesn't parse as a URL, the empty string included,
  // is refused.
  if (!handle || curl_url_set(handle.get(), CURLUPART_URL, text.c_str(), CURLU_NON_SUPPORT_SCHEME) != CURLUE_OK) {
    return refused;
  }
  auto part = [&](CURLUPart which) -> std::optional<std::string> {
    char* value = nullptr;
    if (curl_url_get(handle.get(), which, &value, 0) != CURLUE_OK || value == nullptr) return std::nullopt;
    std::string out(value);
    // libcurl allocates the part and the caller has to release it, so the text is copied out
    // first.
    curl_free(value);
    return out;
  };
  auto scheme = part(CURLUPART_SCHEME);
  auto host = part(CURLUPART_HOST);
  auto user = part(CURLUPART_USER);
  auto password = part(CURLUPART_PASSWORD);
  // The raw text is searched, so a bare # with nothing after it is refused as well.
  bool has_fragment = text.find('#') != std::string::npos;
  // A missing part compares unequal to any text, so a URL without a scheme or host is refused
  // without a separate test.
  if (scheme != "http") return refused;
  // The whole host is compared, and the IPv6 form keeps its brackets in libcurl. No name is looked
  // up here, so the answer can't change with the resolver.
  if (host != "127.0.0.1" && host != "[::1]") return refused;
  // Any password part leads to refusal, even an empty one, while a user part does so only when it
  // has text.
  if ((user && !user->empty()) || password || has_fragment) return refused;
  return {};
}

// A missing status passes, so success here means that no failing status was reported, not that one
// was seen.
std::expected<void, AIError> check(std::optional<std::uint16_t> status, std::string_view body,
                                   std::string_view provider) {
  if (!status || (*status >= 200 && *status <= 299)) return {};
  // A body that isn't UTF-8 is left out whole, because cutting it by characters needs valid text
  // and the message is meant to be read.
  return std::unexpected(ai_error::http(provider, *status, is_valid_utf8(body) ? body : std::string_view()));
}

// Parse errors and valid JSON of another kind, such as "[1]", give the same message.
std::expected<json::Value, AIError> json_object(std::string_view body, std::string_view provider) {
  auto value = json::parse(body);
  if (!value || !value->is_object()) {
    return std::unexpected(ai_error::bad_response(provider, "top level was not a JSON object"));
  }
  return std::move(*value);
}

std::string trim_unicode_whitespace(std::string_view text) {
  std::size_t start = 0, end = text.size();
  while (start < end) {
    char32_t cp = 0;
    std::size_t len = decode_at(text, start, cp);
    if (!is_white_space(cp)) break;
    start += len;
  }
  // Walk back to the start of the last scalar each time.
  while (end > start) {
    // Continuation bytes have the form 10xxxxxx, so stepping back over them finds the lead byte.
    // An ideographic space takes three bytes, E3 80 80, and is removed as one unit by setting end
    // to its first byte.
    std::size_t begin = end - 1;
    while (begin > start && (static_cast<unsigned char>(text[begin]) & 0xC0) == 0x80) --begin;
    char32_t cp = 0;
    decode_at(text, begin, cp);
    if (!is_white_space(cp)) break;
    end = begin;
  }
  return std::string(text.substr(start, end - start));
}

std::string removing_markdown_fence(std::string_view text) {
  // The fence must be the very first thing in the text, so callers trim leading white space
  // beforehand.
  if (text.empty() || !text.starts_with("```")) return std::string(text);
  std::vector<std::string_view> pieces;
  std::size_t start = 0;
  for (;;) {
    auto newline = text.find('\n', start);
    if (newline == std::string_view::npos) {
      pieces.push_back(text.substr(start));
      break;
    }
    pieces.push_back(text.substr(start, newline - start));
    start = newline + 1;
  }
  // The whole first line goes, and with it a language tag such as json.
  pieces.erase(pieces.begin());
  if (!pieces.empty()) {
    auto last = trim_blanks(pieces.back());
    // Only the final line is tested, after removing blanks around it. A trailing newline makes
    // that line empty, and the fence before it is then kept; json_data_from_model_content avoids
    // this by trimming first.
    if (last.size() > 2 && last.starts_with("```")) pieces.pop_back();
  }
  std::string joined;
  for (std::size_t i = 0; i < pieces.size(); ++i) {
    if (i > 0) joined += '\n';
    joined += pieces[i];
  }
  return trim_unicode_whitespace(joined);
}

std::expected<std::string, AIError> json_data_from_model_content(const json::Value& content,
                                                                 std::string_view provider) {
  // Content that is already structured is serialised anew, while text found to be JSON is returned
  // as the model wrote it.
  if (is_array_or_object(content)) return json::to_compact(content);
  if (!content.is_string())
    return std::unexpected(ai_error::bad_response(provider, "message content was not text or JSON"));
  std::string text = removing_markdown_fence(trim_unicode_whitespace(content.get<std::string>()));
  // A bare number or string is valid JSON too, but it isn't accepted, so "3" as text goes on to
  // the search for braces and fails there.
  if (auto whole = json::parse(text); whole && is_array_or_object(*whole)) return text;
  // The slice runs from the first opening brace to the last closing one. That finds one object
  // inside prose with its nested objects whole, but two separate objects give a slice with the
  // words between them, which doesn't parse. An array inside prose isn't searched for.
  auto open = text.find('{');
  auto close = text.rfind('}');
  if (open != std::string::npos && close != std::string::npos && close >= open) {
    std::string slice = text.substr(open, close - open + 1);
    if (auto part = json::parse(slice); part && is_array_or_object(*part)) return slice;
  }
  return std::unexpected(ai_error::bad_response(provider, "message did not contain valid JSON"));
}

// ---- environment ---------------------------------------------------------------------------

namespace {

// An empty variable gives an empty string, not an empty optional, so the lookups below treat it as
// set. The copy is needed because getenv's pointer may be invalidated by a later change to the
// environment.
std::optional<std::string> raw_env(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

std::optional<std::string> legacy_name(std::string_view name) {
  constexpr std::string_view prefix = "QUORBIT_";
  if (!name.starts_with(prefix)) return std::nullopt;
  // Only the prefix is exchanged: QUORBIT_MODELS_DIR gives TALVENMARK_MODELS_DIR. A name without
  // the current prefix has no earlier form.
  return "TALVENMARK_" + std::string(name.substr(prefix.size()));
}

}  // namespace

// The value is returned as raw bytes with no check for UTF-8, which suits paths.
std::optional<std::string> env_var_os(std::string_view name) {
  if (auto value = raw_env(std::string(name))) return value;
  if (auto legacy = legacy_name(name)) return raw_env(*legacy);
  return std::nullopt;
}

std::expected<std::string, std::string> env_var(std::string_view name) {
  auto value = raw_env(std::string(name));
  if (!value) {
    // The earlier name is asked only when the current one is unset. One that is set but invalid
    // ends in the error below, even if the earlier name holds a good value.
    if (auto legacy = legacy_name(name)) value = raw_env(*legacy);
  }
  if (!value) return std::unexpected(std::string("environment variable not found"));
  if (!is_valid_utf8(*value)) return std::unexpected(std::string("environment variable was not valid unicode"));
  return *value;
}

std::optional<std::string> env_value_with(std::string_view name) {
  auto value = raw_env(std::string(name));
  // Here an invalid value counts like a missing one, so the earlier name gets its turn. That is
  // the difference from env_var; another is that an invalid value and a missing one both end as an
  // empty optional.
  if (value && is_valid_utf8(*value)) return value;
  auto legacy = legacy_name(name);
  if (!legacy) return std::nullopt;
  auto old = raw_env(*legacy);
  if (old && is_valid_utf8(*old)) return old;
  return std::nullopt;
}

}  // namespace quorbit::core::model
