// The update bridge on Linux. See updater.h.
#include "desktop/updater/updater.h"

namespace quorbit::desktop::updater {

using core::json::Value;

// Builds fixed JSON answers for the update commands. The status embeds the notice, and the two
// commands that would act answer with an error, so a caller gets the same replies however often it
// asks.
Value update_notice() { return Value{{"version", nullptr}, {"ready", false}}; }

Value update_status() {
  return Value{{"available", false},
               {"canCheck", false},
               {"automaticallyChecks", false},
               {"automaticallyDownloads", false},
               {"reason", std::string(unavailable_reason)},
               {"notice", update_notice()}};
}

std::expected<Value, std::string> get_update_status() { return update_status(); }

std::expected<void, std::string> check_for_updates() { return std::unexpected(std::string(unavailable_reason)); }

std::expected<Value, std::string> set_update_preferences(bool automatically_checks, bool automatically_downloads) {
  // Tested first, so downloads without checks get their own sentence; true with true falls through
  // to the general reason.
  if (automatically_downloads && !automatically_checks)
    return std::unexpected(std::string("Enable automatic update checks before automatic downloads."));
  return std::unexpected(std::string(unavailable_reason));
}

}  // namespace quorbit::desktop::updater
