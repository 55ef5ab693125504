// Whether a loopback server still answers while a request to it waits. A server that is
// alive but silent (stopped with SIGSTOP, wedged) accepts the connection and then says
// nothing, so the request alone would wait for its own long limit (two minutes for a
// plan, three for a transcription) and the server's status would say "ready" meanwhile.
//
// A thread of its own asks GET `url` once a second, each answer awaited at most two
// seconds; any HTTP answer counts, a 503 of a loading server too. Both servers answer
// their health endpoint on a thread apart from the work, so a server busy with a long
// request still answers at once: only a silent one stays quiet. silent() holds once no
// answer has come for `limit` since the watch began or since the last answer.
//
// Threading: silent() may be called from any thread; the destructor ends the probing
// thread within a few milliseconds (a probe in flight is abandoned).
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <string>
#include <thread>

#include "core/model/http.h"

namespace quorbit::core::model {

class AnswerWatch {
 public:
  struct Timing {
    std::chrono::milliseconds limit{std::chrono::seconds(10)};         // silence that counts as silent
    std::chrono::milliseconds interval{std::chrono::seconds(1)};       // between probes
    std::chrono::milliseconds probe_timeout{std::chrono::seconds(2)};  // one probe's wait
  };

  AnswerWatch(std::string url, Timing timing);
  explicit AnswerWatch(std::string url) : AnswerWatch(std::move(url), Timing{}) {}
  ~AnswerWatch();
  AnswerWatch(const AnswerWatch&) = delete;
  AnswerWatch& operator=(const AnswerWatch&) = delete;

  // No answer for `limit`.
  [[nodiscard]] bool silent() const;
  [[nodiscard]] std::chrono::milliseconds limit() const { return timing_.limit; }

 private:
  void probe_until_stopped(const std::stop_token& stop);

  std::string url_;
  Timing timing_;
  // steady_clock nanoseconds of the last answer (or of the watch's start); written by
  // the probing thread, read by silent().
  std::atomic<std::int64_t> last_answer_;
  std::jthread prober_;  // last: starts once the fields above are set
};

}  // namespace quorbit::core::model
