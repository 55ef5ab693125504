// The desktop a test process sees, of its own: a home, data and configuration folders
// and a runtime folder, so that what is installed on the machine or kept in the user's
// home (desktop files, themes, X resources, session services, a running session's
// runtime files) cannot change a test's result.
//
//   | variable                     | set to                                                |
//   |------------------------------|-------------------------------------------------------|
//   | HOME                         | <base>/home                                           |
//   | XDG_CONFIG_HOME, _DATA_HOME, | <base>/home/.config, .local/share, .cache,            |
//   | _CACHE_HOME, _STATE_HOME     | .local/state                                          |
//   | XDG_DATA_DIRS                | <base>/share: the system's GSettings schemas, icon    |
//   |                              | themes and MIME database (what GTK and GIO need),     |
//   |                              | openbox's theme, an applications folder of the tests' |
//   |                              | own, and the accessibility bus and dconf as the       |
//   |                              | session services                                      |
//   | XDG_CONFIG_DIRS              | <base>/etc: openbox's packaged rc.xml, nothing else   |
//   | XDG_RUNTIME_DIR              | <base>/run, 0700                                      |
//   | QUORBIT_DEPS                 | the dependency cache of the real home, when unset     |
//
// The folders are made, and the variables set, once per process: by private_desktop.cpp
// before main in every desktop test program, and on first use of `private_desktop()`
// anywhere else. They are removed when the process ends; the programs a test starts
// inherit them. A test that needs its own applications writes their desktop files into
// `applications()`.
#pragma once

#include <stdlib.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <system_error>
#include <vector>

namespace quorbit::test_support {

class PrivateDesktop {
 public:
  const std::filesystem::path& base() const { return base_; }
  std::filesystem::path home() const { return base_ / "home"; }
  std::filesystem::path data_dir() const { return base_ / "share"; }
  std::filesystem::path applications() const { return data_dir() / "applications"; }
  std::filesystem::path config_dir() const { return base_ / "etc"; }
  std::filesystem::path runtime() const { return base_ / "run"; }
  // A session bus configuration that activates only the services of `data_dir()`.
  std::filesystem::path session_bus_config() const { return base_ / "session-bus.conf"; }

  // Writes a desktop file into the applications folder (`id` without ".desktop").
  void install_application(const std::string& id, const std::string& entry) const {
    std::ofstream(applications() / (id + ".desktop")) << entry;
  }

  // The data, configuration and runtime folders as NAME=value (as the test process has
  // them now, with its own applications, say), for a child whose environment is given
  // whole.
  std::vector<std::string> environment() const {
    auto now = [](const char* name, const std::filesystem::path& made) {
      const char* value = std::getenv(name);
      return std::string(name) + "=" + (value != nullptr ? std::string(value) : made.string());
    };
    return {now("XDG_DATA_DIRS", data_dir()), now("XDG_CONFIG_DIRS", config_dir()), now("XDG_RUNTIME_DIR", runtime())};
  }

  // Sets the variables of the table again, for a test that changed some of them.
  void restore() const {
    setenv("HOME", home().c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home() / ".config").c_str(), 1);
    setenv("XDG_DATA_HOME", (home() / ".local/share").c_str(), 1);
    setenv("XDG_STATE_HOME", (home() / ".local/state").c_str(), 1);
    setenv("XDG_CACHE_HOME", (home() / ".cache").c_str(), 1);
    setenv("XDG_DATA_DIRS", data_dir().c_str(), 1);
    setenv("XDG_CONFIG_DIRS", config_dir().c_str(), 1);
    setenv("XDG_RUNTIME_DIR", runtime().c_str(), 1);
  }

  PrivateDesktop(const PrivateDesktop&) = delete;
  PrivateDesktop& operator=(const PrivateDesktop&) = delete;
  ~PrivateDesktop() {
    std::error_code ec;
    std::filesystem::remove_all(base_, ec);
  }

 private:
  friend const PrivateDesktop& private_desktop();
  PrivateDesktop() {
    namespace fs = std::filesystem;
    std::string base = (fs::temp_directory_path() / "quorbit-desktop-XXXXXX").string();
    if (mkdtemp(base.data()) == nullptr) throw std::runtime_error("mkdtemp");
    base_ = base;
    const char* real_home = std::getenv("HOME");
    if (std::getenv("QUORBIT_DEPS") == nullptr && real_home != nullptr)
      setenv("QUORBIT_DEPS", (fs::path(real_home) / ".cache" / "quorbit-deps").c_str(), 1);
    for (const char* folder : {"home/.config", "home/.local/share", "home/.local/state", "home/.cache",
                               "share/applications", "share/dbus-1/services", "share/themes", "etc/openbox", "run"})
      fs::create_directories(base_ / folder);
    fs::permissions(runtime(), fs::perms::owner_all, fs::perm_options::replace);
    // What GTK and GIO read from the system's data folder; nothing that another
    // installed program brings.
    std::error_code ec;
    for (const char* shared : {"glib-2.0", "icons", "mime"})
      fs::create_directory_symlink(fs::path("/usr/share") / shared, data_dir() / shared, ec);
    // The window manager's own configuration and the theme it names, as its package
    // installs them (openbox ends when it finds no theme).
    fs::create_symlink("/etc/xdg/openbox/rc.xml", config_dir() / "openbox/rc.xml", ec);
    fs::create_directory_symlink("/usr/share/themes/Clearlooks", data_dir() / "themes/Clearlooks", ec);
    // The accessibility bus, and dconf, where GTK keeps its settings (in this home).
    for (const char* service : {"org.a11y.Bus.service", "ca.desrt.dconf.service"})
      fs::create_symlink(fs::path("/usr/share/dbus-1/services") / service, data_dir() / "dbus-1/services" / service,
                         ec);
    std::ofstream(session_bus_config())
        << "<!DOCTYPE busconfig PUBLIC \"-//freedesktop//DTD D-BUS Bus Configuration 1.0//EN\"\n"
           " \"http://www.freedesktop.org/standards/dbus/1.0/busconfig.dtd\">\n"
           "<busconfig>\n  <type>session</type>\n  <keep_umask/>\n  <listen>unix:tmpdir=/tmp</listen>\n"
           "  <auth>EXTERNAL</auth>\n  <servicedir>"
        << (data_dir() / "dbus-1/services").string()
        << "</servicedir>\n  <policy context=\"default\">\n    <allow send_destination=\"*\" eavesdrop=\"true\"/>\n"
           "    <allow eavesdrop=\"true\"/>\n    <allow own=\"*\"/>\n  </policy>\n</busconfig>\n";
    restore();
    // X resources and a session's variables that reach programs the tests start.
    for (const char* name : {"XENVIRONMENT", "XAPPLRESDIR", "XUSERFILESEARCHPATH", "XDG_CURRENT_DESKTOP",
                             "XDG_SESSION_TYPE", "DESKTOP_SESSION", "WAYLAND_DISPLAY", "GTK_THEME", "GTK_MODULES"})
      unsetenv(name);
  }
  std::filesystem::path base_;
};

inline const PrivateDesktop& private_desktop() {
  static const PrivateDesktop desktop;
  return desktop;
}

// A private session bus as the tests start it: dbus-daemon printing its address on the
// first line of its output. It ends with the thread that started it (a parent-death
// signal, set by setpriv whatever starts it), so a test process that exits without its
// destructors (Xlib's handler, a crash, ctest's time-out) leaves no bus behind; the
// services the bus started, the accessibility bus among them, end once it is gone. A bus
// left running would also keep the test's output open, and ctest would wait for it.
inline std::vector<std::string> session_bus_command() {
  return {"setpriv",
          "--pdeathsig",
          "KILL",
          "dbus-daemon",
          "--config-file=" + private_desktop().session_bus_config().string(),
          "--nofork",
          "--print-address=1"};
}

}  // namespace quorbit::test_support
