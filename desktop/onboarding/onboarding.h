// Setup permissions and onboarding: the state of the permissions setup needs, asking for
// one, and opening and finishing the onboarding window.
//
// Setup permissions record (get_setup_permissions), keys in this order:
//
//   | key                | on Linux                                                       |
//   |--------------------|----------------------------------------------------------------|
//   | screen             | "granted" with an X display (any client may read the root)     |
//   | accessibility      | "granted" when the AT-SPI bus answers with IsEnabled true      |
//   | keyboard_shortcuts | "granted" with an X display (XGrabKey needs no permission)     |
//   | event_posting      | "granted" when the X server has XTEST                          |
//   | microphone         | the platform's microphone permission ("granted" while the      |
//   |                    | sound server answers with an input, else "unavailable")        |
//
// Each of the first four is "granted" or "not_granted". There is no privacy pane to open
// on Linux: a permission that is missing and cannot be asked for answers its sentence.
//
// Threading: any thread. finish_onboarding's window steps go to the main thread through
// the application handle.
#pragma once

#include <array>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::onboarding {

enum class PermissionKind { screen, accessibility, microphone, keyboard_shortcuts };
inline constexpr std::array<std::string_view, 4> permission_names{"screen", "accessibility", "microphone",
                                                                  "keyboard_shortcuts"};
core::json::Result<void> decode(const core::json::Value& value, PermissionKind& out);

// The checks behind the record, one function each (tests give their own).
struct PermissionChecks {
  std::function<bool()> screen;
  std::function<bool()> accessibility;
  std::function<bool()> keyboard_shortcuts;
  std::function<bool()> event_posting;
  std::function<platform::MicrophonePermission()> microphone;
  std::function<platform::Result<>()> open_accessibility_settings;
  std::function<void()> request_microphone;  // the answer is not waited for
};

// The checks of this program's platform.
PermissionChecks platform_checks(const window_shell::AppHandle& app);

core::json::Value setup_permissions(const PermissionChecks& checks);
std::expected<void, std::string> request_permission(const PermissionChecks& checks, PermissionKind kind);

// The commands.
core::json::Value get_setup_permissions(const window_shell::AppHandle& app);
std::expected<void, std::string> request_setup_permission(const window_shell::AppHandle& app, PermissionKind kind);
std::expected<void, std::string> open_onboarding(const window_shell::AppHandle& app);
// Shows the library, stores onboardingVersion 1, then asks the onboarding window to
// close. When settings.json cannot be written onboarding is shown again and stays.
std::expected<void, std::string> finish_onboarding(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::onboarding
