// quorbit-desktop: the tray application's entry point.
#include <cstdio>
#include <cstring>

#include <sqlite3.h>

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("quorbit-desktop %s (SQLite %s)\n", QUORBIT_VERSION, sqlite3_libversion());
    return 0;
  }
  std::printf("quorbit-desktop %s\n", QUORBIT_VERSION);
  return 0;
}
