// The platform's results and records that the preview's X11 view answers in, named here
// once so its files read them without the platform's namespace.
#pragma once

#include "desktop/platform/error.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::preview::x11 {

using platform::CardContent;
using platform::MainThreadToken;
using platform::on_main;
using platform::PlatformError;
using platform::Point;
using platform::post_to_main;
using platform::PreviewDisplay;
using platform::Result;

}  // namespace quorbit::desktop::preview::x11
