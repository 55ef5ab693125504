// The window and display helpers (records/placement.h) under the application's names.
#pragma once

#include "desktop/records/placement.h"

namespace quorbit::desktop::app {

namespace placement = records::placement;

}  // namespace quorbit::desktop::app
