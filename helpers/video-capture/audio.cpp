// The helper's PulseAudio side. See audio.h.
#include "helpers/video-capture/audio.h"

#include <pulse/error.h>
#include <pulse/pulseaudio.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "helpers/video-capture/common.h"

namespace quorbit::video_capture {

namespace {
// Records float stereo on a thread of its own and lets another thread drain it at its own pace.
// The recording thread blocks on PulseAudio for 10 ms at a time and appends to a bounded queue,
// from which the consumer takes frames; one mutex guards the queue and the failure text. A read
// error ends the thread, and the consumer learns of it by asking for the failure. Separate from
// the streams, the file computes a meter level and lists the microphones through a short-lived
// connection.
constexpr std::size_t chunk_frames = 480;             // 10 ms
constexpr std::size_t keep_samples = 48000 * 2 * 10;  // at most 10 s waiting
}  // namespace

AudioSource::AudioSource(const std::optional<std::string>& device) {
  pa_sample_spec spec{PA_SAMPLE_FLOAT32LE, 48000, 2};
  pa_buffer_attr attr{};
  attr.maxlength = static_cast<std::uint32_t>(-1);
  // Asks for fragments the size of one read: 480 frames * 2 channels * 4 bytes = 3840 bytes, or 10
  // ms. A larger fragment would deliver the sound in bursts.
  attr.fragsize = static_cast<std::uint32_t>(chunk_frames * 2 * sizeof(float));
  int error = 0;
  stream_ = pa_simple_new(nullptr, "Quorbit", PA_STREAM_RECORD, device ? device->c_str() : nullptr, "Recording", &spec,
                          nullptr, &attr, &error);
  if (!stream_) throw Failure(std::string("The audio input could not be opened: ") + pa_strerror(error));
  // Started last, once the stream is known to be open: run uses it at once, and a constructor that
  // throws leaves no thread behind.
  thread_ = std::thread([this] { run(); });
}

AudioSource::~AudioSource() {
  // The order matters: the thread may be inside a read on the stream, so it is told to stop and
  // joined before the stream is freed. The flag is seen only between reads.
  stop_ = true;
  if (thread_.joinable()) thread_.join();
  pa_simple_free(static_cast<pa_simple*>(stream_));
}

void AudioSource::run() {
  std::vector<float> chunk(chunk_frames * 2);
  while (!stop_) {
    int error = 0;
    // The blocking read is done without the mutex, so a consumer never waits for the device, only
    // for the short copy into the queue.
    if (pa_simple_read(static_cast<pa_simple*>(stream_), chunk.data(), chunk.size() * sizeof(float), &error) < 0) {
      std::lock_guard lock(mutex_);
      failure_ = std::string("The audio input stopped: ") + pa_strerror(error);
      return;
    }
    std::lock_guard lock(mutex_);
    // When the queue is full the oldest samples go first. Chunk and limit are both even counts
    // (960 and 960000 floats), so left and right stay in step.
    samples_.insert(samples_.end(), chunk.begin(), chunk.end());
    while (samples_.size() > keep_samples) samples_.pop_front();
  }
}

std::size_t AudioSource::available() const {
  std::lock_guard lock(mutex_);
  return samples_.size() / 2;
}

void AudioSource::take(float* out, std::size_t frames) {
  std::lock_guard lock(mutex_);
  // Counted in floats, not frames: with 100 frames waiting and 480 asked for, 200 floats are
  // copied and the other 760 are set to zero.
  const std::size_t have = std::min(samples_.size(), frames * 2);
  std::copy_n(samples_.begin(), have, out);
  std::fill(out + have, out + frames * 2, 0.0f);
  samples_.erase(samples_.begin(), samples_.begin() + static_cast<std::ptrdiff_t>(have));
}

void AudioSource::clear() {
  std::lock_guard lock(mutex_);
  samples_.clear();
}

std::optional<std::string> AudioSource::take_failure() {
  std::lock_guard lock(mutex_);
  // Reading clears the reason, so a second call returns nothing, although the recording thread has
  // ended for good.
  return std::exchange(failure_, std::nullopt);
}

double meter_level(const float* samples, std::size_t count) {
  if (count == 0) return 0;
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  // An RMS of 0.1 reads 0.4, and anything from 0.25 up is held at 1.
  return std::min(1.0, std::sqrt(sum / static_cast<double>(count)) * 4);
}

std::vector<std::pair<std::string, std::string>> microphones() {
  std::vector<std::pair<std::string, std::string>> out;
  pa_mainloop* loop = pa_mainloop_new();
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quorbit");
  struct Query {
    std::vector<std::pair<std::string, std::string>>* out;
    bool done = false;
  } query{&out};
  if (pa_context_connect(context, nullptr, PA_CONTEXT_NOFLAGS, nullptr) >= 0) {
    bool asked = false;
    // The limit counts turns of the loop, not time, and keeps a server that never finishes its
    // answer but stays busy from holding us forever. Sources received by then are still returned.
    for (int turns = 0; turns < 2000 && !query.done; ++turns) {
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
      auto state = pa_context_get_state(context);
      if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) break;
      // The context stays ready over many turns; without this flag each one would send the query
      // again and list the microphones twice.
      if (state == PA_CONTEXT_READY && !asked) {
        asked = true;
        pa_operation* op = pa_context_get_source_info_list(
            context,
            [](pa_context*, const pa_source_info* info, int eol, void* data) {
              auto* q = static_cast<Query*>(data);
              // PulseAudio calls this once per source and then once more with eol set and no
              // source, which ends the loop above.
              if (eol) {
                q->done = true;
                return;
              }
              if (info && info->monitor_of_sink == PA_INVALID_INDEX)
                q->out->emplace_back(info->name, info->description ? info->description : info->name);
            },
            &query);
        if (op) pa_operation_unref(op);
      }
    }
    pa_context_disconnect(context);
  }
  pa_context_unref(context);
  pa_mainloop_free(loop);
  return out;
}

}  // namespace quorbit::video_capture
