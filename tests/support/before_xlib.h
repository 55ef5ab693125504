// Read first in each batch of the X11 test program (a unity build): headers whose names
// Xlib's macros (Status) break when a test file includes them after another file of
// the batch has brought Xlib in. Their include guards make a test file's own include of
// them read nothing.
#pragma once

#include "core/activity/log.h"
#include "core/video/options.h"
#include "desktop/video/video.h"
