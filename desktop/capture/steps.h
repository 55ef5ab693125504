// Capture's blocking step (run on the blocking pool, desktop/dispatch/blocking.h).
//
//   | step           | takes                         | answers              |
//   |----------------|-------------------------------|----------------------|
//   | enrich_sources | source context, captured area | the enriched context |
#pragma once

#include "desktop/platform/platform.h"

namespace quorbit::desktop::capture::steps {

platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       platform::Platform& platform);

}  // namespace quorbit::desktop::capture::steps
