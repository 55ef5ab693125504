// A program's accessible objects as a screen reader reads them over the accessibility
// bus of a session bus (tests/support/our_accessibles.py, with the system's Python and
// its AT-SPI bindings): the objects of some roles that show, with their places on the
// screen, and pressing one by its name.
#pragma once

#include <sys/types.h>

#include <sstream>
#include <string>
#include <vector>

#include "tests/support/command_output.h"

namespace quorbit::test_support {

struct Accessible {
  std::string role, name;
  long x = 0, y = 0, width = 0, height = 0;  // on the screen
  bool selected = false;                     // a list's chosen item, say
};

// Where the program's accessibles are read: its session bus and display.
struct AccessibilityBus {
  std::string session_bus;  // DBUS_SESSION_BUS_ADDRESS of the program
  std::string display;

  // The showing objects of the program with these roles (AT-SPI role names, each quoted
  // for the shell, e.g. "'push button' 'menu item'"), in tree order; none while the
  // program is not on the bus yet.
  std::vector<Accessible> read(pid_t pid, const std::string& roles) const {
    std::vector<Accessible> found;
    std::istringstream lines(run(pid, roles));
    for (std::string line; std::getline(lines, line);) {
      std::vector<std::string> parts;
      std::istringstream fields(line);
      for (std::string field; std::getline(fields, field, '|');) parts.push_back(field);
      if (parts.size() != 7) continue;
      found.push_back({parts[0], parts[1], std::stol(parts[2]), std::stol(parts[3]), std::stol(parts[4]),
                       std::stol(parts[5]), parts[6] == "1"});
    }
    return found;
  }
  // Presses the first object of that name; whether there was one.
  bool press(pid_t pid, const std::string& name) const {
    return run(pid, "--press '" + name + "'").find("pressed") != std::string::npos;
  }

 private:
  std::string run(pid_t pid, const std::string& arguments) const {
    const std::string command = "env DBUS_SESSION_BUS_ADDRESS='" + session_bus + "' DISPLAY=" + display +
                                " /usr/bin/python3 " QUORBIT_SOURCE_DIR "/tests/support/our_accessibles.py " +
                                std::to_string(pid) + " " + arguments + " 2>&1";
    return command_output(command);
  }
};

}  // namespace quorbit::test_support
