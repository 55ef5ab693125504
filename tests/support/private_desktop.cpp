// Linked into every desktop test program: the process's private desktop
// (private_desktop.h) is made before main, before GLib, GTK or a test reads the
// environment.
#include "tests/support/private_desktop.h"

namespace {

[[maybe_unused]] const bool private_desktop_made = (quorbit::test_support::private_desktop(), true);

}  // namespace
