// The command symbol_images: the front end asks for symbol names at one weight and gets a
// PNG data URL for each name that could be drawn (96 × 96, the ink trimmed, scaled and
// centred); a name that cannot be drawn is only missing from the answer. The drawing and
// its cache are the platform's; the work runs on the blocking pool, and a job that fails
// answers an empty object, never an error.
#pragma once

#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::app {

core::json::Value symbol_images(const window_shell::AppHandle& app, const std::vector<std::string>& names,
                                const std::string& weight);

}  // namespace quorbit::desktop::app
