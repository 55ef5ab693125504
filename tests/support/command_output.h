// Runs a command line through the shell (xdotool, xprop, a helper script …) and reads
// its standard output whole.
#pragma once

#include <cstdio>
#include <string>

namespace quorbit::test_support {

// What the command wrote to its standard output; empty when it could not be started.
inline std::string command_output(const std::string& command) {
  std::string out;
  if (FILE* p = popen(command.c_str(), "r")) {
    char buffer[4096];
    while (auto n = fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
  }
  return out;
}

}  // namespace quorbit::test_support
