// Matching the saved microphone. See audio_inputs.h.
#include "desktop/platform/linux/audio/audio_inputs.h"

#include <pulse/pulseaudio.h>

#include <chrono>

namespace quorbit::platform::linux_platform {

namespace {

// Lists the sound server's sources over a private connection and finds the one a saved name stands
// for. pulse_sources() runs its own main loop on the calling thread while on_source() fills a
// Listing, until the list ends, something fails or one second has passed. matching_input() does no
// server work: it only searches the list it is given, so a caller fetches the sources first.
// Nothing is kept between calls.
std::string_view trim(std::string_view text) {
  constexpr std::string_view blanks = " \t\r\n\f\v";
  auto first = text.find_first_not_of(blanks);
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(blanks);
  return text.substr(first, last - first + 1);
}

bool equal_ignoring_ascii_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

struct Listing {
  std::vector<AudioSource> sources;
  bool done = false;
};

// Called once per source with eol 0, then once more with a nonzero eol for the end of the list or
// an error; that last call sets done. The strings are copied because `info` is valid only during
// the call.
void on_source(pa_context*, const pa_source_info* info, int eol, void* data) {
  auto* listing = static_cast<Listing*>(data);
  if (eol != 0 || info == nullptr) {
    listing->done = true;
    return;
  }
  listing->sources.push_back({info->name != nullptr ? info->name : "",
                              info->description != nullptr ? info->description : "",
                              info->monitor_of_sink != PA_INVALID_INDEX});
}

}  // namespace

std::optional<std::string> matching_input(std::optional<std::string_view> saved,
                                          const std::vector<AudioSource>& sources) {
  if (!saved) return std::nullopt;
  auto wanted = trim(*saved);
  if (wanted.empty()) return std::nullopt;
  for (const auto& source : sources) {
    if (source.monitor || source.name.empty()) continue;
    if (equal_ignoring_ascii_case(trim(source.name), wanted)) return source.name;
  }
  return std::nullopt;
}

std::vector<AudioSource> pulse_sources() {
  pa_mainloop* loop = pa_mainloop_new();
  if (loop == nullptr) return {};
  pa_context* context = pa_context_new(pa_mainloop_get_api(loop), "Quorbit");
  Listing listing;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(1);
  auto before_deadline = [&] { return std::chrono::steady_clock::now() < deadline; };
  if (context != nullptr && pa_context_connect(context, nullptr, PA_CONTEXT_NOAUTOSPAWN, nullptr) >= 0) {
    pa_operation* operation = nullptr;
    while (before_deadline() && !listing.done) {
      auto state = pa_context_get_state(context);
      if (!PA_CONTEXT_IS_GOOD(state)) break;
      // The list can be asked for only once the context is ready; the null test keeps later rounds
      // from asking again.
      if (state == PA_CONTEXT_READY && operation == nullptr)
        operation = pa_context_get_source_info_list(context, on_source, &listing);
      if (operation != nullptr && pa_operation_get_state(operation) != PA_OPERATION_RUNNING) break;
      // Wait at most 10 ms at a time: a sound server that never answers must not hold
      // the caller past the deadline.
      if (pa_mainloop_prepare(loop, 10 * 1000) < 0 || pa_mainloop_poll(loop) < 0 || pa_mainloop_dispatch(loop) < 0)
        break;
    }
    if (operation != nullptr) pa_operation_unref(operation);
    pa_context_disconnect(context);
  }
  // The context uses the loop's API, so it is released before the loop is freed.
  if (context != nullptr) pa_context_unref(context);
  pa_mainloop_free(loop);
  // Sources gathered before a timeout or a lost connection are discarded: a partial list could
  // pass for a missing microphone.
  if (!listing.done) return {};
  return listing.sources;
}

}  // namespace quorbit::platform::linux_platform
