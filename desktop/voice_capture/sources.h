// Which windows a captured area shows (records/capture_sources.h), under the voice
// capture's names.
#pragma once

#include "desktop/records/capture_sources.h"

namespace quorbit::desktop::voice_capture {

using records::is_document;
using records::no_recording_selection;
using records::recording_selection;
using records::select_sources;
using records::subtract;

}  // namespace quorbit::desktop::voice_capture
