// The microphone on the sound server. See microphone.h.
#include "desktop/platform/linux/audio/microphone.h"

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <deque>
#include <mutex>
#include <numbers>
#include <thread>

#include "core/speech/wav.h"
#include "desktop/platform/linux/audio/pulse.h"

namespace quorbit::platform::linux_platform::audio {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Captures a sound-server input into memory and turns it into a 16 kHz WAV. Microphone::start()
// takes the shared connection from Inner and picks a device; start_on() then uncorks the standby
// stream or opens a new one, whose read callback feeds the Capture that PulseRecording reads. On
// stop the stream goes through a queue to the settle thread, which keeps it as the standby or
// closes it. Locks nest in one order, Inner::mutex, loop lock, capture mutex, so code holding a
// capture mutex must not ask for the other two.
constexpr double kTargetRate = 16000;
constexpr double kLowestRate = 8000;
constexpr double kHighestRate = 384000;
constexpr double kFirstRoomSeconds = 30;
constexpr double kLongestSeconds = 600;
constexpr auto kStreamLimit = 2000ms;

std::string trimmed(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return std::string(text.substr(first, last - first + 1));
}

bool same_ignoring_ascii_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    return lower(x) == lower(y);
  });
}

std::string ms_text(std::chrono::nanoseconds d, int decimals) {
  char buffer[32];
  std::snprintf(buffer, sizeof buffer, "%.*f", decimals, std::chrono::duration<double, std::milli>(d).count());
  return buffer;
}

// Mean square to decibels below full scale: a constant 0.5 gives 0.25, about -6.0 dB. The floor of
// 1e-16 makes silence -160 dB instead of minus infinity. Callers check that count is above zero,
// since 0/0 would give NaN.
double decibels(double sum, std::uint64_t count) { return 10 * std::log10(std::max(sum / double(count), 1e-16)); }

}  // namespace

// The records the shared state holds: named (not file-local) since Microphone::Inner,
// declared in the header, keeps them.
namespace detail {

// What one recording has captured; shared by the stream's read callback (loop thread)
// and the recording. One mutex guards all of it.
struct Capture {
  Clock::time_point requested;
  double rate = 0;
  std::mutex mutex;
  std::vector<float> samples;
  std::uint64_t total_frames = 0;  // every frame delivered, dropped ones too
  // The same squares are summed twice because level() and average_power() each reset their own
  // pair on reading; with one pair, either call would take samples away from the other.
  double level_sum = 0;
  std::uint64_t level_count = 0;
  double power_sum = 0;
  std::uint64_t power_count = 0;
  std::optional<std::chrono::nanoseconds> first_buffer;
  bool stopped = false;

  Capture(Clock::time_point at, double device_rate) : requested(at), rate(device_rate) {
    samples.reserve(std::size_t(device_rate * kFirstRoomSeconds));
  }

  void feed(const float* data, std::size_t n) {
    std::lock_guard lock(mutex);
    // A buffer can still arrive after stop() sets the flag and before the stream loses its
    // capture; it must not lengthen the take.
    if (stopped) return;
    if (!first_buffer) first_buffer = std::max<std::chrono::nanoseconds>(Clock::now() - requested, 1ns);
    double squares = 0;
    for (std::size_t i = 0; i < n; ++i) squares += double(data[i]) * double(data[i]);
    level_sum += squares;
    level_count += n;
    power_sum += squares;
    power_count += n;
    // At 48 kHz the limit is 28,800,000 samples. A buffer that crosses it is stored in part and
    // later ones not at all, but levels and total_frames go on, so elapsed() counts past 600 s.
    auto limit = std::size_t(rate * kLongestSeconds);
    auto room = samples.size() < limit ? limit - samples.size() : 0;
    samples.insert(samples.end(), data, data + std::min(n, room));
    total_frames += n;
  }
};

// A record stream of float mono samples on one source. Destroyed without the loop lock.
struct Stream {
  std::shared_ptr<Pulse> pulse;
  pa_stream* stream = nullptr;
  std::string device;
  std::uint32_t rate = 0;
  std::shared_ptr<Capture> capture;  // under the loop lock; none while in standby

  ~Stream() {
    if (stream == nullptr) return;
    auto locked = pulse->lock();
    // Cleared first, under the loop lock, so that on_read() cannot run with a pointer to a
    // destroyed Stream.
    pa_stream_set_read_callback(stream, nullptr, nullptr);
    pa_stream_disconnect(stream);
    pa_stream_unref(stream);
  }

  static void on_read(pa_stream* s, std::size_t, void* data) {
    auto* self = static_cast<Stream*>(data);
    // One callback may cover several buffers, so it drains them all. Size 0 means the queue is
    // empty and there is nothing to drop; a hole has a size but no data and must be dropped, or
    // peek would return it again.
    while (pa_stream_readable_size(s) > 0) {
      const void* bytes = nullptr;
      std::size_t size = 0;
      if (pa_stream_peek(s, &bytes, &size) < 0 || size == 0) return;
      // A hole (no data) is dropped like a buffer that came while nobody listened.
      if (bytes != nullptr && self->capture)
        self->capture->feed(static_cast<const float*>(bytes), size / sizeof(float));
      pa_stream_drop(s);
    }
  }

  bool ready() { return stream != nullptr && pa_stream_get_state(stream) == PA_STREAM_READY; }

  // Corks or uncorks and waits for the server's answer (lock held).
  bool cork(bool corked) {
    return pulse->finish(pa_stream_cork(stream, corked ? 1 : 0, nullptr, nullptr), 1000ms) && ready();
  }
};

// A new, corked record stream on the device, or the sentence why not.
std::expected<std::unique_ptr<Stream>, std::string> open_stream(const std::shared_ptr<Pulse>& pulse,
                                                                const Device& device) {
  // Declared before the loop lock, so that on a failed return the lock goes first and ~Stream can
  // then take it. The read callback keeps a raw pointer to this object, which therefore stays at
  // one heap address while the unique_ptr moves.
  auto out = std::make_unique<Stream>();
  out->pulse = pulse;
  out->device = device.name;
  out->rate = device.rate;
  auto locked = pulse->lock();
  pa_sample_spec spec{PA_SAMPLE_FLOAT32NE, device.rate, 1};
  out->stream = pa_stream_new(pulse->context(), "Quorbit microphone", &spec, nullptr);
  if (out->stream == nullptr) return std::unexpected(std::string("the input could not be configured for recording"));
  pa_stream_set_read_callback(out->stream, &Stream::on_read, out.get());
  pa_buffer_attr attr{};
  attr.maxlength = std::uint32_t(-1);
  attr.tlength = attr.prebuf = attr.minreq = std::uint32_t(-1);
  attr.fragsize = std::uint32_t(pa_usec_to_bytes(20'000, &spec));  // 20 ms buffers: a live level
  auto flags = pa_stream_flags_t(PA_STREAM_ADJUST_LATENCY | PA_STREAM_START_CORKED);
  if (pa_stream_connect_record(out->stream, device.name.c_str(), &attr, flags) < 0)
    return std::unexpected("the input could not start (error " + std::to_string(pa_context_errno(pulse->context())) +
                           ")");
  pulse->wait([&] { return pa_stream_get_state(out->stream) != PA_STREAM_CREATING; }, kStreamLimit);
  if (!out->ready())
    return std::unexpected("the input could not start (error " + std::to_string(pa_context_errno(pulse->context())) +
                           ")");
  return out;
}

bool usable_rate(double rate) { return rate >= kLowestRate && rate <= kHighestRate; }

}  // namespace detail

using detail::Capture;
using detail::open_stream;
using detail::Stream;
using detail::usable_rate;

// ---- the shared state: connection, choice, standby and its settle thread ----------------

struct Microphone::Inner : std::enable_shared_from_this<Microphone::Inner> {
  explicit Inner(std::shared_ptr<core::Clock> given) : clock(std::move(given)) {}
  const std::shared_ptr<core::Clock> clock;  // the connections' waits run on it
  std::mutex mutex;                          // guards the four below; never held while a stream is destroyed
  std::shared_ptr<Pulse> pulse;
  std::optional<std::string> chosen;
  bool standby_enabled = false;
  std::unique_ptr<Stream> standby;

  std::mutex queue_mutex;  // guards queue and the worker's start
  std::condition_variable_any wake;
  std::deque<std::unique_ptr<Stream>> queue;  // an entry may be empty: a settle without a stream
  std::jthread worker;                        // last: stopped and joined first

  // The shared connection, or null when the server cannot be reached. Connecting runs without the
  // mutex, so two callers may both connect: the first to store its connection wins and both return
  // that one, which matters because streams are matched to their Pulse by pointer.
  std::shared_ptr<Pulse> connection() {
    std::unique_ptr<Stream> gone;
    {
      std::lock_guard lock(mutex);
      if (pulse && pulse->good()) return pulse;
      gone = std::move(standby);
      pulse.reset();
    }
    gone.reset();  // a stream of a lost connection goes without the mutex held
    auto fresh = Pulse::connect("Quorbit", clock);
    std::lock_guard lock(mutex);
    if (!pulse) pulse = std::move(fresh);
    return pulse;
  }

  // The input a recording on `chosen` uses: the chosen source when connected, else the
  // default source.
  std::optional<Device> target(const std::shared_ptr<Pulse>& p, const std::optional<std::string>& wanted) {
    if (wanted)
      if (auto found = chosen_source(p, *wanted)) return found;
    auto name = p->default_source();
    if (!name) return std::nullopt;
    return p->source(*name);
  }

  static std::optional<Device> chosen_source(const std::shared_ptr<Pulse>& p, const std::string& wanted) {
    for (auto& d : p->sources())
      if (!d.monitor && same_ignoring_ascii_case(trimmed(d.name), wanted)) return d;
    return std::nullopt;
  }

  // Takes a stream to keep or close, or null for a plain re-check. Using the queue spares the
  // caller, such as stop(), the wait for the server.
  void settle_later(std::unique_ptr<Stream> stream) {
    std::unique_lock lock(queue_mutex);
    if (!worker.joinable()) {
      try {
        worker = std::jthread([self = this](std::stop_token stop) { self->run(stop); });
      } catch (const std::system_error&) {
        // No thread for it: settle here, at once.
        lock.unlock();
        settle(std::move(stream));
        return;
      }
    }
    queue.push_back(std::move(stream));
    wake.notify_one();
  }

  void run(std::stop_token stop) {
    for (;;) {
      std::unique_ptr<Stream> next;
      {
        std::unique_lock lock(queue_mutex);
        // A stop request ends the wait, but the thread returns only once the queue is empty, so
        // streams already handed over are still settled.
        wake.wait(lock, stop, [&] { return !queue.empty(); });
        if (queue.empty()) return;
        next = std::move(queue.front());
        queue.pop_front();
      }
      settle(std::move(next));
    }
  }

  // Makes the standby suit the input the next recording would use, trying in turn the present
  // standby, the handed stream and a newly opened one; what does not fit is closed. Until the
  // first prepare() standby is off, and a handed stream just closes as this returns.
  void settle(std::unique_ptr<Stream> handed) {
    std::optional<std::string> wanted;
    {
      std::lock_guard lock(mutex);
      if (!standby_enabled) return;
      wanted = chosen;
    }
    // The server is asked without the mutex, as its answers may take long. The choice may change
    // meanwhile, but prepare() queues another settle after changing it.
    auto p = connection();
    if (!p) return;
    auto device = target(p, wanted);
    bool keep = device && usable_rate(device->rate) && !device->wireless;
    // A stream fits only on this very connection, with the same device and rate, and while still
    // ready. `keep` is tested before `device` is read because it is false when there is no device.
    auto fits = [&](const std::unique_ptr<Stream>& s) {
      if (!s || !keep || s->pulse != p || s->device != device->name || s->rate != device->rate) return false;
      auto locked = p->lock();
      return s->ready();
    };
    // Declared outside the block so that the old standby is destroyed after the mutex is released.
    std::unique_ptr<Stream> dropped;
    {
      std::lock_guard lock(mutex);
      if (fits(standby)) return;  // `handed` goes as this returns
      dropped = std::move(standby);
      if (fits(handed)) {
        standby = std::move(handed);
        return;
      }
    }
    dropped.reset();
    handed.reset();
    if (!keep) return;
    auto opened = open_stream(p, *device);
    if (!opened) return;
    std::lock_guard lock(mutex);
    if (!standby) standby = std::move(*opened);
  }

  // The standby stream when it suits the device, taken out of its slot.
  std::unique_ptr<Stream> take_standby(const std::shared_ptr<Pulse>& p, const Device& device) {
    // Readiness is not checked here: start_on() finds it out and falls back to a new stream. A
    // standby that does not match stays in its slot for the settle thread to replace.
    std::lock_guard lock(mutex);
    if (!standby || standby->pulse != p || standby->device != device.name || standby->rate != device.rate)
      return nullptr;
    return std::move(standby);
  }
};

// ---- one recording ------------------------------------------------------------------

namespace {

// One take, running or stopped. The Capture outlives the stream, so length, diagnostics and WAV
// can still be read after stop(). The weak owner keeps a recording from holding Inner alive; once
// Inner is gone, stop() closes the stream itself.
class PulseRecording final : public AudioRecording {
 public:
  PulseRecording(std::shared_ptr<Capture> capture, std::unique_ptr<Stream> stream,
                 std::weak_ptr<Microphone::Inner> owner, std::string label)
      : capture_(std::move(capture)), stream_(std::move(stream)), owner_(std::move(owner)), label_(std::move(label)) {}
  ~PulseRecording() override { stop(); }

  double elapsed() override {
    std::lock_guard lock(capture_->mutex);
    return double(capture_->total_frames) / capture_->rate;
  }

  std::string startup_diagnostics() override {
    std::lock_guard lock(capture_->mutex);
    if (!capture_->first_buffer) return label_ + " · no audio yet";
    return label_ + " · first buffer " + ms_text(*capture_->first_buffer, 1) + " ms after the request";
  }

  // The power since the previous call. Without new samples it repeats the last value, -160 at
  // first, where level() returns none.
  double average_power() override {
    std::lock_guard lock(capture_->mutex);
    if (capture_->power_count > 0) {
      last_power_ = std::max(decibels(capture_->power_sum, capture_->power_count), -160.0);
      capture_->power_sum = 0;
      capture_->power_count = 0;
    }
    return last_power_;
  }

  std::optional<double> level() override {
    std::lock_guard lock(capture_->mutex);
    if (capture_->level_count == 0) return std::nullopt;
    auto db = decibels(capture_->level_sum, capture_->level_count);
    capture_->level_sum = 0;
    capture_->level_count = 0;
    return db;
  }

  // May be called repeatedly and from several threads: the call that moves stream_ out does the
  // rest, the others return. The loop lock is taken only after the capture mutex is free, since
  // the read callback takes the two in the opposite order.
  void stop() override {
    std::unique_ptr<Stream> stream;
    {
      std::lock_guard lock(capture_->mutex);
      capture_->stopped = true;
      stream = std::move(stream_);
    }
    if (!stream) return;
    {
      auto locked = stream->pulse->lock();
      // Detached before corking, so that buffers arriving while the server's answer is awaited are
      // dropped instead of reaching this take.
      stream->capture.reset();
      if (stream->ready()) stream->cork(true);
    }
    // Back to the settle thread, which keeps it as the standby when it still fits.
    if (auto owner = owner_.lock()) owner->settle_later(std::move(stream));
  }

  Result<std::string> wav() override {
    std::vector<float> samples;
    double rate = 0;
    {
      std::lock_guard lock(capture_->mutex);
      // Copied so that the slow resampling runs without the mutex and does not hold up the read
      // callback. During a recording this gives the audio so far.
      samples = capture_->samples;
      rate = capture_->rate;
    }
    return core::speech::write_wav(resample_to_16k(samples, rate));
  }

 private:
  std::shared_ptr<Capture> capture_;
  std::unique_ptr<Stream> stream_;  // under capture_->mutex; none once stopped
  std::weak_ptr<Microphone::Inner> owner_;
  std::string label_;
  double last_power_ = -160;  // under capture_->mutex
};

// Starts recording from `device`: its standby stream when there is one, else a new one.
std::expected<std::shared_ptr<AudioRecording>, std::string> start_on(const std::shared_ptr<Microphone::Inner>& inner,
                                                                     const std::shared_ptr<Pulse>& pulse,
                                                                     const Device& device, const std::string& label,
                                                                     Clock::time_point requested) {
  if (!usable_rate(device.rate)) return std::unexpected(std::string("the input reported no usable audio format"));
  auto from_standby = inner->take_standby(pulse, device);
  // At most two rounds. A standby that fails to uncork is closed, and as `from_standby` is null
  // after the move, the second round opens a new stream. If a new stream fails, the error is
  // returned at once.
  for (int attempt = 0; attempt < 2; ++attempt) {
    auto begun = Clock::now();
    std::unique_ptr<Stream> stream = std::move(from_standby);
    bool ready_one = stream != nullptr;
    std::string timing;
    if (!stream) {
      auto opened = open_stream(pulse, device);
      if (!opened) return std::unexpected(opened.error());
      stream = std::move(*opened);
    }
    auto opened_at = Clock::now();
    auto capture = std::make_shared<Capture>(requested, double(device.rate));
    bool started = false;
    {
      auto locked = pulse->lock();
      // Attached before uncorking; otherwise the first buffers would find no capture and be lost.
      stream->capture = capture;
      started = stream->ready() && stream->cork(false);
      if (!started) stream->capture.reset();
    }
    if (!started) {
      if (ready_one) continue;  // a stale standby: once more with a fresh stream
      return std::unexpected("the input could not start (error " + std::to_string(pa_context_errno(pulse->context())) +
                             ")");
    }
    auto now = Clock::now();
    timing = ready_one ? "ready input stream started in " + ms_text(now - begun, 2) + " ms"
                       : "input stream opened in " + ms_text(opened_at - begun, 2) + " ms, started in " +
                             ms_text(now - opened_at, 2) + " ms";
    auto full = label + " · " + std::to_string(device.rate) + " Hz resampled to 16 kHz · " + timing;
    return std::make_shared<PulseRecording>(std::move(capture), std::move(stream), inner, std::move(full));
  }
  return std::unexpected(std::string("the input could not start"));
}

}  // namespace

Microphone::Microphone(std::shared_ptr<core::Clock> clock) : inner_(std::make_shared<Inner>(std::move(clock))) {}

Microphone::~Microphone() {
  // Moved out under the lock but joined without it, because run() needs queue_mutex to finish. If
  // nothing was ever settled this is an empty jthread, and the joinable() test skips the join.
  std::jthread worker;
  {
    std::lock_guard lock(inner_->queue_mutex);
    worker = std::move(inner_->worker);
  }
  worker.request_stop();
  if (worker.joinable()) worker.join();
}

Result<std::shared_ptr<AudioRecording>> Microphone::start(std::optional<std::string> chosen) {
  auto requested = Clock::now();
  auto pulse = inner_->connection();
  if (!pulse) return std::unexpected(PlatformError::capture("Microphone permission is required to record."));
  if (chosen) chosen = trimmed(*chosen);
  if (chosen && chosen->empty()) chosen.reset();
  {
    std::lock_guard lock(inner_->mutex);
    inner_->chosen = chosen;
  }
  std::string label = "System default input";
  // A chosen input that is missing or fails to start is no error: the take goes on with the
  // default input, and the label carries the reason into startup_diagnostics(). From here on only
  // a failure of the default input is returned.
  if (chosen) {
    if (auto device = Inner::chosen_source(pulse, *chosen)) {
      auto started = start_on(inner_, pulse, *device, "Chosen input", requested);
      if (started) return std::move(*started);
      std::fprintf(stderr, "Dictation microphone could not start (%s); recording from the system default input.\n",
                   started.error().c_str());
      label = "Chosen input could not start (" + started.error() + ") · system default input";
    } else {
      label = "Chosen input not connected · system default input";
    }
  }
  auto name = pulse->default_source();
  auto device = name ? pulse->source(*name) : std::nullopt;
  if (!device) return std::unexpected(PlatformError::capture("there is no input to record from"));
  auto started = start_on(inner_, pulse, *device, label, requested);
  if (!started) return std::unexpected(PlatformError::capture(started.error()));
  return std::move(*started);
}

void Microphone::prepare(std::optional<std::string> chosen) {
  if (chosen) chosen = trimmed(*chosen);
  if (chosen && chosen->empty()) chosen.reset();
  {
    std::lock_guard lock(inner_->mutex);
    inner_->chosen = std::move(chosen);
    // Nothing in this class turns standby off again. The flag and the choice are set before the
    // null entry is queued, so that the settle it causes sees both.
    inner_->standby_enabled = true;
  }
  inner_->settle_later(nullptr);
}

Result<std::vector<MicrophoneDevice>> Microphone::microphones() {
  auto pulse = inner_->connection();
  if (!pulse) return std::vector<MicrophoneDevice>{};
  std::vector<MicrophoneDevice> out;
  for (auto& d : pulse->sources())
    if (!d.monitor) out.push_back({d.name, d.description.empty() ? d.name : d.description});
  return out;
}

// Looks only for a default source, the one start() falls back to; a chosen input plays no part. It
// connects first when no good connection exists.
bool Microphone::available() {
  auto pulse = inner_->connection();
  return pulse && pulse->default_source().has_value();
}

std::vector<std::int16_t> resample_to_16k(std::span<const float> samples, double rate) {
  // isnormal() turns away NaN, infinity and zero, and the last test negative rates, before
  // anything is divided by the rate.
  if (samples.empty() || !std::isnormal(rate) || rate <= 0) return {};
  const double ratio = rate / kTargetRate;
  // In cycles per input sample. At 48 kHz the ratio is 3, the cutoff 0.45 × 16,000 / 48,000 = 0.15
  // (7,200 Hz), half 12 / 0.3 = 40 and taps 80. At 8 kHz the input rate sets the limit: cutoff
  // 0.45, half ceil(13.3) = 14.
  const double cutoff = 0.45 * std::min(rate, kTargetRate) / rate;
  const int half = int(std::ceil(12.0 / (2.0 * cutoff)));
  const int taps = 2 * half;
  constexpr int phases = 512;
  // Windowed sinc (Blackman window over the kernel's half-width), one row per phase.
  std::vector<double> bank(std::size_t(phases + 1) * std::size_t(taps));
  // Phase 512 has a row of its own because a fraction such as 0.9995 rounds up to it below.
  for (int phase = 0; phase <= phases; ++phase) {
    for (int k = 0; k < taps; ++k) {
      // Distance of tap k from the output position. At phase 0, tap half - 1 lies exactly on it,
      // and sin(0) / 0 has to be replaced by its limit 1.
      double x = double(k - half + 1) - double(phase) / phases;
      double arg = std::numbers::pi * 2 * cutoff * x;
      double sinc = x == 0 ? 1.0 : std::sin(arg) / arg;
      double w = std::abs(x) >= half ? 0.0
                                     : 0.42 + 0.5 * std::cos(std::numbers::pi * x / half) +
                                           0.08 * std::cos(2 * std::numbers::pi * x / half);
      bank[std::size_t(phase) * std::size_t(taps) + std::size_t(k)] = 2 * cutoff * sinc * w;
    }
  }
  const auto count = std::size_t(std::floor(double(samples.size()) / ratio));
  std::vector<std::int16_t> out(count);
  const auto size = std::int64_t(samples.size());
  for (std::size_t i = 0; i < count; ++i) {
    // At 44.1 kHz the ratio is 2.75625 and half is 37. Output 1 lies at p = 2.75625: base 2, phase
    // lround(387.2) = 387, first input -34, so the 34 taps before the start of the audio are
    // skipped.
    double p = ratio * double(i);
    double base = std::floor(p);
    auto phase = std::size_t(std::lround((p - base) * phases));
    const double* row = &bank[phase * std::size_t(taps)];
    auto first = std::int64_t(base) - half + 1;
    double sum = 0, weights = 0;
    for (int k = 0; k < taps; ++k) {
      auto j = first + k;
      if (j < 0 || j >= size) continue;
      sum += row[k] * double(samples[std::size_t(j)]);
      weights += row[k];
    }
    // Dividing by the weights actually used keeps the gain even at both ends, where part of the
    // kernel has no samples. The filter can overshoot, so the clamp holds the result within
    // -32,767 to 32,767, which fits 16 bits.
    double value = weights <= 1e-6 ? 0.0 : std::clamp(sum / weights, -1.0, 1.0);
    out[i] = std::int16_t(std::lround(value * 32767));
  }
  return out;
}

}  // namespace quorbit::platform::linux_platform::audio
