// The table of the application's commands, one line per command, as the features that
// serve them are built. Pages reach them through the dispatcher; a name not in the table
// is answered "Command {name} not found".
#pragma once

#include "desktop/dispatch/dispatcher.h"

namespace quorbit::desktop::app {

dispatch::CommandTable command_table();

}  // namespace quorbit::desktop::app
