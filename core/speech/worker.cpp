// The speech worker thread and its message handling; see worker.h.
#include "core/speech/worker.h"

#include <chrono>

#include "core/speech/internal.h"

namespace quorbit::core::speech {
namespace {

// The lock ends before the notify, so the woken waiter does not run straight into a mutex still
// held here.
void reply(const std::shared_ptr<ReplySlot>& slot, TranscriptResult result) {
  {
    std::lock_guard lock(slot->mutex);
    slot->result = std::move(result);
  }
  slot->changed.notify_all();
}

// Marks a slot that will get no result. Without it a waiter whose flags stay down would poll for
// ever.
void close(const std::shared_ptr<ReplySlot>& slot) {
  {
    std::lock_guard lock(slot->mutex);
    slot->closed = true;
  }
  slot->changed.notify_all();
}

std::unexpected<std::string> cancelled() { return std::unexpected(std::string(kCancelled)); }

}  // namespace

TranscriptResult PendingTranscript::wait() {
  std::unique_lock lock(slot_->mutex);
  for (;;) {
    // The flags come before the result, so a cancelled caller gets "Cancelled." even when a
    // transcript is already in the slot.
    if (cancel_.is_cancelled() || stop_.is_cancelled()) return cancelled();
    if (slot_->result) {
      // The flags are raised without this mutex, so one may have risen since the check above.
      if (cancel_.is_cancelled() || stop_.is_cancelled()) return cancelled();
      // Moves the transcript out but leaves the optional engaged, so wait() yields the real result
      // once.
      return std::move(*slot_->result);
    }
    if (slot_->closed) return std::unexpected(std::string(kStoppedUnexpectedly));
    // Raising a flag does not signal this condition variable; the bounded wait is what gets the
    // flags looked at again.
    slot_->changed.wait_for(lock, kPoll);
  }
}

SpeechWorker::SpeechWorker(std::unique_ptr<Backend> backend, CancelFlag stop,
                           std::shared_ptr<process::ChildRegistry> registry, std::function<void()> changed)
    : backend_(std::move(backend)),
      stop_(std::move(stop)),
      registry_(std::move(registry)),
      changed_(std::move(changed)) {
  // The callback may come from any thread, so it only queues a message; lost() itself is then
  // asked on the worker thread.
  backend_->on_lost([this] { (void)send(Lost{}); });
  // Started last, when every member run() uses has been built.
  thread_ = std::thread([this] { run(); });
}

SpeechWorker::~SpeechWorker() { stop(); }

// False only once run() has ended. The check and the push share one lock with the final drain in
// run(), so an accepted message is either handled or drained, never left behind.
bool SpeechWorker::send(Message message) {
  {
    std::lock_guard lock(queue_mutex_);
    if (ended_) return false;
    queue_.push_back(std::move(message));
  }
  queue_changed_.notify_one();
  return true;
}

void SpeechWorker::prewarm() {
  if (stop_.is_cancelled()) return;
  {
    std::lock_guard lock(snapshot_mutex_);
    if (snapshot_.invalid) return;
    // Written before the message is queued; written afterwards, it could overwrite the "ready" of
    // a worker that had already finished.
    snapshot_.runtime_state = "loading";
    snapshot_.last_error.reset();
  }
  if (!send(Prewarm{})) {
    update([](Snapshot& s) {
      s.runtime_state = "stopped";
      s.last_error = std::string(kStoppedRestart);
    });
  }
}

void SpeechWorker::unload() {
  update([](Snapshot& s) { s.runtime_state = "unloading"; });
  (void)send(Unload{});
}

Snapshot SpeechWorker::snapshot() const {
  std::lock_guard lock(snapshot_mutex_);
  return snapshot_;
}

void SpeechWorker::model_replaced() {
  update([](Snapshot& s) {
    s.invalid = false;
    s.last_error.reset();
  });
}

std::expected<PendingTranscript, std::string> SpeechWorker::enqueue_with_prompt(std::string wav,
                                                                                std::optional<std::string> prompt,
                                                                                const CancelFlag& cancel) {
  if (cancel.is_cancelled() || stop_.is_cancelled()) return cancelled();
  // The job and the returned PendingTranscript share this slot, so either may be destroyed first.
  auto slot = std::make_shared<ReplySlot>();
  if (!send(Job{std::move(wav), std::move(prompt), slot, cancel}))
    return std::unexpected(std::string("Speech recognition is unavailable."));
  return PendingTranscript(slot, cancel, stop_);
}

// The order matters: the flag goes up first so that the engine call in progress can see it, then
// the registry is stopped, and the Stop message wakes a worker asleep on an empty queue, which the
// flag alone would not do. Must not be called from changed_, which runs on the worker thread and
// would join itself.
void SpeechWorker::stop() {
  stop_.cancel();
  if (registry_) registry_->stop();
  (void)send(Stop{});
  // Concurrent callers queue here; the later one finds the thread no longer joinable.
  std::lock_guard lock(join_mutex_);
  if (thread_.joinable()) thread_.join();
}

// Takes one message at a time and handles it with the queue unlocked, so callers can go on
// queueing during a long transcription. It leaves on Stop or on the raised flag, whichever it sees
// first, without working off the rest of the queue.
void SpeechWorker::run() {
  for (;;) {
    Message message;
    {
      std::unique_lock lock(queue_mutex_);
      queue_changed_.wait(lock, [&] { return !queue_.empty(); });
      message = std::move(queue_.front());
      queue_.pop_front();
    }
    // A job taken here after the stop is dropped; its slot closes below.
    if (stop_.is_cancelled() || std::holds_alternative<Stop>(message)) {
      if (auto* job = std::get_if<Job>(&message)) close(job->reply);
      break;
    }
    if (std::holds_alternative<Unload>(message)) {
      backend_->unload();
      update([](Snapshot& s) {
        s.runtime_state = "cold";
        // With an invalid model the error stays, as it tells why prewarms are refused.
        if (!s.invalid) s.last_error.reset();
      });
    } else if (std::holds_alternative<Prewarm>(message)) {
      handle_prewarm();
    } else if (std::holds_alternative<Lost>(message)) {
      // lost() reports a loss once, so one already noticed by handle_job() is not announced a
      // second time.
      if (note_lost() && changed_) changed_();
    } else {
      handle_job(std::get<Job>(message));
    }
  }
  {
    // Setting ended_ and closing the leftover jobs under one lock leaves no gap in which a job
    // could be queued and never answered.
    std::lock_guard lock(queue_mutex_);
    ended_ = true;
    for (auto& left : queue_)
      if (auto* job = std::get_if<Job>(&left)) close(job->reply);
    queue_.clear();
  }
  backend_->unload();
  update([](Snapshot& s) { s.runtime_state = "stopped"; });
}

void SpeechWorker::handle_prewarm() {
  update([](Snapshot& s) { s.runtime_state = "loading"; });
  auto started = backend_->start(stop_);
  update([&](Snapshot& s) {
    // Tests whether start() succeeded, not the bool inside: false means the engine was ready
    // already and counts as success too.
    if (started) {
      s.runtime_state = "ready";
      s.last_error.reset();
      s.invalid = false;
    } else {
      s.runtime_state = "cold";
      s.last_error = started.error();
      if (started.error() == kVerificationFailed) s.invalid = true;
    }
  });
}

// Unlike prewarm(), a job is not refused while the invalid flag is set: it tries start() again,
// and a success clears the flag.
void SpeechWorker::handle_job(Job& job) {
  if (job.cancel.is_cancelled()) {
    reply(job.reply, cancelled());
    return;
  }
  update([](Snapshot& s) { s.runtime_state = "loading"; });
  auto started = backend_->start(stop_);
  update([&](Snapshot& s) {
    if (started) {
      s.last_error.reset();
      s.invalid = false;
      s.runtime_state = "transcribing";
    } else {
      s.last_error = started.error();
      if (started.error() == kVerificationFailed) s.invalid = true;
    }
  });
  TranscriptResult result = started ? TranscriptResult{} : std::unexpected(started.error());
  if (started) {
    if (job.cancel.is_cancelled() || stop_.is_cancelled())
      result = cancelled();
    else
      result = backend_->infer(std::move(job.wav), job.prompt, job.cancel, stop_);
  }
  // A cancel that came during the work replaces whatever the engine returned, transcript or error.
  if (job.cancel.is_cancelled() || stop_.is_cancelled()) result = cancelled();
  // A server that ended during the job is reported now, not first at the next job; at
  // shutdown the registry has ended it, which is no news.
  const bool lost = started && !stop_.is_cancelled() && note_lost();
  // The state is set before the reply, so a caller woken by it does not still read "transcribing".
  // A failed start goes from "loading" to "cold" here.
  if (!lost) update([&](Snapshot& s) { s.runtime_state = started ? "ready" : "cold"; });
  reply(job.reply, std::move(result));
  if (lost && changed_) changed_();
}

bool SpeechWorker::note_lost() {
  if (!backend_->lost()) return false;
  update([](Snapshot& s) { s.runtime_state = "cold"; });
  return true;
}

}  // namespace quorbit::core::speech
