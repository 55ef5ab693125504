// The table of the application's commands, one line per command, as the features that
// serve them are built. Pages reach them through the dispatcher; a name not in the table
// is answered "Command {name} not found".
#pragma once

#include "desktop/dispatch/dispatcher.h"

namespace quorbit::desktop::app {

dispatch::CommandTable command_table();

// Puts the table behind the dispatcher that answers the pages' requests, as the program
// runs it; the dispatcher is answered for tests that read the table it serves.
std::shared_ptr<const dispatch::Dispatcher> serve_commands(window_shell::App& app);

}  // namespace quorbit::desktop::app
