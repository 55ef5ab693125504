// What a page may call of the window shell's own facilities. The application's own
// commands are not gated here (they go to the dispatcher); a facility outside this list
// is answered "Command {name} not allowed by ACL".
//
// Pages get exactly the facilities they use: event listening, the caption buttons'
// window operations of their own window, and the home folder (the setup writes paths
// under it with "~"). The broader grants a desktop shell could give
// a page (opening any file, global shortcuts, writing the clipboard, a key-value store,
// dialogs, creating windows) stay with the back end, which uses them directly.
#pragma once

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::app {

window_shell::Capability page_capability();

}  // namespace quorbit::desktop::app
