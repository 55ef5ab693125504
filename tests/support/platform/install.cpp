// Linked into every desktop test program: there a headless choice of the loader makes the
// recording platform (headless_desktop.h), so tests can read what the program called. The
// program itself makes the platform without a display, which records nothing.
#include <memory>
#include <type_traits>

#include "desktop/app/linux_platform.h"
#include "desktop/platform/loader/loader.h"
#include "tests/support/platform/headless_desktop.h"

namespace quorbit::platform {
namespace {

// The Linux platform answers every operation itself: none falls through to the double.
static_assert(!std::is_base_of_v<HeadlessPlatform, LinuxPlatform>);

Shell make_recording_platform() { return Shell{std::make_shared<HeadlessDesktopPlatform>()}; }

[[maybe_unused]] const bool installed = (set_headless_factory(&make_recording_platform), true);

}  // namespace
}  // namespace quorbit::platform
