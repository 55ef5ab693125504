// A capture on its way to an editor window or a preview card (records/editor_capture.h),
// under the capture's names.
#pragma once

#include "desktop/records/editor_capture.h"

namespace quorbit::desktop::capture {}  // namespace quorbit::desktop::capture
