// Cancellable HTTP exchanges over libcurl's multi interface; see http.h.
#include "core/model/http.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace quorbit::core::model {

namespace {

// How long one wait on the sockets may last before the cancellation check is asked
// again. 10 ms keeps a cancellation well inside 25 ms at negligible cost.
constexpr int poll_slice_ms = 10;
// Above this much unread body the transfer pauses until the reader catches up.
constexpr std::size_t pause_threshold = 1 << 20;

void global_init() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r' || text.back() == '\n')) {
    text.remove_suffix(1);
  }
  return text;
}

bool visible_ascii(std::string_view value) {
  return std::ranges::all_of(value, [](unsigned char c) { return c == '\t' || (c >= 0x20 && c <= 0x7E); });
}

}  // namespace

struct HttpTransfer::Impl {
  CURLM* multi = nullptr;
  CURL* easy = nullptr;
  curl_slist* header_list = nullptr;
  std::string request_body;
  char error_text[CURL_ERROR_SIZE] = {};

  // Filled by libcurl's callbacks during perform.
  long pending_status = 0;
  Headers pending_headers;
  bool head_done = false;
  std::string buffer;
  bool paused = false;

  bool finished = false;
  CURLcode result = CURLE_OK;

  ~Impl() {
    if (multi != nullptr && easy != nullptr) curl_multi_remove_handle(multi, easy);
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    curl_slist_free_all(header_list);
  }

  static size_t on_header(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    std::string_view line(data, size * count);
    if (line.starts_with("HTTP/")) {
      self->pending_headers.clear();
      auto space = line.find(' ');
      self->pending_status =
          space == std::string_view::npos ? 0 : std::atol(std::string(line.substr(space + 1, 3)).c_str());
    } else if (trim(line).empty()) {
      if (self->pending_status >= 200) self->head_done = true;
    } else if (auto colon = line.find(':'); colon != std::string_view::npos) {
      auto value = trim(line.substr(colon + 1));
      if (visible_ascii(value)) self->pending_headers.emplace_back(lower(trim(line.substr(0, colon))), value);
    }
    return size * count;
  }

  static size_t on_body(char* data, size_t size, size_t count, void* user) {
    auto* self = static_cast<Impl*>(user);
    self->head_done = true;
    if (self->buffer.size() >= pause_threshold) {
      self->paused = true;
      return CURL_WRITEFUNC_PAUSE;
    }
    self->buffer.append(data, size * count);
    return size * count;
  }

  HttpFailure failure(bool in_body) const {
    HttpFailure f{HttpFailureKind::other, error_text[0] != '\0' ? error_text : curl_easy_strerror(result), in_body};
    if (result == CURLE_OPERATION_TIMEDOUT) f.kind = HttpFailureKind::timed_out;
    if (result == CURLE_COULDNT_CONNECT) f.kind = HttpFailureKind::cannot_connect;
    return f;
  }

  // Drives the transfer until `ready()` holds, the transfer ends or the check cancels.
  template <class Ready>
  std::expected<void, HttpFailure> pump(const CancelCheck& cancelled, Ready ready) {
    for (;;) {
      if (cancelled && cancelled())
        return std::unexpected(HttpFailure{HttpFailureKind::cancelled, "cancelled", head_done});
      int running = 0;
      CURLMcode code = curl_multi_perform(multi, &running);
      if (code != CURLM_OK)
        return std::unexpected(HttpFailure{HttpFailureKind::other, curl_multi_strerror(code), head_done});
      int left = 0;
      while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg == CURLMSG_DONE) {
          finished = true;
          result = message->data.result;
        }
      }
      if (ready() || finished) return {};
      curl_multi_poll(multi, nullptr, 0, poll_slice_ms, nullptr);
    }
  }
};

HttpTransfer::HttpTransfer(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
HttpTransfer::~HttpTransfer() = default;

std::expected<std::unique_ptr<HttpTransfer>, HttpFailure> HttpTransfer::open(const HttpRequest& request,
                                                                             const CancelCheck& cancelled) {
  global_init();
  auto impl = std::make_unique<Impl>();
  impl->multi = curl_multi_init();
  impl->easy = curl_easy_init();
  if (impl->multi == nullptr || impl->easy == nullptr) {
    return std::unexpected(HttpFailure{HttpFailureKind::other, "Could not create an HTTP client."});
  }
  CURL* easy = impl->easy;
  curl_easy_setopt(easy, CURLOPT_URL, request.url.c_str());
  curl_easy_setopt(easy, CURLOPT_PROXY, "");  // never a proxy, also not from the environment
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_ERRORBUFFER, impl->error_text);
  curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Impl::on_header);
  curl_easy_setopt(easy, CURLOPT_HEADERDATA, impl.get());
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Impl::on_body);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, impl.get());
  if (request.total_timeout)
    curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout->count()));
  if (request.read_timeout) {
    // A silence of read_timeout ends the transfer: under one byte per second for that long.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(
        easy, CURLOPT_LOW_SPEED_TIME,
        std::max(1L, static_cast<long>(std::chrono::ceil<std::chrono::seconds>(*request.read_timeout).count())));
  }
  for (const auto& [name, value] : request.headers) {
    impl->header_list = curl_slist_append(impl->header_list, (name + ": " + value).c_str());
  }
  impl->header_list = curl_slist_append(impl->header_list, "Expect:");
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, impl->header_list);
  if (request.method == "POST") {
    impl->request_body = request.body;
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, impl->request_body.data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(impl->request_body.size()));
  }
  curl_multi_add_handle(impl->multi, easy);

  Impl& self = *impl;
  auto head = self.pump(cancelled, [&] { return self.head_done; });
  if (!head) return std::unexpected(head.error());
  // A transfer that failed after its head arrived still hands over the body bytes it
  // received (a download keeps them for the resume); the failure follows at their end.
  if (self.finished && self.result != CURLE_OK && !self.head_done) return std::unexpected(self.failure(false));
  long code = 0;
  curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &code);
  std::unique_ptr<HttpTransfer> transfer(new HttpTransfer(std::move(impl)));
  transfer->status_ = static_cast<std::uint16_t>(code != 0 ? code : self.pending_status);
  transfer->headers_ = std::move(self.pending_headers);
  return transfer;
}

std::optional<std::string> HttpTransfer::header(std::string_view lower_name) const {
  for (const auto& [name, value] : headers_) {
    if (name == lower_name) return value;
  }
  return std::nullopt;
}

std::expected<std::optional<std::string>, HttpFailure> HttpTransfer::next_chunk(const CancelCheck& cancelled) {
  Impl& self = *impl_;
  if (self.buffer.empty() && !self.finished) {
    auto pumped = self.pump(cancelled, [&] { return !self.buffer.empty(); });
    if (!pumped) return std::unexpected(pumped.error());
  }
  if (!self.buffer.empty()) {
    std::string chunk = std::exchange(self.buffer, {});
    if (self.paused) {
      self.paused = false;
      curl_easy_pause(self.easy, CURLPAUSE_CONT);
    }
    return chunk;
  }
  if (self.result != CURLE_OK) return std::unexpected(self.failure(true));
  return std::nullopt;
}

std::expected<std::string, HttpFailure> HttpTransfer::read_all(const CancelCheck& cancelled) {
  std::string body;
  for (;;) {
    auto chunk = next_chunk(cancelled);
    if (!chunk) return std::unexpected(chunk.error());
    if (!*chunk) return body;
    body += **chunk;
  }
}

}  // namespace quorbit::core::model
