// The input tests of the recording setup: the microphone meter and the camera preview,
// each a run of the helper ("meter", "camera-preview") whose lines a monitor thread
// moves into the Status while the test is current. See video.h and state.h.
#include <unistd.h>

#include <condition_variable>
#include <cstdio>
#include <deque>
#include <future>
#include <thread>

#include "core/ids/ids.h"
#include "core/process/process.h"
#include "core/time/time.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/video/video.h"

namespace quorbit::desktop::video {

namespace fs = std::filesystem;

namespace {

// The lines of a test helper's output, handed from the reader to the monitor. Bounded
// (4 lines): a reader ahead of the monitor waits. Closing it wakes both sides.
class LineChannel {
 public:
  // False when the channel was closed.
  bool push(std::string line) {
    std::unique_lock lock(mutex_);
    space_.wait(lock, [&] { return closed_ || lines_.size() < 4; });
    if (closed_) return false;
    lines_.push_back(std::move(line));
    ready_.notify_one();
    return true;
  }
  enum class Wait : std::uint8_t { line, timeout, closed };
  Wait pop(std::string& line, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    ready_.wait_for(lock, limit, [&] { return closed_ || !lines_.empty(); });
    if (!lines_.empty()) {
      line = std::move(lines_.front());
      lines_.pop_front();
      space_.notify_one();
      return Wait::line;
    }
    return closed_ ? Wait::closed : Wait::timeout;
  }
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
    ready_.notify_all();
    space_.notify_all();
  }

 private:
  std::mutex mutex_;  // guards lines_ and closed_
  std::condition_variable ready_;
  std::condition_variable space_;
  std::deque<std::string> lines_;
  bool closed_ = false;
};

void read_lines(core::process::UniqueFd out, std::shared_ptr<LineChannel> channel) {
  std::string pending;
  char buffer[8192];
  for (;;) {
    auto n = ::read(out.get(), buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(buffer, static_cast<std::size_t>(n));
    for (auto end = pending.find('\n'); end != std::string::npos; end = pending.find('\n')) {
      std::string line = pending.substr(0, end);
      pending.erase(0, end + 1);
      // Lines that are not JSON are dropped here; the monitor reads the rest.
      if (!Json::accept(line)) continue;
      if (!channel->push(std::move(line))) return;
    }
    // A preview frame is at most about 2 MB; a longer unfinished line is not one.
    if (pending.size() > 4'000'000) pending.clear();
  }
  channel->close();
}

struct TestRun {
  window_shell::AppHandle app;
  TestKind kind;
  std::uint64_t generation;
  std::shared_ptr<LineChannel> lines;
  core::process::ManagedChild child;
  fs::path folder;
  std::shared_ptr<std::atomic<bool>> exited;
};

// Owns the helper and the temporary folder: applies lines while the test is current,
// then stops the slot (if still its own), kills and reaps the helper and cleans up.
void monitor(TestRun run) {
  auto& state = run.app.state<VideoState>();
  for (bool reading = true; reading;) {
    std::string text;
    auto waited = run.lines->pop(text, std::chrono::milliseconds(100));
    auto held = state.lock();
    auto& s = state.session();
    if (!state.test_is_current(s, run.kind, run.generation, state.clock().steady())) break;
    if (waited == LineChannel::Wait::line) {
      if (auto line = cv::read_test_line(text)) {
        if (line->kind == cv::TestLine::Kind::error) {
          s.status.error = line->text.empty() ? std::string("The input preview failed.") : line->text;
          break;
        }
        if (run.kind == TestKind::microphone && line->kind == cv::TestLine::Kind::level)
          s.status.microphoneLevel = line->level;
        if (run.kind == TestKind::camera && line->kind == cv::TestLine::Kind::preview)
          s.status.cameraPreview = line->text;
      }
    }
    reading = waited != LineChannel::Wait::closed;
  }
  {
    auto held = state.lock();
    auto& s = state.session();
    if (s.test(run.kind).generation == run.generation) state.stop_test(s, run.kind);
  }
  run.lines->close();
  run.child.kill();
  run.exited->store(true);
  std::error_code ec;
  fs::remove_all(run.folder, ec);
}

Answer<cv::Status> test_input(const window_shell::AppHandle& app, const std::string& window, TestKind kind,
                              bool enabled) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  auto& state = app.state<VideoState>();
  if (!enabled) {
    auto held = state.lock();
    state.stop_test(state.session(), kind);
    return state.session().status;
  }
  auto info = app.window(setup_label);
  if (!info || !info->visible) return std::unexpected(std::string("Open recording setup to test an input."));
  if (kind == TestKind::microphone) {
    if (ports::capture_lease::blocker(app, ports::Start::setup_meter))
      return std::unexpected(std::string("Finish the current voice recording before testing the microphone."));
    ports::capture_lease::end_for(app, ports::Start::setup_meter);
  }
  std::uint64_t generation = 0;
  cv::Options options;
  {
    auto held = state.lock();
    auto begun = state.begin_test(state.session(), kind, state.clock().steady());
    if (!begun) return std::unexpected(begun.error());
    generation = *begun;
    options = state.session().status.options;
  }
  fs::path folder;
  auto failed = [&](const std::string& message) -> Answer<cv::Status> {
    {
      auto held = state.lock();
      auto& s = state.session();
      if (s.test(kind).generation == generation) state.stop_test(s, kind);
    }
    std::error_code ec;
    if (!folder.empty()) fs::remove_all(folder, ec);
    return std::unexpected(message);
  };
  if (kind == TestKind::microphone) {
    if (auto allowed = microphone_allowed(app); !allowed) return failed(allowed.error());
  }
  if (auto waited = wait_for_test_exit(app); !waited) return failed(waited.error());
  std::error_code ec;
  folder = fs::temp_directory_path(ec) / ("quorbit-video-test-" + core::new_uuid());
  cv::TestJob job{static_cast<std::uint32_t>(::getpid()), options.microphoneId, options.cameraId};
  if (auto written = cv::write_json(folder / "test.json", job.to_value()); !written) return failed(written.error());
  auto command = helper(app);
  if (!command) return failed(command.error());
  auto held = state.lock();
  auto& s = state.session();
  if (!state.test_is_current(s, kind, generation, state.clock().steady())) {
    held.unlock();
    fs::remove_all(folder, ec);
    return state.status_copy();
  }
  auto sub = kind == TestKind::microphone ? cv::Subcommand::meter : cv::Subcommand::camera_preview;
  auto child = cv::start_job(*command, sub, {(folder / "test.json").string()});
  if (!child) {
    held.unlock();
    return failed(child.error());
  }
  auto& slot = s.test(kind);
  if (slot.input) slot.input->close();
  slot.input = std::make_shared<cv::ControlInput>(child->take_pipe(core::process::Stream::in));
  slot.exited = std::make_shared<std::atomic<bool>>(false);
  auto lines = std::make_shared<LineChannel>();
  std::thread(read_lines, child->take_pipe(core::process::Stream::out), lines).detach();
  std::thread(monitor, TestRun{app, kind, generation, lines, std::move(*child), folder, slot.exited}).detach();
  return s.status;
}

}  // namespace

Answer<cv::Status> video_test_microphone(const window_shell::AppHandle& app, const std::string& window, bool enabled) {
  return test_input(app, window, TestKind::microphone, enabled);
}

Answer<cv::Status> video_test_camera(const window_shell::AppHandle& app, const std::string& window, bool enabled) {
  return test_input(app, window, TestKind::camera, enabled);
}

Answer<void> microphone_allowed(const window_shell::AppHandle& app) {
  auto& audio = *app.state<platform::Shell>().audio;
  auto permission = audio.microphone_permission();
  if (permission == platform::MicrophonePermission::undetermined) {
    auto answer = std::make_shared<std::promise<bool>>();
    auto asked = answer->get_future();
    audio.request_microphone_permission([answer](bool granted) { answer->set_value(granted); });
    if (asked.get()) return {};
  } else if (permission == platform::MicrophonePermission::granted) {
    return {};
  }
  return std::unexpected(platform::conventions::current().microphone_access + " to record narration.");
}

// Polls the helper's exit in real time: the recording's own clock paces the recording and
// the test's ticks, and a test that holds that clock still must not hold this wait forever.
Answer<void> wait_for_test_exit(const window_shell::AppHandle& app) {
  auto& state = app.state<VideoState>();
  auto& clock = core::system_clock();
  const auto deadline = clock.steady() + std::chrono::seconds(5);
  for (;;) {
    {
      auto held = state.lock();
      auto& retired = state.session().retired;
      std::erase_if(retired, [](const auto& flag) { return flag->load(); });
      if (retired.empty()) return {};
    }
    if (clock.steady() >= deadline)
      return std::unexpected(std::string("The input preview is still stopping. Try again in a moment."));
    clock.sleep_for(std::chrono::milliseconds(20));
  }
}

}  // namespace quorbit::desktop::video
