// quorbit-desktop: the tray application's entry point. Everything else lives in
// quorbit_desktop_lib.
#include <malloc.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <thread>

#include <sqlite3.h>

#include "core/files/files.h"
#include "core/process/code_pages.h"
#include "desktop/app/run.h"

int main(int argc, char** argv) {
  quorbit::core::files::keep_new_files_private();
  // A write to a pipe or socket whose reader has gone fails with an error instead of
  // ending the process.
  std::signal(SIGPIPE, SIG_IGN);
  // The heap gives back what it no longer uses. Buffers from 256 KiB up (screens,
  // pictures, their PNGs) are mapped on their own and unmapped when freed; without a
  // fixed threshold glibc raises it to the size of the largest such buffer once freed,
  // and the next ones stay in the heap. Threads share a few arenas instead of one each
  // for every processor's worth of threads. Every 30 s the arenas' free pages go back.
  mallopt(M_MMAP_THRESHOLD, 256 * 1024);
  mallopt(M_ARENA_MAX, 4);
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorbit-desktop %s (SQLite %s)\n", QUORBIT_VERSION, sqlite3_libversion());
    return 0;
  }
  std::thread([] {
    for (;;) {
      std::this_thread::sleep_for(std::chrono::seconds(30));
      malloc_trim(0);
    }
  }).detach();
  // Once the program has been quiet for 30 s, the code it ran (captures, the editor,
  // recognition, its windows' toolkit) goes back to the page cache until it is needed.
  quorbit::core::process::release_when_quiet({});
  return quorbit::desktop::app::run(argc, argv);
}
