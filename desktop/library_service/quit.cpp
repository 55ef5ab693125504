// Quitting without losing captures. See quit.h.
#include "desktop/library_service/quit.h"

#include <cstdio>
#include <thread>

#include "desktop/library_service/saving.h"
#include "desktop/library_service/steps.h"
#include "desktop/platform/conventions.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::library_service {

std::string unsaved_captures_message(std::size_t count) {
  return fmt::format(
      "{} captures have not been saved to the library. Retry saving or keep Quorbit open to export them. {} and "
      "captures that have not been saved or exported are lost.",
      count, platform::conventions::current().quit_anyway);
}

namespace {

void check_failed(const window_shell::AppHandle& app, const std::string& error) {
  window_shell::DialogOptions dialog;
  dialog.title = "Could not check saved captures";
  dialog.message = fmt::format(
      "Quorbit could not check whether every capture is saved. Keep the app open and try again.\n\n{}", error);
  dialog.level = window_shell::DialogOptions::Level::error;
  (void)app.dialogs().message(std::move(dialog));  // its answer changes nothing
}

// Asks what to do with the captures not saved; answered on a thread of its own.
void ask_about_unsaved(const window_shell::AppHandle& app, std::size_t count) {
  window_shell::DialogOptions dialog;
  dialog.title = "Captures not saved";
  dialog.message = unsaved_captures_message(count);
  dialog.level = window_shell::DialogOptions::Level::warning;
  const std::string quit_anyway = platform::conventions::current().quit_anyway;
  auto answer = std::make_shared<std::future<std::optional<std::size_t>>>(
      app.dialogs().choose_button(std::move(dialog), {"Retry saves", quit_anyway, "Keep open"}));
  (void)core::blocking_pool().post([app, answer] {
    auto pressed = answer->get();
    if (pressed == 0) {
      if (auto retried = library_retry_saves(app); !retried)
        report_save_error(app, retried.error());
      else
        request_quit(app);
    } else if (pressed == 1) {
      app.exit(0);  // the pending captures are lost, as the dialog said
    }
    // "Keep open", Escape or closing the dialog: keep running with the captures pending.
  });
}

}  // namespace

void request_quit(const window_shell::AppHandle& app) {
  (void)core::task_pool().post([app] {
    auto clock = window_shell::app_clock(app);
    auto started = clock->steady();
    for (;;) {
      bool patience_over = clock->steady() - started >= kQuitEnrichmentWait;
      auto check = steps::quit_check(app, patience_over);
      if (!check) return check_failed(app, check.error());
      if (!*check) {
        clock->sleep_for(kQuitCheckInterval);
        continue;
      }
      if (**check == 0) return app.exit(0);
      return ask_about_unsaved(app, **check);
    }
  });
}

}  // namespace quorbit::desktop::library_service
