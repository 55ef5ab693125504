// Setup permissions and onboarding. See onboarding.h.
#include "desktop/onboarding/onboarding.h"

#include "core/settings/state.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/audio.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/shell.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::onboarding {

using platform::MicrophonePermission;

namespace {

// Turns the platform's abilities into a set of small check functions, then reads or requests
// permissions through that set alone. The commands build the set from the managed shell on each
// call, while setup_permissions and request_permission accept any set, which is how tests supply
// their own answers. Opening and finishing onboarding work on windows and the settings state
// instead. Finishing depends on its order: show the library, store completion, then ask onboarding
// to close, with a return to onboarding if storing fails.
constexpr std::string_view microphone_unavailable = "Microphone access is unavailable on this platform.";
constexpr std::string_view no_display = "Quorbit needs an X11 display for this.";

// An empty function counts as not granted; calling it would throw std::bad_function_call.
const char* granted(const std::function<bool()>& check) { return check && check() ? "granted" : "not_granted"; }

}  // namespace

// A name is tied to its kind by position, so permission_names and the enum must keep the same
// order. A name outside the list, such as event_posting, gives an error.
core::json::Result<void> decode(const core::json::Value& value, PermissionKind& out) {
  return core::json::decode_enum(value, out, permission_names);
}

// The functions capture copies of the shell's members and not the reference to it. The display
// flag is fixed when the set is built, whereas the other checks ask the platform each time they
// run.
PermissionChecks platform_checks(const window_shell::AppHandle& app) {
  const auto& shell = app.state<platform::Shell>();
  // Only a platform with an X display can read the screen and grab keys; the headless one
  // cannot.
  const bool x11 = shell.capabilities.display;
  PermissionChecks checks;
  checks.screen = [x11] { return x11; };
  checks.keyboard_shortcuts = [x11] { return x11; };
  checks.accessibility = [x11, enabled = shell.capabilities.accessibility_enabled] {
    // The order guards the call: without a display, or with no function supplied, enabled() is not
    // run.
    return x11 && enabled && enabled();
  };
  checks.event_posting = [applications = shell.applications] { return applications->can_post_paste_keystroke(); };
  checks.microphone = [audio = shell.audio] { return audio->microphone_permission(); };
  checks.open_accessibility_settings = [reading = shell.screen_reading] {
    return reading->open_accessibility_settings();
  };
  // The callback drops the answer, so the outcome shows only when the permissions are read again.
  checks.request_microphone = [audio = shell.audio] { audio->request_microphone_permission([](bool) {}); };
  return checks;
}

// The order of these assignments is the key order of the record, which the tests compare as dumped
// text.
core::json::Value setup_permissions(const PermissionChecks& checks) {
  core::json::Value out = core::json::Value::object();
  out["screen"] = granted(checks.screen);
  out["accessibility"] = granted(checks.accessibility);
  out["keyboard_shortcuts"] = granted(checks.keyboard_shortcuts);
  out["event_posting"] = granted(checks.event_posting);
  // A missing microphone check reads as unavailable, not as an empty value.
  auto microphone = checks.microphone ? checks.microphone() : MicrophonePermission::unavailable;
  platform::to_json(out["microphone"], microphone);
  return out;
}

std::expected<void, std::string> request_permission(const PermissionChecks& checks, PermissionKind kind) {
  switch (kind) {
    case PermissionKind::screen:
      // There is nothing to ask for here: the request succeeds if the display is present and
      // otherwise answers the sentence. Keyboard shortcuts work the same way.
      if (checks.screen && checks.screen()) return {};
      return std::unexpected(std::string(no_display));
    case PermissionKind::keyboard_shortcuts:
      if (checks.keyboard_shortcuts && checks.keyboard_shortcuts()) return {};
      return std::unexpected(std::string(no_display));
    case PermissionKind::accessibility: {
      // Unlike the other kinds, this does not look at the current state first: an accessibility
      // request opens the settings even when access is already granted.
      if (!checks.open_accessibility_settings) return std::unexpected(std::string(no_display));
      if (auto opened = checks.open_accessibility_settings(); !opened) return std::unexpected(opened.error().display());
      return {};
    }
    case PermissionKind::microphone: {
      auto state = checks.microphone ? checks.microphone() : MicrophonePermission::unavailable;
      if (state == MicrophonePermission::granted) return {};
      if (state == MicrophonePermission::undetermined) {
        if (checks.request_microphone) checks.request_microphone();
        // Success means that the request went through, not that the user agreed.
        return {};
      }
      // Denied has no privacy pane to open on Linux: it reads as unavailable.
      return std::unexpected(std::string(microphone_unavailable));
    }
  }
  // Every case above returns, so this is reached only by a value outside the enum.
  return {};
}

core::json::Value get_setup_permissions(const window_shell::AppHandle& app) {
  return setup_permissions(platform_checks(app));
}

std::expected<void, std::string> request_setup_permission(const window_shell::AppHandle& app, PermissionKind kind) {
  return request_permission(platform_checks(app), kind);
}

std::expected<void, std::string> open_onboarding(const window_shell::AppHandle& app) {
  return windows::show_window_on(app, "onboarding");
}

std::expected<void, std::string> finish_onboarding(const window_shell::AppHandle& app) {
  // Comes first so that a library that cannot be shown ends the call with nothing stored and
  // onboarding still in place.
  if (auto shown = windows::show_window_on(app, "library"); !shown) return shown;
  auto settings = app.try_state<core::settings::SettingsState>();
  // A missing settings state becomes an ordinary unavailable error, so it takes the same path back
  // to onboarding as a failed write.
  auto completed =
      settings ? settings->complete_onboarding()
               : core::settings::SettingsResult<void>(std::unexpected(core::settings::SettingsError{
                     core::settings::SettingsErrorKind::unavailable, std::string(core::settings::kUnavailable)}));
  if (!completed) {
    (void)windows::show_window_on(app, "onboarding");
    return std::unexpected(completed.error().message);
  }
  // The window may already be gone, which counts as finished. An error from the close request is
  // returned after completion has been stored.
  if (app.window("onboarding")) {
    if (auto closed = app.request_close("onboarding"); !closed) return std::unexpected(closed.error().message);
  }
  return {};
}

}  // namespace quorbit::desktop::onboarding
