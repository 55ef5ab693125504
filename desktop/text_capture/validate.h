// The check every recognised text passes (records/recognized_text.h).
#pragma once

#include "desktop/records/recognized_text.h"

namespace quorbit::desktop::text_capture {

using records::max_text_bytes;
using records::no_text_found;
using records::text_too_large;
using records::validate_recognized_text;

}  // namespace quorbit::desktop::text_capture
