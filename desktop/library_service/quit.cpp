// Quitting without losing captures. See quit.h.
#include "desktop/library_service/quit.h"

#include <cstdio>
#include <thread>

#include "desktop/library_service/saving.h"
#include "desktop/platform/conventions.h"

namespace quorbit::desktop::library_service {

std::expected<std::optional<std::size_t>, std::string> quit_check(const AppHandle& app, bool patience_over) {
  auto state = app.try_state<LibraryState>();
  return with_slot_of(
      state, [state, patience_over](LibrarySlot& slot) -> std::expected<std::optional<std::size_t>, std::string> {
        if (!patience_over && state->busy() != 0) return std::nullopt;
        return slot.pending.size();
      });
}

std::string unsaved_captures_message(std::size_t count) {
  return fmt::format(
      "{} captures have not been saved to the library. Retry saving or keep Quorbit open to export them. {} and "
      "captures that have not been saved or exported are lost.",
      count, platform::conventions::current().quit_anyway);
}

void request_quit(const AppHandle& app) {
  (void)core::task_pool().post([app] {
    auto started = std::chrono::steady_clock::now();
    for (;;) {
      bool patience_over = std::chrono::steady_clock::now() - started >= kQuitEnrichmentWait;
      auto check = quit_check(app, patience_over);
      if (!check) {
        std::fprintf(stderr,
                     "Could not check saved captures: Quorbit could not check whether every capture is saved. Keep "
                     "the app open and try again.\n\n%s\n",
                     check.error().c_str());
        return;
      }
      if (!*check) {
        std::this_thread::sleep_for(kQuitCheckInterval);
        continue;
      }
      if (**check == 0) {
        app.exit(0);
        return;
      }
      std::fprintf(stderr, "Captures not saved: %s\n", unsaved_captures_message(**check).c_str());
      return;
    }
  });
}

}  // namespace quorbit::desktop::library_service
