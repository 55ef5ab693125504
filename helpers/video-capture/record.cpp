// The record job: pictures on a fixed 30-frames-a-second clock, sound from PulseAudio,
// control lines from standard input, event lines on standard output, a fragmented MP4
// while recording and a regular one once stopped.
//
// Clock: tick n is due at start + n/30 s. A tick that comes too late to be grabbed is
// dropped and its frame number stays unused, so the file keeps real time and a player
// holds the previous picture. Paused ticks take no frame number at all, and the sound
// captured meanwhile is thrown away: a pause leaves no gap.
//
// The clock's thread only grabs and gathers sound; a writer thread encodes and writes
// behind it (TickWriter), so a slow moment of the encoders or the disk does not make
// the clock miss pictures. droppedFrames counts the frame numbers the file lacks.
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <exception>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "helpers/video-capture/audio.h"
#include "helpers/video-capture/common.h"
#include "helpers/video-capture/jobs.h"
#include "helpers/video-capture/media.h"
#include "helpers/video-capture/screen.h"

namespace quorbit::video_capture {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// What the control lines asked, shared with the reader thread.
struct Controls {
  std::atomic<bool> paused{false};
  std::atomic<bool> muted{false};
  std::atomic<bool> stop{false};
};

void read_controls(Controls& controls) {
  std::string line;
  while (!controls.stop && std::getline(std::cin, line)) {
    auto control = json::parse(line, nullptr, false);
    if (!control.is_object()) continue;
    auto action = control.value("action", "");
    if (action == "pause") controls.paused = true;
    if (action == "resume") controls.paused = false;
    if (action == "mute" && control.contains("muted") && control["muted"].is_boolean())
      controls.muted = control["muted"].get<bool>();
    if (action == "stop") controls.stop = true;
  }
  controls.stop = true;  // the end of the input asks us to finish as well
}

std::optional<std::uint32_t> u32_member(const json& job, const char* key) {
  auto found = job.find(key);
  if (found == job.end() || !found->is_number_unsigned()) return std::nullopt;
  return found->get<std::uint32_t>();
}

Grabber::Target target_of(const json& job, const X11& x11) {
  Grabber::Target target;
  const auto kind = job.value("target", "screen");
  if (kind == "window") {
    auto window = u32_member(job, "windowId");
    if (!window) throw Failure("Choose a window to record.");
    target.kind = Grabber::Kind::window;
    target.window = *window;
    return target;
  }
  if (kind == "area") {
    const auto& region = job.value("region", json());
    if (!region.is_object()) throw Failure("Select an area to record.");
    target.kind = Grabber::Kind::area;
    target.x = static_cast<int>(std::lround(region.value("x", 0.0)));
    target.y = static_cast<int>(std::lround(region.value("y", 0.0)));
    target.width = static_cast<int>(std::lround(region.value("width", 0.0)));
    target.height = static_cast<int>(std::lround(region.value("height", 0.0)));
    return target;
  }
  auto display = u32_member(job, "displayId");
  for (const auto& m : x11.monitors()) {
    if (display && m.id != *display) continue;
    target.x = m.x;
    target.y = m.y;
    target.width = m.width;
    target.height = m.height;
    return target;
  }
  throw Failure("The recording display was disconnected.");
}

// The sound of one tick: every source's waiting frames mixed (the microphone silent
// while muted); the microphone's level for the meter.
struct Mixer {
  std::unique_ptr<AudioSource> microphone;
  std::unique_ptr<AudioSource> computer;
  std::vector<float> mixed, part;
  double level = 0;

  bool any() const { return microphone || computer; }
  void clear() {
    if (microphone) microphone->clear();
    if (computer) computer->clear();
  }
  std::size_t take(bool muted) {
    std::size_t frames = SIZE_MAX, most = 0;
    for (auto* s : {microphone.get(), computer.get()}) {
      if (!s) continue;
      frames = std::min(frames, s->available());
      most = std::max(most, s->available());
    }
    // A source that stalls (a device gone quiet) must not hold the others: after a
    // second it counts as silence.
    if (frames == 0 && most > 48000) frames = most;
    if (frames == SIZE_MAX || frames == 0) return 0;
    mixed.assign(frames * 2, 0.0f);
    part.resize(frames * 2);
    if (microphone) {
      microphone->take(part.data(), frames);
      level = muted ? 0 : meter_level(part.data(), part.size());
      if (!muted)
        for (std::size_t i = 0; i < part.size(); ++i) mixed[i] += part[i];
    }
    if (computer) {
      computer->take(part.data(), frames);
      for (std::size_t i = 0; i < part.size(); ++i) mixed[i] = std::clamp(mixed[i] + part[i], -1.0f, 1.0f);
    }
    return frames;
  }
};

// Encodes and writes the ticks the clock hands over, on a thread of its own. Were the
// writing done between two grabs, half a second of silence encoded at once or a slow
// frame of the H.264 encoder on a busy machine would hold the clock past the next tick,
// and that picture would be lost although grabbing it takes a millisecond. Pictures
// wait here instead, up to half a second of them (fewer when they are large); a tick
// that finds the queue full loses its picture, which the file then lacks.
//
// add() and finish() are called on the clock's thread only; mutex_ guards the queue.
class TickWriter {
 public:
  TickWriter(Mp4Writer& writer, int width, int height)
      : writer_(writer),
        width_(width),
        height_(height),
        most_waiting_(std::clamp<std::size_t>(most_waiting_bytes / picture_bytes(width, height), 2, frame_rate / 2)),
        thread_([this] { run(); }) {}
  ~TickWriter() { close(); }
  TickWriter(const TickWriter&) = delete;
  TickWriter& operator=(const TickWriter&) = delete;

  // Hands over one tick: its picture at frame number `pts` (BGRA, width × 4 bytes a
  // row) and its sound (interleaved stereo, after the earlier ticks'). False when the
  // queue was full and the picture was left out; the sound is taken all the same.
  // Throws the writer's failure once it has one.
  bool add(std::int64_t pts, const std::uint8_t* pixels, std::vector<float> sound) {
    Tick tick{pts, {}, std::move(sound)};
    bool taken = false;
    {
      std::lock_guard lock(mutex_);
      if (failure_) std::rethrow_exception(failure_);
      if (pictures_waiting_ < most_waiting_) {
        ++pictures_waiting_;
        taken = true;
        if (!spare_.empty()) {
          tick.pixels = std::move(spare_.back());
          spare_.pop_back();
        }
      }
    }
    if (taken)  // copied outside the lock, which the writer takes for every tick
      tick.pixels.assign(pixels, pixels + picture_bytes(width_, height_));
    if (!taken && tick.sound.empty()) return false;
    {
      std::lock_guard lock(mutex_);
      waiting_.push_back(std::move(tick));
    }
    ready_.notify_one();
    return taken;
  }

  // Writes what still waits and ends the thread; throws the writer's failure.
  void finish() {
    close();
    if (failure_) std::rethrow_exception(failure_);
  }

 private:
  struct Tick {
    std::int64_t pts;                  // the picture's frame number
    std::vector<std::uint8_t> pixels;  // BGRA; empty when the picture was left out
    std::vector<float> sound;          // interleaved stereo at 48 kHz
  };
  // Pictures wait in at most this much memory (a few 4K pictures, half a second of 1080p).
  static constexpr std::size_t most_waiting_bytes = std::size_t{128} << 20;
  static std::size_t picture_bytes(int width, int height) { return static_cast<std::size_t>(width) * height * 4; }

  void close() {
    {
      std::lock_guard lock(mutex_);
      closing_ = true;
    }
    ready_.notify_one();
    if (thread_.joinable()) thread_.join();
  }

  void run() {
    for (;;) {
      Tick tick;
      {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [&] { return closing_ || !waiting_.empty(); });
        if (waiting_.empty()) return;
        tick = std::move(waiting_.front());
        waiting_.pop_front();
      }
      try {
        if (!tick.pixels.empty()) {
          BgraFrame picture(tick.pixels.data(), width_, height_, width_ * 4);
          writer_.write_video(*picture.frame, tick.pts);
        }
        if (!tick.sound.empty()) writer_.write_audio(tick.sound.data(), tick.sound.size() / 2);
      } catch (...) {
        std::lock_guard lock(mutex_);
        failure_ = std::current_exception();
        return;
      }
      if (!tick.pixels.empty()) {
        std::lock_guard lock(mutex_);
        --pictures_waiting_;
        // Two buffers are kept for the next pictures; the rest of a queue that grew on
        // a busy moment is given back rather than held to the end of the recording.
        if (spare_.size() < 2) spare_.push_back(std::move(tick.pixels));
      }
    }
  }

  Mp4Writer& writer_;  // used by the writer thread only, until finish()
  const int width_, height_;
  const std::size_t most_waiting_;  // pictures that may wait at once
  std::mutex mutex_;                // guards the fields below
  std::condition_variable ready_;   // a tick is waiting, or closing_ was set
  std::deque<Tick> waiting_;
  std::size_t pictures_waiting_ = 0;              // pictures handed over and not written yet
  std::vector<std::vector<std::uint8_t>> spare_;  // up to two buffers of written pictures, for reuse
  bool closing_ = false;
  std::exception_ptr failure_;  // the first write that failed; nothing is written after it
  std::thread thread_;          // last: starts once the fields above exist
};

json status_line(const char* event, bool paused, std::int64_t ticks, double level, bool muted) {
  return {{"event", event},
          {"paused", paused},
          {"elapsedSeconds", static_cast<double>(ticks) / frame_rate},
          {"microphoneLevel", level},
          {"muted", muted}};
}

}  // namespace

int run_record(const std::string& manifest_path) {
  const json job = read_job(manifest_path);
  const fs::path output = text_member(job, "outputPath");
  const fs::path poster = text_member(job, "posterPath");
  FolderLock lock(output.parent_path());
  X11 x11;
  Grabber::Exclusions exclusions;
  if (auto ids = job.find("excludedWindowIds"); ids != job.end() && ids->is_array())
    for (const auto& id : *ids)
      if (id.is_number_unsigned()) exclusions.windows.push_back(id.get<std::uint32_t>());
  if (job.value("hideQuorbit", false)) exclusions.pid = u32_member(job, "appPid");
  Grabber grabber(x11, target_of(job, x11), exclusions, job.value("showCursor", true));
  if (auto note = grabber.take_note()) emit_diagnostic(*note);

  Mixer mixer;
  if (job.value("microphone", false)) {
    std::optional<std::string> device;
    if (auto id = job.find("microphoneId"); id != job.end() && id->is_string()) device = id->get<std::string>();
    mixer.microphone = std::make_unique<AudioSource>(device);
  }
  if (job.value("systemAudio", false)) mixer.computer = std::make_unique<AudioSource>(std::string(default_monitor));
  if (job.value("webcam", false)) emit_diagnostic("The camera overlay is not recorded by this helper yet.");

  const Size size = encoded_size(grabber.width(), grabber.height(), job.value("resolution", "1080p") == "1080p");
  Mp4Writer writer(output, {size, mixer.any(), true});

  Controls controls;
  controls.muted = job.value("muted", false);
  std::thread reader([&] { read_controls(controls); });
  reader.detach();  // blocked in a read of the input; it ends with the process

  TickWriter tick_writer(writer, grabber.width(), grabber.height());
  const auto frame = std::chrono::nanoseconds(1'000'000'000 / frame_rate);
  auto due = Clock::now();
  auto last_status = due;
  std::int64_t ticks = 0;          // frame numbers taken (recorded time)
  std::int64_t pictures = 0;       // of those, pictures handed to the writer
  std::int64_t last_picture = -1;  // the frame number of the last of them
  bool started = false;
  std::int64_t audio_frames = 0;  // sound frames handed to the writer
  std::optional<std::vector<std::uint8_t>> first_picture;
  // The first frame's poster is written on a thread of its own: a 1080p PNG takes longer
  // than a frame's time, and the first frames would be dropped waiting for it. Declared
  // after the picture it reads, so it is joined before that goes.
  std::string first_poster_failure;
  std::jthread first_poster;
  while (!controls.stop) {
    std::this_thread::sleep_until(due);
    const bool paused = controls.paused;
    if (paused) {
      mixer.clear();
    } else {
      grabber.grab();
      if (!first_picture) {
        first_picture.emplace(grabber.pixels(), grabber.pixels() + grabber.stride() * grabber.height());
        first_poster = std::jthread([&first_picture, &first_poster_failure, &poster, width = grabber.width(),
                                     height = grabber.height(), stride = grabber.stride()] {
          try {
            BgraFrame copy(first_picture->data(), width, height, stride);
            write_png(poster, *copy.frame);
          } catch (const std::exception& e) {
            first_poster_failure = e.what();
          }
        });
      }
      const std::int64_t pts = ticks++;
      std::vector<float> sound;
      if (auto frames = mixer.take(controls.muted)) {
        sound.assign(mixer.mixed.begin(), mixer.mixed.begin() + static_cast<std::ptrdiff_t>(frames * 2));
        audio_frames += static_cast<std::int64_t>(frames);
      }
      // Sources that deliver nothing (an idle output's monitor) must not leave the
      // sound track empty or behind the pictures: half a second late, silence fills in.
      const std::int64_t due_audio = ticks * (sample_rate / frame_rate);
      if (mixer.any() && audio_frames + sample_rate / 2 < due_audio) {
        sound.resize(sound.size() + static_cast<std::size_t>(due_audio - audio_frames) * 2, 0.0f);
        audio_frames = due_audio;
      }
      if (tick_writer.add(pts, grabber.pixels(), std::move(sound))) {
        ++pictures;
        last_picture = pts;
      }
    }
    for (auto* source : {mixer.microphone.get(), mixer.computer.get()})
      if (source)
        if (auto failure = source->take_failure()) emit_diagnostic(*failure);
    due += frame;
    const auto now = Clock::now();
    if (now > due + frame && !paused) {  // late: the ticks already past are dropped
      const auto late = (now - due) / frame;
      ticks += late;
      due += frame * late;
    } else if (now > due + frame) {
      due = now;
    }
    if (!started || now - last_status >= std::chrono::milliseconds(500)) {
      emit(status_line(started ? "status" : "started", paused, ticks, mixer.level, controls.muted));
      started = true;
      last_status = now;
    }
  }
  if (first_poster.joinable()) first_poster.join();
  if (!first_poster_failure.empty()) emit_diagnostic(first_poster_failure);
  tick_writer.finish();
  if (pictures == 0) throw Failure("The recording contains no playable frames.");
  writer.finish();
  // A regular MP4 in place of the fragmented one: a new file, then a rename, so a crash
  // meanwhile still leaves the playable fragmented file.
  const auto regular = fs::path(output).concat(".regular");
  copy_to_regular(output, regular);
  fs::rename(regular, output);
  if (first_picture) {
    BgraFrame picture(first_picture->data(), grabber.width(), grabber.height(), grabber.stride());
    write_png(poster, *picture.frame);
  }
  auto info = inspect_file(output, std::nullopt);
  emit({{"event", "completed"},
        {"durationSeconds", info.duration_seconds},
        {"width", info.width},
        {"height", info.height},
        // The frame numbers up to the last picture that the file has no picture for;
        // ticks lost after it only make the recording end a little earlier. Beside
        // them the pictures kept, so that the application can tell a share.
        {"droppedFrames", last_picture + 1 - pictures},
        {"frames", pictures}});
  return 0;
}

}  // namespace quorbit::video_capture
