// Capture's blocking step (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step           | takes                         | answers              |
//   |----------------|-------------------------------|----------------------|
//   | enrich_sources | source context, captured area | the enriched context |
#pragma once

#include "desktop/platform/screen_reading.h"

namespace quorbit::desktop::capture::steps {

platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       platform::ScreenReading& screen_reading);

}  // namespace quorbit::desktop::capture::steps
