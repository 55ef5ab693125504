// The output volume as a gain over other applications' streams. See output_volume.h.
#include "desktop/platform/linux/audio/output_volume.h"

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <map>

#include "core/files/files.h"
#include "core/json/json.h"
#include "desktop/platform/linux/audio/pulse.h"

namespace quorbit::platform::linux_platform::audio {

namespace json = core::json;

// The streams bound at the first reading of a sink.
struct Binding {
  // The sink this binding belongs to, by name and index. volume() and set_volume() compare the
  // device they are given with it, so a gain bound on one sink is not applied under another's
  // name.
  OutputDevice device;
  // What was last set for the bound streams as a whole. A stream is expected to stand at base ×
  // gain, which is how a change made by someone else is noticed.
  float gain = 1;
  struct Stream {
    std::string application;
    // The volume at the time of binding. Each new level is computed from it and not from the
    // current level, so repeated changes don't add up rounding errors.
    pa_cvolume base{};
  };
  std::map<std::uint32_t, Stream> streams;  // by sink-input index
};

namespace {

// About 65.5 of the server's units, since PA_VOLUME_NORM is 65,536. A stream 65 units off still
// counts as ours, one 66 units off does not; the rounding in scaled() stays far below that.
constexpr double kOthersChange = 0.001 * PA_VOLUME_NORM;  // a stream set by someone else

// Starts from a copy, so the channel count and the balance between channels carry over. A base of
// 52,429 at gain 0.45 gives 23,593.05, rounded to 23,593.
pa_cvolume scaled(const pa_cvolume& base, float gain) {
  pa_cvolume out = base;
  for (std::uint8_t c = 0; c < base.channels; ++c)
    out.values[c] = pa_volume_t(std::lround(double(base.values[c]) * double(gain)));
  return out;
}

bool matches(const pa_cvolume& a, const pa_cvolume& b) {
  // A different channel count means the stream can't be compared value by value, so it counts as
  // changed.
  if (a.channels != b.channels) return false;
  for (std::uint8_t c = 0; c < a.channels; ++c)
    if (std::fabs(double(a.values[c]) - double(b.values[c])) >= kOthersChange) return false;
  return true;
}

// Writes the form that restore_left_lowered() reads back; a change of the layout needs a new
// version number there as well. The bases are whole numbers, which the reader insists on.
std::string bases_text(const Binding& binding) {
  json::Value streams = json::Value::array();
  for (const auto& [index, stream] : binding.streams) {
    json::Value base = json::Value::array();
    for (std::uint8_t c = 0; c < stream.base.channels; ++c) base.push_back(stream.base.values[c]);
    streams.push_back({{"index", index}, {"application", stream.application}, {"base", base}});
  }
  json::Value file = {{"version", 1}, {"sink", binding.device.uid}, {"gain", binding.gain}, {"streams", streams}};
  return file.dump();
}

}  // namespace

std::filesystem::path lowered_streams_file() {
  const char* state = std::getenv("XDG_STATE_HOME");
  std::filesystem::path folder;
  // A relative or empty XDG_STATE_HOME is ignored like an unset one, so the file's place does not
  // depend on the working directory.
  if (state != nullptr && *state == '/') {
    folder = state;
  } else {
    const char* home = std::getenv("HOME");
    folder = std::filesystem::path(home != nullptr ? home : "/tmp") / ".local" / "state";
  }
  return folder / "quorbit" / "lowered-streams.json";
}

PulseOutputVolume::PulseOutputVolume(std::filesystem::path bases_file, std::int32_t own_pid,
                                     std::shared_ptr<core::Clock> clock)
    : bases_file_(std::move(bases_file)),
      own_pid_(own_pid != 0 ? own_pid : std::int32_t(::getpid())),
      clock_(std::move(clock)) {}

PulseOutputVolume::~PulseOutputVolume() = default;

// Call with mutex_ held. A connection that has failed is replaced here, so the next call after a
// server restart works again; the result is null while no server answers.
std::shared_ptr<Pulse> PulseOutputVolume::connection() {
  if (!pulse_ || !pulse_->good()) pulse_ = Pulse::connect("Quorbit volume", clock_);
  return pulse_;
}

std::optional<OutputDevice> PulseOutputVolume::current(const std::shared_ptr<Pulse>& pulse) {
  auto name = pulse->default_sink();
  if (!name) return std::nullopt;
  auto index = pulse->sink_index(*name);
  if (!index) return std::nullopt;
  return OutputDevice{*name, *index, 0};
}

bool PulseOutputVolume::exists(const std::shared_ptr<Pulse>& pulse, const OutputDevice& device) {
  // Compares an optional with the index: a name the server doesn't know is false, and so is a name
  // that now belongs to a sink with another index.
  return pulse->sink_index(device.uid) == device.id;
}

std::optional<OutputDevice> PulseOutputVolume::default_output() {
  std::lock_guard lock(mutex_);
  auto pulse = connection();
  if (!pulse) return std::nullopt;
  return current(pulse);
}

std::optional<float> PulseOutputVolume::volume(const OutputDevice& device) {
  std::lock_guard lock(mutex_);
  auto pulse = connection();
  if (!pulse || !exists(pulse, device)) return std::nullopt;
  auto inputs = pulse->sink_inputs();
  // Without a binding for this very device the call starts a new one; otherwise it checks the
  // existing one against the server.
  if (!binding_ || binding_->device != device) {
    // The first reading: bind the other applications' streams of the sink, gain 1.
    auto binding = std::make_unique<Binding>();
    binding->device = device;
    for (const auto& input : inputs)
      if (input.sink == device.id && input.pid != own_pid_)
        binding->streams[input.index] = {input.application, input.volume};
    // Nothing to lower means no volume. The return comes before the assignment, so binding_ is
    // left as it was.
    if (binding->streams.empty()) return std::nullopt;
    binding_ = std::move(binding);
    return binding_->gain;
  }
  // Rebuilt from the server's list, which drops ended streams without a separate check. The sink
  // is not compared here, because a bound stream may have been moved.
  std::map<std::uint32_t, Binding::Stream> kept;
  for (const auto& input : inputs) {
    auto bound = binding_->streams.find(input.index);
    if (bound == binding_->streams.end()) continue;
    if (matches(input.volume, scaled(bound->second.base, binding_->gain))) kept.insert(*bound);
  }
  binding_->streams = std::move(kept);
  // With the last stream gone there is nothing left to restore, so the file goes together with the
  // binding.
  if (binding_->streams.empty()) {
    binding_.reset();
    std::error_code ec;
    std::filesystem::remove(bases_file_, ec);
    return std::nullopt;
  }
  return binding_->gain;
}

Result<> PulseOutputVolume::set_volume(const OutputDevice& device, float value) {
  std::lock_guard lock(mutex_);
  auto pulse = connection();
  if (!pulse || !exists(pulse, device)) return std::unexpected(PlatformError::capture("the output device changed"));
  if (!binding_ || binding_->device != device) return {};  // nothing bound: nothing to set
  // A value of 1.3 becomes exactly 1.0F, so the comparison with 1.0F below holds for it and the
  // streams are unbound.
  float gain = std::clamp(value, 0.0F, 1.0F);
  auto inputs = pulse->sink_inputs();
  std::map<std::uint32_t, Binding::Stream> kept;
  for (const auto& input : inputs) {
    auto bound = binding_->streams.find(input.index);
    if (bound == binding_->streams.end()) continue;
    // Tested against the old gain, which is why binding_->gain is changed after the loop and not
    // before it.
    if (!matches(input.volume, scaled(bound->second.base, binding_->gain))) continue;  // someone else's now
    if (!pulse->set_sink_input_volume(input.index, scaled(bound->second.base, gain)))
      return std::unexpected(
          PlatformError::capture("setting the output volume failed (stream " + std::to_string(input.index) + ")"));
    kept.insert(*bound);
  }
  binding_->streams = std::move(kept);
  binding_->gain = gain;
  // Needs the new streams and gain in place, as it writes what binding_ holds. It also has to run
  // before the reset below; at gain 1 it removes the file.
  save_locked();
  if (gain == 1.0F) binding_.reset();
  return {};
}

// Call with mutex_ held. The file exists to undo a lowering, so with no streams or at gain 1 it is
// removed and not written. A failed write is reported on stderr and the volumes stay as set.
void PulseOutputVolume::save_locked() {
  std::error_code ec;
  if (!binding_ || binding_->gain == 1.0F || binding_->streams.empty()) {
    std::filesystem::remove(bases_file_, ec);
    return;
  }
  (void)core::files::create_private_folders(bases_file_.parent_path());
  if (auto written = core::files::atomic_replace(bases_file_, bases_text(*binding_)); !written)
    std::fprintf(stderr, "Could not keep the lowered volumes: %s\n", written.error().message.c_str());
}

void restore_left_lowered(const std::filesystem::path& bases_file, std::shared_ptr<core::Clock> clock) {
  auto text = core::files::read_file(bases_file, 1 << 20);
  if (!text) return;
  std::error_code ec;
  // With exceptions turned off, broken text gives a discarded value, which the check below turns
  // away.
  auto parsed = json::Value::parse(*text, nullptr, false);
  auto pulse = Pulse::connect("Quorbit volume", std::move(clock));
  if (!pulse) return;  // kept for a start that finds the server
  if (!parsed.is_discarded() && parsed.is_object() && parsed.value("version", 0) == 1) {
    auto sink = pulse->sink_index(parsed.value("sink", std::string()));
    double gain = parsed.value("gain", 1.0);
    // A missing list becomes a null value, which fails the is_array() test in the loop.
    const auto& streams = parsed.contains("streams") ? parsed["streams"] : json::Value();
    for (const auto& input : pulse->sink_inputs()) {
      if (!sink || input.sink != *sink || !streams.is_array()) continue;
      for (const auto& stream : streams) {
        // The index alone is not enough, since by now it may belong to another stream, so the
        // application and the channel count must agree too. An entry without an index gets the
        // invalid index and matches no stream.
        if (!stream.is_object() || stream.value("index", std::uint32_t(-1)) != input.index ||
            stream.value("application", std::string()) != input.application || !stream.contains("base") ||
            !stream["base"].is_array() || stream["base"].size() != input.volume.channels ||
            stream["base"].size() > PA_CHANNELS_MAX)
          continue;
        pa_cvolume base{};
        base.channels = std::uint8_t(stream["base"].size());
        bool valid = true;
        for (std::uint8_t c = 0; c < base.channels; ++c) {
          const auto& v = stream["base"][c];
          // Once one value fails, valid stays false and the rest are not read; a base is applied
          // whole or not at all.
          valid = valid && v.is_number_unsigned() && v.get<std::uint64_t>() <= PA_VOLUME_MAX;
          if (valid) base.values[c] = pa_volume_t(v.get<std::uint64_t>());
        }
        // Only a stream still at the lowered level is ours to put back.
        if (valid && matches(input.volume, scaled(base, float(gain)))) pulse->set_sink_input_volume(input.index, base);
      }
    }
  }
  // Reached once the server has answered, also when the text was unusable, so the same file is not
  // tried again at each start.
  std::filesystem::remove(bases_file, ec);
}

}  // namespace quorbit::platform::linux_platform::audio
