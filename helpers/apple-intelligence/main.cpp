// quorbit-apple-intelligence: answers one JSON request on standard input with one JSON
// line on standard output, using the system's on-device language model. The wire form
// is in protocol.h and the flow in helper.h.
#include <string>
#include <vector>

#include <unistd.h>

#include "helpers/apple-intelligence/helper.h"
#include "helpers/apple-intelligence/linux_model.h"

int main(int argc, char** argv) {
  using namespace quorbit::helpers::apple_intelligence;
  install_signal_handlers();
  std::vector<std::string> arguments(argv + 1, argv + argc);
  LinuxSystemModel model;
  return run(arguments, model, STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO);
}
