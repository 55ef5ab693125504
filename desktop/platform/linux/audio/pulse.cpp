// One sound-server connection. See pulse.h.
#include "desktop/platform/linux/audio/pulse.h"

#include <cstdlib>
#include <cstring>
#include <thread>

namespace quorbit::platform::linux_platform::audio {

namespace {

using namespace std::chrono_literals;

// Turns libpulse's callback-driven requests into plain blocking calls. connect() brings up a
// threaded main loop and a context; each question then takes the loop's lock, starts an operation
// whose callback fills a local variable, and lets finish() wait for it. The wait gives up the lock
// between polls, because the loop's thread needs it to run that callback. The result is read after
// finish() has returned true, and a time-out gives an empty answer.
Device device_of(const pa_source_info* info) {
  Device d;
  d.name = info->name != nullptr ? info->name : "";
  d.description = info->description != nullptr ? info->description : "";
  d.index = info->index;
  d.rate = info->sample_spec.rate;
  // A real input has no sink behind it and carries PA_INVALID_INDEX here.
  d.monitor = info->monitor_of_sink != PA_INVALID_INDEX;
  // Null when the server's entry has no bus property; the source then counts as not wireless.
  const char* bus = pa_proplist_gets(info->proplist, PA_PROP_DEVICE_BUS);
  d.wireless = bus != nullptr && std::strcmp(bus, "bluetooth") == 0;
  return d;
}

struct SourceList {
  std::vector<Device> devices;
};

}  // namespace

std::shared_ptr<Pulse> Pulse::connect(const char* name, std::shared_ptr<core::Clock> clock,
                                      std::chrono::milliseconds limit) {
  // The constructor is private, so std::make_shared can't be used. From here on each early return
  // leaves the cleanup to the destructor, which copes with a missing loop or context.
  std::shared_ptr<Pulse> pulse(new Pulse());
  pulse->clock_ = std::move(clock);
  pulse->loop_ = pa_threaded_mainloop_new();
  if (pulse->loop_ == nullptr) return nullptr;
  pulse->context_ = pa_context_new(pa_threaded_mainloop_get_api(pulse->loop_), name);
  if (pulse->context_ == nullptr) return nullptr;
  // The context is set up before the loop's thread starts, so these steps need no lock.
  if (pa_context_connect(pulse->context_, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) < 0) return nullptr;
  if (pa_threaded_mainloop_start(pulse->loop_) < 0) return nullptr;
  // Declared after pulse and therefore released before it. On a failed return the destructor stops
  // the loop, which must not happen with the lock held.
  auto locked = pulse->lock();
  // Also ends on a failed or terminated context, so a refused connection returns at once and not
  // after the full limit.
  bool ready = pulse->wait(
      [&] {
        auto state = pa_context_get_state(pulse->context_);
        return state == PA_CONTEXT_READY || !PA_CONTEXT_IS_GOOD(state);
      },
      limit);
  // The wait being over says that the state has settled, not that it is good, so it is looked at
  // again.
  if (!ready || pa_context_get_state(pulse->context_) != PA_CONTEXT_READY) return nullptr;
  return pulse;
}

// Stopping joins the loop's thread, so no callback runs during the rest and no lock is needed. The
// loop is freed last because the context uses its API.
Pulse::~Pulse() {
  if (loop_ != nullptr) pa_threaded_mainloop_stop(loop_);
  if (context_ != nullptr) {
    pa_context_disconnect(context_);
    pa_context_unref(context_);
  }
  if (loop_ != nullptr) pa_threaded_mainloop_free(loop_);
}

bool Pulse::good() { return context_ != nullptr && pa_context_get_state(context_) == PA_CONTEXT_READY; }

// done() is tested before the deadline, so a condition that already holds succeeds even with a
// limit of zero. It is called with the lock held.
bool Pulse::wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
  auto deadline = clock_->steady() + limit;
  while (!done()) {
    if (clock_->steady() >= deadline) return false;
    // Without this the loop's thread could not dispatch anything and done() would never change.
    pa_threaded_mainloop_unlock(loop_);
    clock_->sleep_for(1ms);
    pa_threaded_mainloop_lock(loop_);
  }
  return true;
}

// A null operation means the request could not be issued. True means that it is no longer running,
// which includes one cancelled by a lost connection, so callers still look at what the callback
// stored.
bool Pulse::finish(pa_operation* operation, std::chrono::milliseconds limit) {
  if (operation == nullptr) return false;
  bool ended = wait([&] { return pa_operation_get_state(operation) != PA_OPERATION_RUNNING; }, limit);
  // After this the callback is not called any more. That matters because its data pointer leads to
  // a local variable of the caller, which is gone after the return.
  if (!ended) pa_operation_cancel(operation);
  pa_operation_unref(operation);
  return ended;
}

std::optional<std::string> Pulse::default_source() {
  auto locked = lock();
  std::optional<std::string> name;
  auto* op = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        if (info != nullptr && info->default_source_name != nullptr && *info->default_source_name != '\0')
          *static_cast<std::optional<std::string>*>(data) = info->default_source_name;
      },
      &name);
  if (!finish(op, 1000ms)) return std::nullopt;
  return name;
}

std::optional<std::string> Pulse::default_sink() {
  auto locked = lock();
  std::optional<std::string> name;
  auto* op = pa_context_get_server_info(
      context_,
      [](pa_context*, const pa_server_info* info, void* data) {
        // A server without a default sink may give null or an empty name; both leave the optional
        // empty.
        if (info != nullptr && info->default_sink_name != nullptr && *info->default_sink_name != '\0')
          *static_cast<std::optional<std::string>*>(data) = info->default_sink_name;
      },
      &name);
  if (!finish(op, 1000ms)) return std::nullopt;
  return name;
}

std::vector<Device> Pulse::sources() {
  auto locked = lock();
  SourceList list;
  auto* op = pa_context_get_source_info_list(
      context_,
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        // Called once for each source with eol at 0, then once more with eol set and no entry to
        // read.
        if (eol == 0 && info != nullptr) static_cast<SourceList*>(data)->devices.push_back(device_of(info));
      },
      &list);
  // A list cut short by the time-out is dropped, not returned in part.
  if (!finish(op, 1000ms)) return {};
  return std::move(list.devices);
}

std::optional<Device> Pulse::source(const std::string& name) {
  auto locked = lock();
  std::optional<Device> found;
  auto* op = pa_context_get_source_info_by_name(
      context_, name.c_str(),
      [](pa_context*, const pa_source_info* info, int eol, void* data) {
        // For an unknown name the callback comes with a negative eol, so found stays empty.
        if (eol == 0 && info != nullptr) *static_cast<std::optional<Device>*>(data) = device_of(info);
      },
      &found);
  if (!finish(op, 1000ms)) return std::nullopt;
  return found;
}

std::optional<std::uint32_t> Pulse::sink_index(const std::string& name) {
  auto locked = lock();
  std::optional<std::uint32_t> found;
  auto* op = pa_context_get_sink_info_by_name(
      context_, name.c_str(),
      [](pa_context*, const pa_sink_info* info, int eol, void* data) {
        if (eol == 0 && info != nullptr) *static_cast<std::optional<std::uint32_t>*>(data) = info->index;
      },
      &found);
  if (!finish(op, 1000ms)) return std::nullopt;
  return found;
}

std::vector<SinkInput> Pulse::sink_inputs() {
  auto locked = lock();
  std::vector<SinkInput> out;
  auto* op = pa_context_get_sink_input_info_list(
      context_,
      [](pa_context*, const pa_sink_input_info* info, int eol, void* data) {
        if (eol != 0 || info == nullptr) return;
        // The server's structure is valid during the callback only, so everything needed is copied
        // out.
        SinkInput input;
        input.index = info->index;
        input.sink = info->sink;
        input.volume = info->volume;
        // The process id is sent as text and may be missing; pid then stays empty, which is
        // different from 0.
        if (const char* pid = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_PROCESS_ID))
          input.pid = std::atoi(pid);
        if (const char* name = pa_proplist_gets(info->proplist, PA_PROP_APPLICATION_NAME)) input.application = name;
        static_cast<std::vector<SinkInput>*>(data)->push_back(std::move(input));
      },
      &out);
  if (!finish(op, 1000ms)) return {};
  return out;
}

bool Pulse::set_sink_input_volume(std::uint32_t index, const pa_cvolume& volume) {
  auto locked = lock();
  struct Answer {
    bool done = false, success = false;
  } answer;
  auto* op = pa_context_set_sink_input_volume(
      context_, index, &volume,
      [](pa_context*, int success, void* data) {
        auto* a = static_cast<Answer*>(data);
        a->done = true;
        a->success = success != 0;
      },
      &answer);
  // The order matters: success is read once the operation has ended. A stream that is already gone
  // makes the server answer with a failure, so this returns false.
  return finish(op, 1000ms) && answer.success;
}

}  // namespace quorbit::platform::linux_platform::audio
