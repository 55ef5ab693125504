// Finding the saved dictation microphone among the sound server's inputs.
//
// Inputs are PulseAudio sources (PipeWire serves the same interface), identified by
// their source name. A monitor source (the sound going to an output) is no microphone
// and never matches.
//
// Threading: pulse_sources() blocks for at most about a second and may run on any
// thread; it makes its own connection each time.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::platform::linux_platform {

struct AudioSource {
  std::string name;         // the unique id (PulseAudio source name)
  std::string description;  // shown to the user
  bool monitor = false;     // the monitor of an output: never an input
};

// The first input whose name equals the saved id, both trimmed of blanks and compared
// without regard to ASCII letter case; none for an absent or blank id.
std::optional<std::string> matching_input(std::optional<std::string_view> saved,
                                          const std::vector<AudioSource>& sources);

// The sound server's sources, in its order; empty when it does not answer.
std::vector<AudioSource> pulse_sources();

}  // namespace quorbit::platform::linux_platform
