// quorbit-apple-intelligence-scripted: the helper program over a scripted model, for
// tests only. QUORBIT_AI_SCRIPT names the script file (see scripted_model.h). This
// program is never installed or shipped; the real helper has no such switch.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <unistd.h>

#include "core/files/files.h"
#include "helpers/apple-intelligence/helper.h"
#include "scripted_model.h"

int main(int argc, char** argv) {
  using namespace quorbit::helpers::apple_intelligence;
  install_signal_handlers();
  const char* path = std::getenv("QUORBIT_AI_SCRIPT");
  if (!path) {
    std::fputs("Could not find the script: QUORBIT_AI_SCRIPT is not set.\n", stderr);
    return 2;
  }
  auto text = quorbit::core::files::read_file(path, 1 << 20);
  auto script =
      text ? quorbit::core::json::parse(*text) : std::unexpected(quorbit::core::json::JsonError{"unreadable"});
  if (!script || !script->is_object()) {
    std::fputs("Could not read the script.\n", stderr);
    return 2;
  }
  std::vector<std::string> arguments(argv + 1, argv + argc);
  ScriptedSystemModel model(std::move(*script));
  return run(arguments, model, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
