// quorbit-desktop: the tray application's entry point. Everything else lives in
// quorbit_desktop_lib.
#include <csignal>
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

#include "core/files/files.h"
#include "desktop/app/run.h"

int main(int argc, char** argv) {
  quorbit::core::files::keep_new_files_private();
  // A write to a pipe or socket whose reader has gone fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorbit-desktop %s (SQLite %s)\n", QUORBIT_VERSION, sqlite3_libversion());
    return 0;
  }
  return quorbit::desktop::app::run(argc, argv);
}
