// The platform object for this process, made from the loader's choice.
#pragma once

#include <memory>

#include "desktop/platform/loader/loader.h"

namespace quorbit::platform {

// The Linux platform for x11, the loader's headless platform otherwise, with its kinds. No
// window, thread or system call is made until an operation is called.
Shell make_platform(Backend backend);
// make_platform(choose_backend().backend).
Shell current();

}  // namespace quorbit::platform
