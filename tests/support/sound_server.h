// A private sound server for a test: `pulseaudio -n` on a socket in the test's folder,
// with two null sinks, "mic" (its monitor, "mic.monitor", is the default source: what
// is played into "mic" is what a recording hears) and "speakers" (the default sink),
// both at 48 kHz. PULSE_SERVER points at it while the object lives, so the code under
// test and the command-line tools (paplay, pactl) reach it and no other.
//
// Not our child: the shell starts the server, so the destructor sends SIGTERM and waits
// until the process has gone before the folder is removed.
#pragma once

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>

namespace quorbit::test_support {

class SoundServer {
 public:
  explicit SoundServer(const std::filesystem::path& folder) : folder_(folder) {
    namespace fs = std::filesystem;
    auto socket = folder / "pulse" / "native";
    fs::create_directories(socket.parent_path());
    env_ = "XDG_RUNTIME_DIR=" + folder.string() + " HOME=" + folder.string();
    std::string command = env_ +
                          " pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm"
                          " -L 'module-null-sink sink_name=mic rate=48000 channels=1'"
                          " -L 'module-null-sink sink_name=speakers rate=48000'"
                          " -L 'module-native-protocol-unix socket=" +
                          socket.string() + "' >" + (folder / "pulseaudio.log").string() + " 2>&1 & echo $!";
    FILE* started = popen(command.c_str(), "r");
    if (started == nullptr) return;
    if (std::fscanf(started, "%d", &pid_) != 1) pid_ = 0;
    pclose(started);
    address_ = "unix:" + socket.string();
    setenv("PULSE_SERVER", address_.c_str(), 1);
    // A loaded machine may take a while to start the server.
    ready_ = wait([&] { return run("pactl info >/dev/null 2>&1") == 0; }, std::chrono::seconds(30)) &&
             run("pactl set-default-source mic.monitor") == 0 && run("pactl set-default-sink speakers") == 0;
  }
  ~SoundServer() {
    unsetenv("PULSE_SERVER");
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    wait([&] { return kill(pid_, 0) != 0; }, std::chrono::seconds(10));
  }
  SoundServer(const SoundServer&) = delete;
  SoundServer& operator=(const SoundServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& address() const { return address_; }

  // Runs a shell command against this server; its exit status.
  int run(const std::string& command) const {
    int status = std::system(("PULSE_SERVER=" + address_ + " " + command).c_str());
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  }
  // Its output (standard output only).
  std::string output(const std::string& command) const {
    std::string out;
    FILE* p = popen(("PULSE_SERVER=" + address_ + " " + command).c_str(), "r");
    if (p == nullptr) return out;
    char buffer[4096];
    while (auto n = std::fread(buffer, 1, sizeof buffer, p)) out.append(buffer, n);
    pclose(p);
    return out;
  }

  // Starts `paplay` of the file into the sink in the background; its process id (it
  // names the stream's application.process.id), 0 on failure. End it with kill().
  int play_in_background(const std::filesystem::path& file, const std::string& sink) const {
    FILE* p = popen(
        ("PULSE_SERVER=" + address_ + " paplay --device=" + sink + " " + file.string() + " >/dev/null 2>&1 & echo $!")
            .c_str(),
        "r");
    if (p == nullptr) return 0;
    int pid = 0;
    if (std::fscanf(p, "%d", &pid) != 1) pid = 0;
    pclose(p);
    return pid;
  }

  static bool wait(const std::function<bool()>& done, std::chrono::milliseconds limit) {
    auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
  }

 private:
  std::filesystem::path folder_;
  std::string env_;
  std::string address_;
  int pid_ = 0;
  bool ready_ = false;
};

}  // namespace quorbit::test_support
