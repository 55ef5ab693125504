// Dictation as a user meets it on X11: the GTK shell with the Linux platform, the
// clipboard history watching the clipboard, a private session bus with accessibility on,
// a private sound server whose "mic" sink feeds the default source, the speech server
// (the fake whisper-server behind the real supervisor), and another program to dictate
// into (quorbit-fake-dictation-client's field, or Debian's xterm). Shared by the X11
// tests and the benchmark.
//
// `run` runs the GTK loop on the calling thread and the test's steps on a thread of their
// own; the loop ends when the steps return.
#pragma once

#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/speech/state.h"
#include "core/speech/tests/fake_registry.h"
#include "core/speech/wav.h"
#include "desktop/app/linux_platform.h"
#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/clipboard_history/tests/monitor_waits.h"
#include "desktop/dictation/session.h"
#include "desktop/dictation/take.h"
#include "desktop/platform/main_thread.h"
#include "desktop/window_shell/embedded_assets.h"
#include "tests/support/files.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/sound_server.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A session bus of the process's own with accessibility turned on, started before GTK or
// any program reads DBUS_SESSION_BUS_ADDRESS.
class AccessibilityBus {
 public:
  AccessibilityBus() : daemon_(command(), "", true) {
    std::string address;
    daemon_.read_line(address);
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
    unsetenv("AT_SPI_BUS_ADDRESS");
    unsetenv("NO_AT_BRIDGE");
    enabled_ = std::system(
                   "dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus "
                   "org.freedesktop.DBus.Properties.Set string:org.a11y.Status string:IsEnabled "
                   "variant:boolean:true >/dev/null 2>&1") == 0;
  }
  static AccessibilityBus& shared() {
    static AccessibilityBus bus;
    return bus;
  }
  bool enabled() const { return enabled_; }

 private:
  // The runtime folder is private before the daemon starts (session_bus_command makes
  // it): the accessibility bus it starts keeps its socket there, and without one in
  // ~/.cache, where test programs running side by side would take over each other's bus.
  static std::vector<std::string> command() { return test_support::session_bus_command(); }
  test_support::Child daemon_;
  bool enabled_ = false;
};

// quorbit-fake-dictation-client, its output read on a thread.
class Field {
 public:
  explicit Field(std::vector<std::string> args)
      : child_(arguments(std::move(args)), test_support::shared_x_server().display(), true) {
    reader_ = std::thread([this] {
      std::string line;
      while (child_.read_line(line)) {
        std::lock_guard lock(mutex_);
        lines_.push_back(line);
        changed_.notify_all();
      }
    });
  }
  ~Field() {
    child_.stop();
    reader_.join();
  }
  pid_t pid() const { return child_.pid(); }
  // A line to the program (e.g. "select 4 8").
  bool send(const std::string& line) { return child_.write_line(line); }
  bool ready() {
    return wait([](const auto& lines) { return !lines.empty() && lines.front() == "ready"; }, 10s);
  }
  bool shows(const std::string& text, std::chrono::milliseconds limit = 10s) {
    return wait([&](const auto& lines) { return text_of(lines) == text; }, limit);
  }
  std::string text() {
    std::lock_guard lock(mutex_);
    return text_of(lines_);
  }

 private:
  static std::vector<std::string> arguments(std::vector<std::string> args) {
    args.insert(args.begin(), QUORBIT_BINARY_DIR "/tests/fakes/dictation_client/quorbit-fake-dictation-client");
    return args;
  }
  static std::string text_of(const std::vector<std::string>& lines) {
    for (auto it = lines.rbegin(); it != lines.rend(); ++it)
      if (it->rfind("text ", 0) == 0) return it->substr(5);
    return {};
  }
  bool wait(const std::function<bool(const std::vector<std::string>&)>& done, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return done(lines_); });
  }
  test_support::Child child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> lines_;
  std::thread reader_;
};

// The desktop files Debian installs for xterm, in the test's own applications folder
// (tests/support/private_desktop.h): a terminal's window is then known by the id
// "debian-xterm" (its WM_CLASS "XTerm" names that entry), as on a Debian desktop, whether
// or not xterm is installed on the machine.
inline void install_debian_terminal_entries() {
  const auto& desktop = test_support::private_desktop();
  desktop.install_application("debian-xterm",
                              "[Desktop Entry]\nType=Application\nName=XTerm\nExec=xterm\nTerminal=false\n"
                              "Categories=System;TerminalEmulator;\nStartupWMClass=XTerm\n");
  desktop.install_application("debian-uxterm",
                              "[Desktop Entry]\nType=Application\nName=UXTerm\nExec=uxterm\nTerminal=false\n"
                              "Categories=System;TerminalEmulator;\nStartupWMClass=UXTerm\n");
}

// Debian's xterm on the shared display, its shell reading keys one at a time (no echo,
// no line editing) into a file: what a paste types arrives there as it is.
class Xterm {
 public:
  Xterm()
      : folder_(fs::temp_directory_path() / ("quorbit-xterm-" + std::to_string(::getpid()))),
        child_(command(folder_), test_support::shared_x_server().display()) {}
  ~Xterm() {
    child_.stop();
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  pid_t pid() const { return child_.pid(); }
  // Whether its shell runs and its window has the keyboard.
  bool ready(platform::Applications& platform) const {
    return test_support::wait_until(
        [&] {
          auto focus = platform.keyboard_focus_application();
          return fs::exists(folder_ / "ready") && focus && focus->pid == pid();
        },
        20s);
  }
  // What the keys and pastes typed so far.
  std::string typed() const { return test_support::read_file(folder_ / "typed"); }
  bool shows(const std::string& text) const {
    return test_support::wait_until([&] { return typed() == text; }, 10s);
  }

 private:
  static std::vector<std::string> command(const fs::path& folder) {
    fs::remove_all(folder);
    fs::create_directories(folder);
    return {"xterm", "-e", "sh", "-c",
            "stty -icanon -echo && : > '" + (folder / "ready").string() + "' && exec cat > '" +
                (folder / "typed").string() + "'"};
  }
  fs::path folder_;
  test_support::Child child_;
};

class RecordingVoiceTake final : public dictation::VoiceTake {
 public:
  void refuse_dictation(const window_shell::AppHandle&, std::uint64_t session, const std::string& sentence) override {
    std::lock_guard lock(mutex);
    refusals.emplace_back(session, sentence);
  }
  std::string noted_request(const window_shell::AppHandle&, const std::string&,
                            const std::optional<std::string>&) override {
    return core::new_uuid();
  }
  std::optional<std::string> refused(std::uint64_t session) {
    std::lock_guard lock(mutex);
    for (const auto& [number, sentence] : refusals)
      if (number == session) return sentence;
    return std::nullopt;
  }
  std::mutex mutex;
  std::vector<std::pair<std::uint64_t, std::string>> refusals;
};

class DictationApp {
 public:
  DictationApp()
      : home_(fs::temp_directory_path() / ("quorbit-dictation-x11-" + std::to_string(::getpid()))),
        bus_(AccessibilityBus::shared()),
        harness_(GtkBackend::Options{.assets = std::make_shared<EmbeddedAssets>()}) {
    fs::remove_all(home_);
    install_debian_terminal_entries();
    fs::create_directories(home_ / "runtime");
    fs::permissions(home_ / "runtime", fs::perms::owner_all);
    setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    setenv("XDG_STATE_HOME", (home_ / "state").c_str(), 1);
    setenv("XDG_RUNTIME_DIR", (home_ / "runtime").c_str(), 1);
    sound = std::make_unique<test_support::SoundServer>(home_ / "sound");
    auto app = harness_.app->handle();
    app.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
    app.manage(history);
    app.manage(std::shared_ptr<dictation::VoiceTake>(voice));
    app.manage(std::shared_ptr<core::speech::RequestRegistry>(std::make_shared<core::speech::testing::FakeRegistry>()));
    auto opened = core::settings::SettingsState::open(home_ / "settings.json");
    settings = std::shared_ptr<core::settings::SettingsState>(std::move(*opened));
    (void)settings->update([](core::settings::JsonStore& s) -> std::expected<void, core::settings::SettingsError> {
      s.set_bool(core::settings::key::DictationSmartPolish, true);
      return {};
    });
    app.manage(settings);
    auto log = core::activity::ActivityState::open(
        home_ / "activity.json", std::nullopt,
        {.events = app.events(), .clock = core::system_clock(), .settings = nullptr, .toggle_panel = {}});
    activity = std::shared_ptr<core::activity::ActivityState>(std::move(*log));
    app.manage(activity);
  }
  ~DictationApp() {
    if (speech) speech->stop();
    history->stop_monitor();
    sound.reset();
    fs::remove_all(home_);
  }

  bool accessibility() const { return bus_.enabled(); }

  // The speech server says `text` to every recording.
  void speaks(const std::string& text) {
    setenv("FAKE_WHISPER_TEXT", (" " + text).c_str(), 1);
    auto model = home_ / "models" / "custom.bin";
    fs::create_directories(model.parent_path());
    std::ofstream(model, std::ios::binary).close();
    fs::resize_file(model, 1'000'001);
    listens_with(fs::path(QUORBIT_SOURCE_DIR) / "tests/fakes/whisper_server/fake_whisper_server.py", model);
  }
  // The speech server is `program` on `model` (the real whisper-server for timings).
  void listens_with(const fs::path& program, const fs::path& model) {
    core::speech::SpeechState::Options options;
    options.models_dir = model.parent_path();
    options.selected_id = "whisper-base.en";
    options.env = [program, model](std::string_view name) -> std::optional<std::string> {
      if (name == "QUORBIT_WHISPER_SERVER") return program.string();
      if (name == "QUORBIT_WHISPER_MODEL") return model.string();
      return std::nullopt;
    };
    speech = std::make_shared<core::speech::SpeechState>(options);
    harness_.app->handle().manage(speech);
  }
  const fs::path& home() const { return home_; }

  // The spoken fixture: espeak-ng saying the words, as a WAV file.
  fs::path spoken(const std::string& words) {
    auto file = home_ / "spoken.wav";
    std::system(("espeak-ng -w " + file.string() + " '" + words + "'").c_str());
    return file;
  }

  // A take as the voice take runs one: the press, the recording of `fixture` played into
  // the microphone, the release.
  dictation::TakeOutcome take(const window_shell::AppHandle& app, bool command_mode, const fs::path& fixture,
                              dictation::Timing* timing = nullptr) {
    auto session = dictation::Session::begin(app, command_mode);
    auto recording = platform->audio->start_audio_recording(std::nullopt);
    if (!recording) return dictation::TakeOutcome::failed(recording.error().display());
    sound->run("paplay --device=mic " + fixture.string());
    std::this_thread::sleep_for(200ms);
    auto held = (*recording)->elapsed();
    dictation::Timing own;
    dictation::TakeInputs in;
    in.owner = "voice-overlay-test";
    in.session = session.get();
    in.audio = core::blocking_pool().submit([r = *recording] { return dictation::finish_audio(r); });
    in.recorded_seconds = held;
    in.timing = timing ? timing : &own;
    return dictation::run_take(app, std::move(in));
  }

  void run(std::function<void(const window_shell::AppHandle&)> steps, std::chrono::seconds timeout = 90s) {
    std::thread worker;
    harness_.run(
        [&](const window_shell::AppHandle& app) {
          platform->session->handle_run_event(app, RunEvent{RunEvent::Kind::ready});
          clipboard_history::start(app, core::settings::Settings{});
          worker = std::thread([this, app, &steps] {
            steps(app);
            platform::post_to_main(app, [this, app](platform::MainThreadToken) {
              platform->session->handle_run_event(app, RunEvent{RunEvent::Kind::exit});
              app.force_exit(0);
            });
          });
        },
        timeout);
    if (worker.joinable()) worker.join();
  }

  // The history's previews, newest first.
  static std::vector<std::string> previews(const window_shell::AppHandle& app) {
    auto page = clipboard_history::clipboard_history_query(app, "", "all", 100);
    if (!page) return {page.error()};
    std::vector<std::string> out;
    for (const auto& e : (*page)["entries"]) out.push_back(e["preview"].get<std::string>());
    return out;
  }

  std::shared_ptr<platform::LinuxPlatform> platform = std::make_shared<platform::LinuxPlatform>();
  std::shared_ptr<clipboard_history::ClipboardHistory> history =
      std::make_shared<clipboard_history::ClipboardHistory>();
  std::shared_ptr<RecordingVoiceTake> voice = std::make_shared<RecordingVoiceTake>();
  std::shared_ptr<core::settings::SettingsState> settings;
  std::shared_ptr<core::activity::ActivityState> activity;
  std::shared_ptr<core::speech::SpeechState> speech;
  std::unique_ptr<test_support::SoundServer> sound;

 private:
  fs::path home_;
  AccessibilityBus& bus_;
  GtkHarness harness_;
};

}  // namespace quorbit::desktop::testing
