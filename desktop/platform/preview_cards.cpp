// The preview cards interface's default bodies: nothing to prepare or push where cards
// are not drawn natively. See preview_cards.h.
#include "desktop/platform/preview_cards.h"

namespace quorbit::platform {

Result<> PreviewCards::prepare_card(const desktop::window_shell::AppHandle&, std::string_view) { return {}; }
Result<> PreviewCards::push_card_column(const desktop::window_shell::AppHandle&) { return {}; }

}  // namespace quorbit::platform
