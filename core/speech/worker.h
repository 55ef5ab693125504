// One speech model's worker: a thread that owns the model's engine (a Backend) and
// does everything with it in arrival order — load ahead of use (Prewarm), transcribe
// queued recordings (Job), release the engine (Unload), end (Stop). Callers never
// touch the engine; they send messages and read the worker's Snapshot.
//
// Runtime states: "cold", "loading", "ready", "transcribing", "unloading", "stopped".
// Callers set "loading" (prewarm) and "unloading" (unload) before their message is
// handled, so a queued message may briefly show a state the worker then overwrites.
//
// Threading: every public member is thread-safe. The snapshot mutex is held only for
// short updates and copies, never while the engine works; callers take it after
// their own locks (selection, download status). The engine runs on the worker thread
// only. Cancel and stop flags are atomic and read without locks.
#pragma once

#include <condition_variable>
#include <deque>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <variant>

#include "core/process/process.h"
#include "core/speech/transcript.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::speech {

inline constexpr std::string_view kCancelled = "Cancelled.";
inline constexpr std::string_view kVerificationFailed = "Speech model verification failed. Download it again.";
inline constexpr std::string_view kStoppedUnexpectedly = "Speech recognition stopped unexpectedly.";
inline constexpr std::string_view kStoppedRestart = "Speech recognition stopped unexpectedly. Restart the app.";

using TranscriptResult = std::expected<Transcript, std::string>;

// The engine interface the worker drives; one implementation per engine. Called on
// the worker thread only.
class Backend {
 public:
  virtual ~Backend() = default;
  // Makes the engine ready (verify and load the model, or start the server): true when
  // this call loaded or started it, false when it was ready already; a sentence on
  // failure ("Cancelled." when the stop flag rose).
  virtual std::expected<bool, std::string> start(const CancelFlag& stop) = 0;
  // One recognition of `wav`. Engines that take no hint ignore `prompt`.
  virtual TranscriptResult infer(std::string wav, const std::optional<std::string>& prompt, const CancelFlag& cancel,
                                 const CancelFlag& stop) = 0;
  // Releases whatever start() loaded; harmless when nothing is loaded.
  virtual void unload() = 0;
  // Whether what start() made ready has gone away since (a server process that ended, or
  // that stopped answering and was ended): then it is released and true is returned,
  // once. The next start() makes it ready again. Engines that cannot go away keep this
  // default.
  virtual bool lost() { return false; }
  // Gives the engine a callback to call, from any thread, when it may have gone away; the
  // worker then asks lost(). Called once, before the worker thread starts.
  virtual void on_lost(const std::function<void()>& /*notify*/) {}
};

struct Snapshot {
  std::optional<std::string> last_error;  // the last failed start, or the unexpected-stop sentence
  std::string runtime_state = "cold";
  bool invalid = false;  // the model file failed verification; prewarms are refused until replaced
  friend bool operator==(const Snapshot&, const Snapshot&) = default;
};

// The one-slot reply channel of a job; shared by the worker and the waiter.
struct ReplySlot {
  std::mutex mutex;  // guards the two fields
  std::condition_variable changed;
  std::optional<TranscriptResult> result;
  bool closed = false;  // the worker dropped the job without a reply
};

// A queued transcription; wait() gives its result.
class PendingTranscript {
 public:
  PendingTranscript(std::shared_ptr<ReplySlot> slot, CancelFlag cancel, CancelFlag stop)
      : slot_(std::move(slot)), cancel_(std::move(cancel)), stop_(std::move(stop)) {}
  // The transcript or the sentence; "Cancelled." within about 25 ms of either flag
  // rising, whatever the engine does; kStoppedUnexpectedly when the worker ended.
  [[nodiscard]] TranscriptResult wait();

 private:
  std::shared_ptr<ReplySlot> slot_;
  CancelFlag cancel_;
  CancelFlag stop_;
};

class SpeechWorker {
 public:
  // Starts the worker thread over `backend`. `changed` is called on the worker thread
  // when the engine went away and the snapshot now says so ("cold": the next job starts
  // it again), so that the status can be announced.
  SpeechWorker(std::unique_ptr<Backend> backend, CancelFlag stop, std::shared_ptr<process::ChildRegistry> registry,
               std::function<void()> changed = {});
  ~SpeechWorker();  // stop()
  SpeechWorker(const SpeechWorker&) = delete;
  SpeechWorker& operator=(const SpeechWorker&) = delete;

  // Does nothing when the stop flag or the invalid flag is set; otherwise "loading",
  // clears the last error and queues Prewarm.
  void prewarm();
  // "unloading", then queues Unload.
  void unload();
  [[nodiscard]] Snapshot snapshot() const;
  // A new model file was installed: clears the invalid flag and the last error.
  void model_replaced();
  // Queues one job; "Cancelled." when a flag is already set, "Speech recognition is
  // unavailable." when the worker has ended.
  [[nodiscard]] std::expected<PendingTranscript, std::string> enqueue_with_prompt(std::string wav,
                                                                                  std::optional<std::string> prompt,
                                                                                  const CancelFlag& cancel);
  // Sets the stop flag, stops the child registry, queues Stop and joins the thread.
  // Calling it twice is harmless.
  void stop();

 private:
  struct Job {
    std::string wav;
    std::optional<std::string> prompt;
    std::shared_ptr<ReplySlot> reply;
    CancelFlag cancel;
  };
  struct Prewarm {};
  struct Unload {};
  struct Stop {};
  struct Lost {};  // the engine may have gone away on its own
  using Message = std::variant<Prewarm, Job, Unload, Stop, Lost>;

  bool send(Message message);
  void run();
  void handle_prewarm();
  void handle_job(Job& job);
  // Asks the engine whether it went away; when it did, the state becomes "cold" (the
  // next job or prewarm starts it again, as after an unload) and true is returned: the
  // caller then calls changed_.
  bool note_lost();
  template <class F>
  void update(F&& f) {
    std::lock_guard lock(snapshot_mutex_);
    f(snapshot_);
  }

  std::unique_ptr<Backend> backend_;  // worker thread only
  CancelFlag stop_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::function<void()> changed_;  // fixed at construction

  mutable std::mutex snapshot_mutex_;  // guards snapshot_
  Snapshot snapshot_;

  std::mutex queue_mutex_;  // guards queue_ and ended_
  std::condition_variable queue_changed_;
  std::deque<Message> queue_;
  bool ended_ = false;  // the thread has left its loop; nothing is delivered any more

  std::mutex join_mutex_;  // guards thread_
  std::thread thread_;
};

}  // namespace quorbit::core::speech
