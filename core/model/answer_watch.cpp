// The silent-server watch; see answer_watch.h.
#include "core/model/answer_watch.h"

#include <condition_variable>
#include <mutex>

namespace quorbit::core::model {

namespace {

// The steady clock keeps changes to the system time from counting as silence.
std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

// Starting from the current time gives a server that has not answered yet the whole limit before
// silent() turns true.
AnswerWatch::AnswerWatch(std::string url, Timing timing)
    : url_(std::move(url)),
      timing_(timing),
      last_answer_(now_ns()),
      prober_([this](const std::stop_token& stop) { probe_until_stopped(stop); }) {}

AnswerWatch::~AnswerWatch() {
  // The stop request ends the wait between probes and turns true the `stopped` check handed to a
  // running transfer.
  prober_.request_stop();
  if (prober_.joinable()) prober_.join();
}

bool AnswerWatch::silent() const {
  return now_ns() - last_answer_.load(std::memory_order_acquire) >=
         std::chrono::duration_cast<std::chrono::nanoseconds>(timing_.limit).count();
}

void AnswerWatch::probe_until_stopped(const std::stop_token& stop) {
  std::mutex mutex;
  std::condition_variable_any woken;
  auto stopped = [&stop] { return stop.stop_requested(); };
  while (!stop.stop_requested()) {
    // The mutex guards no data; the wait needs a lock. With a predicate that stays false, only the
    // interval or a stop ends the wait, so the first probe comes one interval after the start.
    std::unique_lock lock(mutex);
    (void)woken.wait_for(lock, stop, timing_.interval, [] { return false; });
    lock.unlock();
    if (stop.stop_requested()) return;
    HttpRequest request;
    request.url = url_;
    request.total_timeout = timing_.probe_timeout;
    auto answer = HttpTransfer::open(request, stopped);
    // A failed probe leaves the old time, so silence keeps adding up across probes.
    if (answer) last_answer_.store(now_ns(), std::memory_order_release);
  }
}

}  // namespace quorbit::core::model
