// Terminals and the coding agent running in the focused one, on Linux: the process tree
// from /proc below the terminal window's _NET_WM_PID (6 levels, breadth first, each
// process once), then the window's _NET_WM_NAME. See core/dictation/terminals.h for the
// names.
#include <dirent.h>
#include <unistd.h>

#include <deque>
#include <fstream>
#include <map>
#include <set>
#include <sstream>

#include "core/dictation/terminals.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/applications/applications_backend.h"

namespace quorbit::platform {

namespace {

namespace terminals = core::dictation::terminals;

struct ProcessEntry {
  std::int32_t pid = 0;
  std::string name;  // the short command name
};

// The process table grouped by parent, in /proc's order; empty when it cannot be read.
std::map<std::int32_t, std::vector<ProcessEntry>> children_by_parent() {
  std::map<std::int32_t, std::vector<ProcessEntry>> out;
  DIR* proc = opendir("/proc");
  if (proc == nullptr) return out;
  while (auto* entry = readdir(proc)) {
    char* end = nullptr;
    long pid = std::strtol(entry->d_name, &end, 10);
    if (end == entry->d_name || *end != '\0' || pid <= 0) continue;
    std::ifstream in("/proc/" + std::string(entry->d_name) + "/stat");
    std::string stat;
    if (!std::getline(in, stat)) continue;
    // "pid (comm) state ppid …": the name may hold blanks and parentheses.
    auto open = stat.find('(');
    auto close = stat.rfind(')');
    if (open == std::string::npos || close == std::string::npos || close < open) continue;
    std::istringstream rest(stat.substr(close + 1));
    std::string state;
    std::int32_t parent = 0;
    if (!(rest >> state >> parent)) continue;
    out[parent].push_back({std::int32_t(pid), stat.substr(open + 1, close - open - 1)});
  }
  closedir(proc);
  return out;
}

std::optional<std::string> executable(std::int32_t pid) {
  char buffer[4096];
  auto n = readlink(("/proc/" + std::to_string(pid) + "/exe").c_str(), buffer, sizeof buffer - 1);
  if (n <= 0) return std::nullopt;
  return std::string(buffer, std::size_t(n));
}

}  // namespace

bool linux_platform::ApplicationsBackend::is_terminal_application(std::string_view bundle_id) {
  return terminals::is_terminal(bundle_id);
}

std::optional<std::string> linux_platform::ApplicationsBackend::terminal_agent_session(
    const ForegroundApplication& application) {
  if (!application.terminal || !application.pid) return std::nullopt;
  auto table = children_by_parent();
  std::set<std::int32_t> seen{*application.pid};
  std::vector<std::int32_t> level{*application.pid};
  for (int depth = 0; depth < 6 && !level.empty(); ++depth) {
    std::vector<std::int32_t> next;
    for (auto parent : level) {
      for (const auto& child : table[parent]) {
        if (!seen.insert(child.pid).second) continue;
        if (auto agent = terminals::agent_for_name(child.name)) return agent;
        if (auto path = executable(child.pid))
          if (auto agent = terminals::agent_for_path(*path)) return agent;
        next.push_back(child.pid);
      }
    }
    level = std::move(next);
  }
  // Not in the process tree: the focused window's title may still name it.
  auto* connection = linux_platform::focus_connection();
  if (connection == nullptr) return std::nullopt;
  auto active = x11::read_cardinal(*connection, connection->root(), connection->atom("_NET_ACTIVE_WINDOW"));
  if (!active || *active == 0 || x11::window_pid(*connection, *active) != application.pid) return std::nullopt;
  return terminals::agent_for_title(x11::window_title(*connection, *active));
}

}  // namespace quorbit::platform
