// One HTTP exchange over libcurl that can be cancelled at any moment: the caller's
// cancellation check is asked at least every 10 ms while the exchange waits on the
// network, so a cancelled request stops well within 25 ms even when the peer is
// silent. Used by the loopback transport, the health probe and model downloads.
//
// No proxy (also not from the environment), no redirects followed, no
// "Expect: 100-continue". Plain HTTP and HTTPS.
//
// Threading: an HttpTransfer belongs to one thread at a time.
#pragma once

#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::core::model {

using CancelCheck = std::function<bool()>;
using Headers = std::vector<std::pair<std::string, std::string>>;

struct HttpRequest {
  std::string method = "GET";  // "GET" or "POST"
  std::string url;
  Headers headers;                                         // sent in this order
  std::string body;                                        // sent for POST
  std::optional<std::chrono::milliseconds> total_timeout;  // connect to last body byte
  std::optional<std::chrono::milliseconds> read_timeout;   // longest silence of the peer
};

enum class HttpFailureKind {
  cancelled,       // the cancellation check said stop
  timed_out,       // a time limit ran out
  cannot_connect,  // nothing accepted the connection
  other,           // anything else; message holds libcurl's text
};

struct HttpFailure {
  HttpFailureKind kind;
  std::string message;   // libcurl's description
  bool in_body = false;  // the response had begun when it failed
};

class HttpTransfer {
 public:
  ~HttpTransfer();
  HttpTransfer(const HttpTransfer&) = delete;
  HttpTransfer& operator=(const HttpTransfer&) = delete;

  // Sends the request and waits for the response head.
  [[nodiscard]] static std::expected<std::unique_ptr<HttpTransfer>, HttpFailure> open(const HttpRequest& request,
                                                                                      const CancelCheck& cancelled);

  std::uint16_t status() const { return status_; }
  // Final response headers in order, names in lower case; headers whose value holds a
  // byte other than a tab or visible ASCII are left out.
  const Headers& headers() const { return headers_; }
  std::optional<std::string> header(std::string_view lower_name) const;

  // The next piece of the body, nullopt at its end.
  [[nodiscard]] std::expected<std::optional<std::string>, HttpFailure> next_chunk(const CancelCheck& cancelled);
  // The rest of the body.
  [[nodiscard]] std::expected<std::string, HttpFailure> read_all(const CancelCheck& cancelled);

  struct Impl;

 private:
  explicit HttpTransfer(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
  std::uint16_t status_ = 0;
  Headers headers_;
};

}  // namespace quorbit::core::model
