// The program's spine: builds the application and runs its event loop on the calling
// thread, which becomes the main thread. Returns the exit code; every start-up failure
// ends the process with status 101 and its sentence on standard error.
#pragma once

namespace quorbit::desktop::app {

int run(int argc, char** argv);

}  // namespace quorbit::desktop::app
