// The card records (records/card.h) under the preview's names.
#pragma once

#include "desktop/records/card.h"

namespace quorbit::desktop::preview {}  // namespace quorbit::desktop::preview
