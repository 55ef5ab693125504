// What pages may call of the shell. See access.h.
#include "desktop/app/access.h"

namespace quorbit::desktop::app {

window_shell::Capability page_capability() { return window_shell::Capability::pages(); }

}  // namespace quorbit::desktop::app
