// The application's life around the window shell: the launch hook that brings the
// features up once the loop runs, the window-event handler and the run-event handler
// that quits in order.
//
// All three run on the main thread. When QUORBIT_TRACE_LIFECYCLE is set, each launch
// step and each service stopped at exit writes one line "launch: …" / "stop: …" to
// standard error, so the order can be checked from outside.
//
// Background work the launch starts: the icon and symbol warm-ups (one call each), and
// last the model runtime's watchdog, which unloads an idle model server and announces
// "server-status-changed"; it ends within a second of the runtime's stop at exit.
#pragma once

#include <expected>
#include <string>
#include <vector>

#include "desktop/window_shell/app.h"

namespace quorbit::platform {
enum class Backend;
}

namespace quorbit::desktop::app {

struct LaunchOptions {
  std::vector<std::string> arguments;  // the program's arguments, the program path first
  bool headless = true;                // no display: print the library page's address
};

// The launch hook; an error is the failing step's sentence.
std::expected<void, std::string> launch(const window_shell::AppHandle& app, const LaunchOptions& options);

void on_window_event(const window_shell::AppHandle& app, window_shell::WindowEvent& event);
void on_run_event(const window_shell::AppHandle& app, window_shell::RunEvent& event);

// Registers Shell and the feature states, in their order; Shell holds the platform of the
// backend (the loader's choice when none is given).
void manage_feature_states(const window_shell::AppHandle& app);
void manage_feature_states(const window_shell::AppHandle& app, platform::Backend backend);

// The path after the first "--preview" (nothing when it is last), and whether
// "--pin-preview" is among the arguments.
struct PreviewRequest {
  std::string path;
  bool pin = false;
};
std::optional<PreviewRequest> preview_request(const std::vector<std::string>& arguments);

// A second start with the same data folder handed over its working folder and
// arguments: the run event reopen reaches the platform (which shows the library, or
// setup while it is unfinished), and a "--preview" image opens as at launch, its path
// taken relative to that working folder. Main thread.
void on_reopen(const window_shell::AppHandle& app, const std::string& cwd, const std::vector<std::string>& arguments);

}  // namespace quorbit::desktop::app
