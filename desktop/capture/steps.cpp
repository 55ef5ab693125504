// Capture's blocking step. See steps.h.
#include "desktop/capture/steps.h"

namespace quorbit::desktop::capture::steps {

// Passes both arguments straight to the screen reading and returns its answer unchanged, so the
// caller's thread is held for as long as that call takes.
platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       platform::ScreenReading& screen_reading) {
  return screen_reading.enrich_capture_sources(context, captured);
}

}  // namespace quorbit::desktop::capture::steps
