// The feedback sounds on PulseAudio. See sound_player.h.
#include "desktop/platform/linux/audio/sound_player.h"

#include <pthread.h>
#include <pulse/pulseaudio.h>

#include <array>
#include <deque>
#include <fstream>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "core/speech/wav.h"

namespace quorbit::platform::linux_platform {

namespace {

// Plays short sounds without making the caller wait. play() queues an index and a file under the
// mutex and wakes one detached thread; run() takes the queue, request() loads the samples, and
// start() opens a stream once the context is ready. When the stream is ready on_stream() writes
// the whole sound and drains it, and the drain's callback frees the slot. The context, cache and
// streams belong to that thread and need no lock. The arrays below are indexed by the sound's
// number, so this count must cover every value of the enum.
constexpr std::size_t sound_count = 5;

struct Samples {
  pa_sample_spec spec{};
  std::string bytes;  // interleaved 16-bit little-endian samples
};

// Empty for a file that can't be opened, is not 16-bit integer PCM, or has a rate or channel count
// PulseAudio does not accept.
std::optional<Samples> load(const std::filesystem::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return std::nullopt;
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto header = core::speech::parse_wav(bytes);
  if (!header || !header->is_integer() || header->bits_per_sample != 16 || header->channels == 0) return std::nullopt;
  Samples s;
  s.spec.format = PA_SAMPLE_S16LE;
  s.spec.rate = header->sample_rate;
  s.spec.channels = std::uint8_t(header->channels);
  if (!pa_sample_spec_valid(&s.spec)) return std::nullopt;
  // Drops the header and whatever follows the samples, which would otherwise be heard as noise.
  s.bytes = bytes.substr(header->data_offset, header->data_size);
  return s;
}

}  // namespace

const char* sound_file_name(feedback::Sound sound) {
  switch (sound) {
    case feedback::Sound::Shutter:
      return "shutter.wav";
    case feedback::Sound::Copy:
      return "copy.wav";
    case feedback::Sound::RecordStart:
      return "record-start.wav";
    case feedback::Sound::RecordStop:
      return "record-stop.wav";
    case feedback::Sound::BreakChime:
      return "break-chime.wav";
  }
  return "";
}

struct SoundPlayer::State {
  // Shared with play(): guarded by mutex.
  std::mutex mutex;
  // The sound's index with the file to load it from, in the order asked.
  std::deque<std::pair<std::size_t, std::filesystem::path>> requests;
  bool stopping = false;
  pa_mainloop* loop = nullptr;  // set before the thread starts; pa_mainloop_wakeup is thread-safe

  // The player thread's own.
  pa_context* context = nullptr;
  // Filled at the first request. A failed load leaves the slot empty, so the next request tries
  // the file again.
  std::array<std::optional<Samples>, sound_count> cache;
  // One slot for each sound, null while it isn't playing.
  std::array<pa_stream*, sound_count> streams{};
  std::deque<std::size_t> waiting;  // sounds asked for while the context connects

  // Leaves a context alone while it is connecting or ready. A failed or ended one can't be
  // connected again, so it is replaced. Afterwards context may still be null, which request()
  // checks.
  void connect() {
    if (context) {
      auto state = pa_context_get_state(context);
      if (state != PA_CONTEXT_FAILED && state != PA_CONTEXT_TERMINATED) return;
      drop_context();
    }
    pa_proplist* props = pa_proplist_new();
    pa_proplist_sets(props, PA_PROP_MEDIA_ROLE, "event");
    context = pa_context_new_with_proplist(pa_mainloop_get_api(loop), "quorbit-sounds", props);
    // The context took its own copy of the properties.
    pa_proplist_free(props);
    if (!context) return;
    pa_context_set_state_callback(context, &State::on_context, this);
    // No autospawn: a missing server means no sound, never a server started for one.
    if (pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) drop_context();
  }

  void drop_context() {
    // Streams belong to the context, so they go first.
    for (auto& s : streams) stop(s);
    if (context) {
      pa_context_disconnect(context);
      pa_context_unref(context);
      context = nullptr;
    }
    waiting.clear();
  }

  // Takes the slot by reference, so it is null afterwards and can be used again. The callback is
  // removed before disconnecting, so on_stream() is not called for a stream on its way out.
  static void stop(pa_stream*& stream) {
    if (!stream) return;
    pa_stream_set_state_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
    stream = nullptr;
  }

  static void on_context(pa_context* c, void* data) {
    auto* self = static_cast<State*>(data);
    auto state = pa_context_get_state(c);
    if (state == PA_CONTEXT_READY) {
      // A sound asked for twice while connecting is in the list twice; the second start() stops
      // the first stream, so it is heard once.
      auto waiting = std::move(self->waiting);
      for (auto sound : waiting) self->start(sound);
    } else if (state == PA_CONTEXT_FAILED || state == PA_CONTEXT_TERMINATED) {
      // Sounds that found no server are dropped, not played late when one appears.
      self->waiting.clear();
    }
  }

  static void on_stream(pa_stream* s, void* data) {
    auto* self = static_cast<State*>(data);
    if (pa_stream_get_state(s) != PA_STREAM_READY) return;
    for (std::size_t i = 0; i < sound_count; ++i) {
      if (self->streams[i] != s) continue;
      // The cache slot is filled by now, since request() loads the samples before start() can be
      // reached.
      const auto& bytes = self->cache[i]->bytes;
      // With no free callback given, libpulse copies the bytes.
      pa_stream_write(s, bytes.data(), bytes.size(), nullptr, 0, PA_SEEK_RELATIVE);
      // Let it play out, then let it go.
      pa_operation* drain = pa_stream_drain(
          s,
          [](pa_stream* stream, int, void* d) {
            auto* st = static_cast<State*>(d);
            // The slot is looked up by the stream itself, as the data pointer carries just the
            // State.
            for (auto& slot : st->streams)
              if (slot == stream) stop(slot);
          },
          self);
      // Gives up our reference; the drain goes on without it.
      if (drain) pa_operation_unref(drain);
    }
  }

  // Needs a ready context and a loaded cache slot.
  void start(std::size_t sound) {
    stop(streams[sound]);  // the same sound again: from its beginning
    const auto& samples = *cache[sound];
    pa_stream* stream = pa_stream_new(context, "feedback", &samples.spec, nullptr);
    if (!stream) return;
    // Stored before connecting, because on_stream() finds the sound by looking for the stream in
    // this array.
    streams[sound] = stream;
    pa_stream_set_state_callback(stream, &State::on_stream, this);
    pa_buffer_attr attr;
    attr.maxlength = std::uint32_t(-1);
    // For 48 kHz stereo in 16 bits this is 0.02 × 48,000 × 4 = 3,840 bytes. The fields set to -1
    // leave the choice to the server.
    attr.tlength = std::uint32_t(pa_usec_to_bytes(20'000, &samples.spec));  // 20 ms: starts at once
    attr.prebuf = std::uint32_t(-1);
    attr.minreq = std::uint32_t(-1);
    attr.fragsize = std::uint32_t(-1);
    auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY);
    if (pa_stream_connect_playback(stream, nullptr, &attr, flags, nullptr, nullptr) < 0) stop(streams[sound]);
  }

  void request(std::size_t sound, const std::filesystem::path& file) {
    // The path counts only while the slot is empty; after that the kept samples are played
    // whatever file is given.
    if (!cache[sound]) cache[sound] = load(file);
    if (!cache[sound]) return;  // no file, or not one we can play
    connect();
    if (!context) return;
    if (pa_context_get_state(context) == PA_CONTEXT_READY)
      start(sound);
    else
      waiting.push_back(sound);
  }

  void run() {
    // Linux allows 15 characters for a thread's name; this one has 14.
    pthread_setname_np(pthread_self(), "quorbit-sounds");
    for (;;) {
      std::deque<std::pair<std::size_t, std::filesystem::path>> batch;
      {
        std::lock_guard lock(mutex);
        if (stopping) break;
        // Taken out in one step so that the mutex is free while files are read and streams opened,
        // and play() is not held up.
        batch.swap(requests);
      }
      for (const auto& [sound, file] : batch) request(sound, file);
      // Sleeps until PulseAudio has work or play() or the destructor wakes it, and runs the
      // callbacks on this thread.
      if (pa_mainloop_iterate(loop, 1, nullptr) < 0) break;
    }
    drop_context();
  }
};

SoundPlayer::SoundPlayer() : state_(std::make_shared<State>()) {}

// Does not wait for the thread. The wakeup is sent with the mutex held: the thread needs the mutex
// to see stopping, so it can't leave on that account and free the loop during the call.
SoundPlayer::~SoundPlayer() {
  std::lock_guard lock(state_->mutex);
  state_->stopping = true;
  if (state_->loop) pa_mainloop_wakeup(state_->loop);
}

void SoundPlayer::play(feedback::Sound sound, std::filesystem::path file) {
  auto index = std::size_t(sound);
  if (index >= sound_count) return;
  std::lock_guard lock(state_->mutex);
  if (state_->stopping) return;
  if (!state_->loop) {
    // The thread starts with the first sound; it lives as long as the player.
    state_->loop = pa_mainloop_new();
    // A loop that could not be made leaves the pointer null, so the next sound tries again.
    if (!state_->loop) return;
    // The thread holds its own share of the State, which therefore outlives the player until run()
    // has cleaned up. The loop is freed after run(), since dropping the context still uses it.
    std::thread([state = state_] {
      state->run();
      pa_mainloop_free(state->loop);
    }).detach();
  }
  // The mutex is still held here, so a thread just started waits for it and finds this request on
  // its first pass.
  state_->requests.emplace_back(index, std::move(file));
  pa_mainloop_wakeup(state_->loop);
}

}  // namespace quorbit::platform::linux_platform
