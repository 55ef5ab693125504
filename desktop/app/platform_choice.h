// The platform object for this process, made from the loader's choice.
#pragma once

#include <memory>

#include "desktop/platform/loader/loader.h"

namespace quorbit::platform {

// The Linux platform for x11, the loader's headless platform otherwise. No window, thread
// or system call is made until an operation is called.
std::unique_ptr<Platform> make_platform(Backend backend);
// make_platform(choose_backend().backend).
std::unique_ptr<Platform> current();

}  // namespace quorbit::platform
