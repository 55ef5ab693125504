// The application's command table. See commands.h.
#include "desktop/app/commands.h"

namespace quorbit::desktop::app {

dispatch::CommandTable command_table() {
  dispatch::CommandTable table;
  // Each feature adds its commands here when it lands, for example:
  //   table.sync("get_settings", settings_commands::get, dispatch::State<SettingsState>{"state"});
  return table;
}

}  // namespace quorbit::desktop::app
