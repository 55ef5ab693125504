// The null session. See session.h.
#include "desktop/platform/null/session.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Answers for a session with no desktop around it: sounds, taps and run events are dropped, and
// the Dock, symbol and login-item calls give the shared null answer. Presence, the debug report
// and old settings have fixed answers of their own. Nothing is stored, so no call affects a later
// one.
std::optional<PresenceSample> Session::presence() {
  return std::nullopt;  // no display: nobody to sample
}

// With a void return the caller cannot learn that no sound was played.
void Session::play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) {
  (void)app;
  (void)sound;
}

void Session::haptic_tap(const desktop::window_shell::AppHandle& app) { (void)app; }

Result<> Session::configure_app(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<>>("configure_app");
}

Result<> Session::set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) {
  (void)app;
  (void)show;
  return nothing<Result<>>("set_show_in_dock");
}

Result<> Session::set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) {
  (void)app;
  (void)choice;
  return nothing<Result<>>("set_dock_icon");
}

// Events are ignored whatever their kind, so no cleanup or other work may be expected from here.
void Session::handle_run_event(const desktop::window_shell::AppHandle& app,
                               const desktop::window_shell::RunEvent& event) {
  (void)app;
  (void)event;
}

std::map<std::string, std::string> Session::symbol_images(const std::vector<std::string>& names,
                                                          std::string_view weight) {
  (void)names;
  (void)weight;
  // The names are not read, so a caller should allow for a name without an image.
  return nothing<std::map<std::string, std::string>>("symbol_images");
}

Result<std::string> Session::debug_report(const desktop::window_shell::AppHandle& app) {
  (void)app;
  // A program without a display still writes its debug report: this is all there is to say.
  return std::string("display: none (pages served on 127.0.0.1)\n");
}

Result<std::map<std::string, json::Value>> Session::legacy_settings() {
  // An empty map inside a success, so the caller sees nothing to carry over and not a failed read.
  return std::map<std::string, json::Value>{};  // no earlier version kept settings here
}

bool Session::login_item_enabled() { return nothing<bool>("login_item_enabled"); }

Result<> Session::set_login_item_enabled(bool enabled) {
  (void)enabled;
  // The choice is not remembered, so login_item_enabled does not reflect it afterwards.
  return nothing<Result<>>("set_login_item_enabled");
}

}  // namespace quorbit::platform::null
