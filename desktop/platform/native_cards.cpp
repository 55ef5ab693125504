// The native cards' hooks into the preview cards. See native_cards.h.
#include "desktop/platform/native_cards.h"

#include <mutex>

namespace quorbit::platform::native_cards {

namespace {
std::mutex actions_mutex;
CardActions installed;  // under actions_mutex
}  // namespace

void set_card_actions(CardActions actions) {
  std::lock_guard lock(actions_mutex);
  installed = std::move(actions);
}

CardActions card_actions() {
  std::lock_guard lock(actions_mutex);
  return installed;
}

}  // namespace quorbit::platform::native_cards
