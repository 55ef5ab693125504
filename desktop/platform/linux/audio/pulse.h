// One connection to the sound server (PulseAudio, or PipeWire speaking its protocol) on
// a threaded main loop of its own, with the few questions the microphone and the output
// volume ask it. The server is never started for us (no autospawn).
//
// Threading: every call here may come from any thread. The main loop's lock guards the
// context and every stream; Locked holds it. Callbacks run on the loop's thread with the
// lock held. Waits poll (1 ms) under a deadline on the clock the connection is given, so
// a server that stops answering holds a caller for at most the given limit.
#pragma once

#include <pulse/pulseaudio.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/time/time.h"

namespace quorbit::platform::linux_platform::audio {

// A playback stream (sink input).
struct SinkInput {
  std::uint32_t index = 0;
  std::uint32_t sink = 0;  // the sink it plays on
  pa_cvolume volume{};
  std::optional<std::int32_t> pid;  // application.process.id
  std::string application;          // application.name
};

// One source or sink as the server lists it.
struct Device {
  std::string name;         // the unique id
  std::string description;  // shown to the user
  std::uint32_t index = 0;
  std::uint32_t rate = 0;  // its sample rate
  bool monitor = false;    // a source that is the monitor of a sink
  bool wireless = false;   // on Bluetooth
};

class Pulse {
 public:
  // A ready connection within `limit`, or null when the server does not answer. Its
  // waits run on `clock`.
  static std::shared_ptr<Pulse> connect(const char* name,
                                        std::shared_ptr<core::Clock> clock = core::shared_system_clock(),
                                        std::chrono::milliseconds limit = std::chrono::milliseconds(2000));
  ~Pulse();
  Pulse(const Pulse&) = delete;
  Pulse& operator=(const Pulse&) = delete;

  // The main loop's lock, for the duration of one step.
  class Locked {
   public:
    explicit Locked(pa_threaded_mainloop* loop) : loop_(loop) { pa_threaded_mainloop_lock(loop_); }
    ~Locked() { pa_threaded_mainloop_unlock(loop_); }
    Locked(const Locked&) = delete;
    Locked& operator=(const Locked&) = delete;

   private:
    pa_threaded_mainloop* loop_;
  };
  [[nodiscard]] Locked lock() const { return Locked(loop_); }

  // Whether the context is still connected (lock held or not).
  bool good();
  pa_context* context() const { return context_; }

  // With the lock held: waits until done() or the limit passes, releasing the lock while
  // it sleeps. False on the time-out.
  bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit);
  // With the lock held: waits for the operation to end (and unrefs it); false on the
  // time-out (the operation is cancelled).
  bool finish(pa_operation* operation, std::chrono::milliseconds limit);

  // Questions; each takes the lock itself.
  std::optional<std::string> default_source();
  std::optional<std::string> default_sink();
  std::vector<Device> sources();
  std::optional<Device> source(const std::string& name);
  // The index of the sink of that name.
  std::optional<std::uint32_t> sink_index(const std::string& name);
  std::vector<SinkInput> sink_inputs();
  bool set_sink_input_volume(std::uint32_t index, const pa_cvolume& volume);

 private:
  Pulse() = default;
  std::shared_ptr<core::Clock> clock_;  // set once by connect
  pa_threaded_mainloop* loop_ = nullptr;
  pa_context* context_ = nullptr;
};

}  // namespace quorbit::platform::linux_platform::audio
