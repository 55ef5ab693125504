// Default file names for items that leave the program as files (records/file_names.h).
#pragma once

#include "desktop/records/file_names.h"

namespace quorbit::desktop::file_names {}  // namespace quorbit::desktop::file_names
