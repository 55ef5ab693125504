// Quitting without losing captures. request_quit waits, in 100 ms steps, while saves or
// enrichments run, then quits when no capture is pending and otherwise asks the user
// ("Captures not saved": "Retry saves", the platform's quit-anyway button, "Keep open").
// Enrichments are waited for at most 30 s: after that the question is asked about the
// captures still pending or saving, so a stuck analysis never holds the quit forever.
//
// Threading: request_quit returns at once; the sequence runs on the task pool and each
// check (the quit check step, desktop/library_service/steps.h) takes its own activity
// lease and the slot.
#pragma once

#include <chrono>
#include <cstddef>
#include <expected>
#include <optional>
#include <string>

#include "desktop/library_service/state.h"

namespace quorbit::desktop::library_service {

inline constexpr std::chrono::milliseconds kQuitCheckInterval{100};
inline constexpr std::chrono::seconds kQuitEnrichmentWait{30};

// "{n} captures have not been saved to the library. Retry saving or keep Quorbit open to
// export them. {quit anyway} and captures that have not been saved or exported are lost."
std::string unsaved_captures_message(std::size_t count);

void request_quit(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::library_service
