// How much of a file's code a process holds in memory: its resident pages, read from
// /proc/PID/smaps, of the mappings that run (r-xp) of files whose path contains a name.
#pragma once

#include <sys/types.h>

#include <fstream>
#include <string>
#include <string_view>

namespace quorbit::test_support {

// Kilobytes; 0 when the process has gone or maps no such file.
inline long resident_code_kb(pid_t pid, std::string_view file) {
  std::ifstream smaps("/proc/" + std::to_string(pid) + "/smaps");
  std::string line;
  bool counting = false;
  long kb = 0;
  while (std::getline(smaps, line)) {
    if (line.starts_with("Rss:")) {
      if (counting) kb += std::stol(line.substr(4));
    } else if (const auto space = line.find(' '); space != std::string::npos && line.find(':') > space) {
      // A mapping's header: "start-end perms offset device inode path".
      counting = line.contains(" r-xp ") && line.contains(file);
    }
  }
  return kb;
}

}  // namespace quorbit::test_support
