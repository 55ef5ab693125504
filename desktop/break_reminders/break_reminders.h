// The break reminders in the application: start-up, the commands of the settings page,
// the tray's Breaks submenu and what the card column asks (service.h holds the logic).
//
//   | command                         | answers                                           |
//   |---------------------------------|---------------------------------------------------|
//   | break_reminders_status          | {"supported", "status", "paused"}                 |
//   | break_reminders_control(action) | the same after "eyes", "movement", "pause_hour",  |
//   |                                 | "pause_tomorrow" or "resume"; else "Unknown break |
//   |                                 | action."                                          |
//
// Supported: the platform draws native cards and can sample presence (an X display).
// Without the managed state (before start) every operation does nothing and answers
// false or none.
//
// Threading: any thread.
#pragma once

#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/break_reminders/service.h"
#include "desktop/window_shell/app.h"
#include "desktop/window_shell/tray.h"

namespace quorbit::desktop::break_reminders {

// Reads the configuration and the pause from the settings, manages the service and
// starts its thread. Also hands the card column the break card's buttons.
void start(const window_shell::AppHandle& app);
// Stops the thread at exit (within one wake-up).
void stop(const window_shell::AppHandle& app);

[[nodiscard]] bool card_shown(const window_shell::AppHandle& app);
void pause(const window_shell::AppHandle& app, int mode);
void configure(const window_shell::AppHandle& app, const core::breaks::BreakConfiguration& configuration);
// The Breaks submenu, when a kind is on and breaks are supported here.
[[nodiscard]] std::optional<window_shell::MenuItem> tray_menu(const window_shell::AppHandle& app);

core::json::Value break_reminders_status(const window_shell::AppHandle& app);
std::expected<core::json::Value, std::string> break_reminders_control(const window_shell::AppHandle& app,
                                                                      const std::string& action);

}  // namespace quorbit::desktop::break_reminders
