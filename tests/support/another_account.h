// Another account of the machine, for tests of what our processes show to others: a
// command run as "nobody" (uid and gid 65534, no groups) through util-linux's setpriv.
// Only root can change its account, so tests skip where can_act_as_another_account()
// is false.
#pragma once

#include <unistd.h>

#include <string>
#include <vector>

#include "core/process/process.h"

namespace quorbit::test_support {

inline bool can_act_as_another_account() { return ::geteuid() == 0; }

// What `args` writes to its standard output when run as nobody ("" when it cannot run).
inline std::string output_as_another_account(const std::vector<std::string>& args) {
  core::process::Command command;
  command.program = "setpriv";
  command.args = {"--reuid=65534", "--regid=65534", "--clear-groups"};
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.stdout_mode = core::process::Stdio::pipe;
  command.stderr_mode = core::process::Stdio::null;
  auto child = core::process::spawn(command);
  std::string out;
  if (!child) return out;
  core::process::UniqueFd pipe = child->take_pipe(core::process::Stream::out);
  char buffer[4096];
  for (ssize_t n; (n = ::read(pipe.get(), buffer, sizeof buffer)) > 0;) out.append(buffer, static_cast<std::size_t>(n));
  child->wait();
  return out;
}

}  // namespace quorbit::test_support
