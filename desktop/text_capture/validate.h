// The check every recognised text passes (records/recognized_text.h).
#pragma once

#include "desktop/records/recognized_text.h"

namespace quorbit::desktop::text_capture {}  // namespace quorbit::desktop::text_capture
