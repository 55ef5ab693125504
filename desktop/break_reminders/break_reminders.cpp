// The break reminders in the application. See break_reminders.h.
#include "desktop/break_reminders/break_reminders.h"

#include <cstdio>

#include "core/settings/state.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/ports/cards.h"
#include "desktop/ports/tray.h"

namespace quorbit::desktop::break_reminders {

namespace {

std::shared_ptr<platform::Shell> shell_of(const window_shell::AppHandle& app) {
  return app.try_state<platform::Shell>();
}

// Supported where the platform draws native cards and presence can be sampled; the
// presence probe is taken once, at start.
struct Support {
  bool supported = false;
};

// Reads the answer start() stored, without sampling presence again; before start() there is none
// and the answer is false.
bool supported(const window_shell::AppHandle& app) {
  auto support = app.try_state<Support>();
  return support && support->supported;
}

void print_relayout(const window_shell::AppHandle& app) {
  // Starting from an error lets a missing column and a failed relayout be printed by the same line
  // below.
  ports::CardColumn::Outcome placed = std::unexpected(std::string(ports::previews_unavailable));
  if (auto cards = app.try_state<ports::CardColumn>()) placed = cards->relayout(app);
  if (!placed) std::fprintf(stderr, "Could not place the cards: %s\n", placed.error().c_str());
}

// Busy: a capture the break waits for runs (ports/capture_lease.h, Start::break_card).
bool busy(const window_shell::AppHandle& app) {
  return ports::capture_lease::blocker(app, ports::Start::break_card).has_value();
}

// Builds the callbacks through which BreakReminders reaches the application. They capture the
// handle and the shared pointers by value, because they run after this call has returned, on the
// break thread and on the threads of its callers.
Services app_services(const window_shell::AppHandle& app) {
  auto shell = shell_of(app);
  Services s;
  s.presence = [shell] { return shell->session->presence(); };
  s.busy = [app] { return busy(app); };
  auto card_step = [](platform::Result<> done) -> std::expected<void, std::string> {
    if (!done) return std::unexpected(done.error().display());
    return {};
  };
  // Show, update and dismiss use the same card_label, so a later call reaches the card an earlier
  // one put up.
  s.show_card = [app, shell, card_step](const records::CardContent& c) {
    return card_step(shell->preview_cards->show_card(app, card_label, c));
  };
  s.update_card = [app, shell, card_step](const records::CardContent& c) {
    return card_step(shell->preview_cards->update_card(app, card_label, c));
  };
  s.dismiss_card = [app, shell] {
    (void)shell->preview_cards->dismiss_card(app, card_label);
    print_relayout(app);
  };
  s.relayout = [app] { print_relayout(app); };
  s.play_chime = [app, shell] { shell->session->play_sound(app, platform::feedback::Sound::BreakChime); };
  auto settings = app.try_state<core::settings::SettingsState>();
  // This is a plain pointer; the copy of settings captured by play_feedback below keeps the object
  // alive as long as the Services are.
  s.settings = settings.get();
  // None means the setting could not be read, and apply() then still plays the chime; an explicit
  // false silences it.
  s.play_feedback = [settings]() -> std::optional<bool> {
    if (!settings) return std::nullopt;
    auto snapshot = settings->shared_snapshot();
    if (!snapshot) return std::nullopt;
    return (*snapshot)->play_feedback;
  };
  s.refresh_tray = [app, settings] {
    if (!settings) return;
    auto snapshot = settings->snapshot();
    if (!snapshot) return;
    auto tray = app.try_state<ports::TrayRefresh>();
    if (!tray) return;  // no tray icon: nothing to bring up to date
    if (auto done = tray->refresh_shortcuts(app, *snapshot); !done)
      std::fprintf(stderr, "Could not update the menu bar menu: %s\n", done.error().c_str());
  };
  return s;
}

core::json::Value status_of(const window_shell::AppHandle& app) {
  core::json::Value out = core::json::Value::object();
  out["supported"] = supported(app);
  auto service = app.try_state<BreakReminders>();
  out["status"] = service ? service->status() : std::string();
  out["paused"] = service ? service->paused() : false;
  return out;
}

}  // namespace

void start(const window_shell::AppHandle& app) {
  auto shell = shell_of(app);
  core::breaks::BreakConfiguration configuration;
  std::optional<std::int64_t> pause;
  if (auto settings = app.try_state<core::settings::SettingsState>()) {
    if (auto snapshot = settings->shared_snapshot()) configuration = (*snapshot)->break_reminders;
    // The outer value says whether the pause could be read, the inner one whether there is a
    // pause. If reading fails, pause stays none, just as configuration keeps its defaults.
    if (auto stored = settings->break_pause()) pause = *stored;
  }
  // The order of the operands matters: without a shell nothing is dereferenced, and presence is
  // sampled only where native cards exist.
  app.manage(std::make_shared<Support>(
      Support{shell && shell->capabilities.native_cards && shell->session->presence().has_value()}));
  // Shared ownership is required: leave_after() takes a weak pointer to the service. It is managed
  // before its thread starts, so that callbacks of the first tick already find it in the app.
  auto service = std::make_shared<BreakReminders>(app_services(app), configuration, pause);
  app.manage(service);
  service->start_thread();
}

void stop(const window_shell::AppHandle& app) {
  if (auto service = app.try_state<BreakReminders>()) service->stop();
}

bool card_shown(const window_shell::AppHandle& app) {
  auto service = app.try_state<BreakReminders>();
  return service && service->card_shown();
}

void pause(const window_shell::AppHandle& app, int mode) {
  if (auto service = app.try_state<BreakReminders>()) service->pause(mode);
}

void configure(const window_shell::AppHandle& app, const core::breaks::BreakConfiguration& configuration) {
  if (auto service = app.try_state<BreakReminders>()) service->configure(configuration);
}

std::optional<window_shell::MenuItem> tray_menu(const window_shell::AppHandle& app) {
  auto service = app.try_state<BreakReminders>();
  if (!service || !supported(app) || !service->any_enabled()) return std::nullopt;
  std::vector<window_shell::MenuItem> items;
  // An empty id stands for a separator. The status line is the one item created with false as its
  // last argument.
  for (auto& [id, text] : service->menu_items()) {
    if (id.empty())
      items.push_back(window_shell::MenuItem::separator());
    else
      items.push_back(window_shell::MenuItem::item(id, text, id != "break-status"));
  }
  return window_shell::MenuItem::submenu("breaks", "Breaks", std::move(items));
}

// The qualified name selects the free function; a plain card_shown(app) would find this member and
// call itself without end. The answer is that of the service managed in app.
bool BreakReminders::card_shown(const window_shell::AppHandle& app) const { return break_reminders::card_shown(app); }

std::optional<window_shell::MenuItem> BreakReminders::tray_menu(const window_shell::AppHandle& app) const {
  return break_reminders::tray_menu(app);
}

void BreakReminders::pause(const window_shell::AppHandle& app, int mode) { break_reminders::pause(app, mode); }

// The call with one argument picks the overload in service.cpp, which does the work. A press on
// pause_today, for instance, comes back with the message "Paused until tomorrow" and closing set.
records::CardFeedback BreakReminders::card_action(const window_shell::AppHandle&, records::PreviewAction action) {
  auto outcome = card_action(action);
  records::CardFeedback feedback;
  feedback.message = outcome.notice;
  feedback.closing = outcome.handled;
  return feedback;
}

core::json::Value break_reminders_status(const window_shell::AppHandle& app) { return status_of(app); }

std::expected<core::json::Value, std::string> break_reminders_control(const window_shell::AppHandle& app,
                                                                      const std::string& action) {
  auto service = app.try_state<BreakReminders>();
  // A known action without a service changes nothing and still answers the status; an unknown one
  // is an error in either case.
  if (action == "eyes" || action == "movement") {
    if (service) service->preview(action == "eyes" ? core::breaks::BreakKind::Eye : core::breaks::BreakKind::Movement);
  } else if (action == "pause_hour" || action == "pause_tomorrow" || action == "resume") {
    // The modes are those of BreakReminders::pause: 0 for one hour, 1 until tomorrow, 2 to resume.
    if (service) service->pause(action == "pause_hour" ? 0 : action == "pause_tomorrow" ? 1 : 2);
  } else {
    return std::unexpected(std::string("Unknown break action."));
  }
  return status_of(app);
}

}  // namespace quorbit::desktop::break_reminders
