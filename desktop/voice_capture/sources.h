// Which windows a captured area shows (records/capture_sources.h), under the voice
// capture's names.
#pragma once

#include "desktop/records/capture_sources.h"

namespace quorbit::desktop::voice_capture {}  // namespace quorbit::desktop::voice_capture
