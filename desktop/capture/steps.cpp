// Capture's blocking step. See steps.h.
#include "desktop/capture/steps.h"

namespace quorbit::desktop::capture::steps {

platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       platform::Platform& platform) {
  return platform.enrich_capture_sources(context, captured);
}

}  // namespace quorbit::desktop::capture::steps
