// The Linux platform against real peers: an X server for idle time, a private system
// bus with a test logind for the lock state, a private session bus with a test file
// manager for revealing files, and GIO launching the autostart entry.
#include <gio/gdesktopappinfo.h>
#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/app/linux_platform.h"
#include "desktop/platform/linux/audio/audio_inputs.h"
#include "desktop/platform/linux/opener/opener.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/session/autostart.h"
#include "desktop/platform/linux/session/presence.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::PrivateBus;
using test_support::TestService;
using test_support::wait_until;
using test_support::XSession;

struct Folder : ::testing::Test {
  // Process id and test name together give each test its own folder, so files left by one can't
  // satisfy the checks of another.
  fs::path dir = fs::temp_directory_path() / ("quorbit-session-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override {
    std::error_code ec;
    // The error code overload keeps a failed removal from throwing out of TearDown and failing a
    // test whose checks have passed.
    fs::remove_all(dir, ec);
  }
  static std::string read(const fs::path& path) {
    // A file that doesn't exist reads as an empty string, so a comparison with expected text fails
    // without an exception.
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  // An executable script at path.
  static void script(const fs::path& path, const std::string& body) {
    fs::create_directories(path.parent_path());
    // The stream is a temporary and closes at the end of this statement. Linux refuses to execute
    // a file that is still open for writing, so the script must be closed before anyone runs it.
    std::ofstream(path) << "#!/bin/sh\n" << body;
    fs::permissions(path, fs::perms::owner_all);
  }
};

// ---- presence -----------------------------------------------------------------------

TEST(Presence, IdleTimeStartsAgainAfterAKeyPress) {
  XSession x;
  ASSERT_FALSE(x.name().empty());
  PresenceSampler sampler(x.name());
  std::optional<double> before;
  // The last reading stays in `before`, so the checks after the wait look at the value that ended
  // it, or at the last one seen if the time ran out.
  EXPECT_TRUE(wait_until([&] { return (before = sampler.idle_seconds()) && *before >= 0.5; }));
  ASSERT_TRUE(before);
  EXPECT_GE(*before, 0.5);
  std::string command = "DISPLAY=" + x.name() + " xdotool key shift";
  // std::system returns after xdotool has exited, so the key press has been sent before the next
  // idle reading is taken.
  ASSERT_EQ(std::system(command.c_str()), 0);
  auto after = sampler.idle_seconds();
  ASSERT_TRUE(after);
  // The limit lies below the 0.5 seconds already reached: a counter that had simply gone on could
  // not pass, only one that started again.
  EXPECT_LT(*after, 0.4);
}

TEST(SyntheticInput, AvailableWhereTheServerHasXTest) {
  XSession x;
  ASSERT_FALSE(x.name().empty());
  EXPECT_TRUE(xtest_available(x.name()));
  EXPECT_FALSE(xtest_available(":nonexistent"));
}

const char* logind_xml = R"(<node>
  <interface name="org.freedesktop.login1.Manager">
    <method name="GetSession"><arg type="s" direction="in"/><arg type="o" direction="out"/></method>
    <method name="GetSessionByPID"><arg type="u" direction="in"/><arg type="o" direction="out"/></method>
  </interface>
  <interface name="org.freedesktop.login1.Session">
    <property name="LockedHint" type="b" access="read"/>
    <property name="Active" type="b" access="read"/>
  </interface>
</node>)";

// A logind whose one session has the given state; no session at all when has_session
// is false.
struct TestLogind {
  // These flags are declared before `service`, so they are initialised before its handlers can
  // read them. The handlers capture `this`, so the object must stay where it was built.
  bool locked = false;
  bool active = true;
  bool has_session = true;
  TestService service;
  explicit TestLogind(const std::string& address, bool locked_hint, bool is_active, bool session = true)
      : locked(locked_hint),
        active(is_active),
        has_session(session),
        service(
            address, "org.freedesktop.login1", logind_xml,
            {"/org/freedesktop/login1", "/org/freedesktop/login1/session/_31"},
            [this](const std::string&, const std::string&, const std::string&, GVariant*) -> GVariant* {
              // The method name is not looked at: GetSession and GetSessionByPID get the same
              // answer, so either way of finding the session leads to the one object, or to none.
              if (!has_session) return nullptr;
              return g_variant_new("(o)", "/org/freedesktop/login1/session/_31");
            },
            [this](const std::string&, const std::string& property) -> GVariant* {
              if (property == "LockedHint") return g_variant_new_boolean(locked);
              if (property == "Active") return g_variant_new_boolean(active);
              return nullptr;
            }) {}
};

struct SystemBus : ::testing::Test {
  PrivateBus bus;
  void SetUp() override {
    ASSERT_TRUE(bus.ok());
    // The address must be set before a sampler is built, so that its logind lookup goes to the
    // private bus and not to the machine's own.
    setenv("DBUS_SYSTEM_BUS_ADDRESS", bus.address().c_str(), 1);
    // A session id inherited from the login that runs the tests would name a session this logind
    // knows nothing of.
    unsetenv("XDG_SESSION_ID");
  }
  void TearDown() override { unsetenv("DBUS_SYSTEM_BUS_ADDRESS"); }
};

TEST_F(SystemBus, LockedOrInactiveSessionsAreNotPresent) {
  XSession x;
  ASSERT_FALSE(x.name().empty());
  struct Case {
    bool locked, active, session;
    bool present;
  };
  // Being locked or being inactive is each enough to count as away. The last case has the locked
  // flag set but no session to carry it, so the user counts as present.
  for (auto c : {Case{true, true, true, false}, Case{false, false, true, false}, Case{false, true, true, true},
                 Case{true, true, false, true}}) {
    // Both objects live for one round only. The service gives up its bus name at the end of the
    // round, and the next case can claim it with other flags.
    TestLogind logind(bus.address(), c.locked, c.active, c.session);
    PresenceSampler sampler(x.name());
    auto sample = sampler.sample();
    EXPECT_EQ(is_present(sample), c.present) << c.locked << c.active << c.session;
    EXPECT_GE(sample.idle_seconds, 0.0);
  }
}

TEST_F(SystemBus, WithoutLogindTheScreenCountsAsUnlockedOnTheConsole) {
  PresenceSampler sampler(":nonexistent");
  auto state = sampler.session();
  // Neither flag is set in the raw session state, yet sample() below reports on_console as true:
  // the default for a missing answer is applied there, not in session().
  EXPECT_FALSE(state.locked);
  EXPECT_FALSE(state.active);
  auto sample = sampler.sample();
  EXPECT_FALSE(sample.screen_locked);
  EXPECT_TRUE(sample.on_console);
  EXPECT_TRUE(is_present(sample));
}

// ---- sound inputs ---------------------------------------------------------------------

TEST_F(Folder, SourcesOfAPrivateSoundServerAndTheSavedMicrophone) {
  auto socket = dir / "pulse" / "native";
  fs::create_directories(socket.parent_path());
  // Pointing the runtime and home folders into the test folder keeps this server's files apart
  // from those of a sound server the user may be running.
  std::string runtime = "XDG_RUNTIME_DIR=" + dir.string() + " HOME=" + dir.string();
  // The server stays in the foreground of a shell background job, so `$!` is its own process id;
  // as a daemon it would fork and the id would be stale. Its output is discarded because the pipe
  // must carry only that number.
  std::string command =
      runtime + " pulseaudio -n --daemonize=no --exit-idle-time=-1 --disable-shm -L module-null-sink" +
      " -L 'module-null-source source_name=desk_mic' -L 'module-native-protocol-unix socket=" + socket.string() +
      "' >/dev/null 2>&1 & echo $!";
  FILE* started = popen(command.c_str(), "r");
  ASSERT_NE(started, nullptr);
  int pid = 0;
  ASSERT_EQ(fscanf(started, "%d", &pid), 1);
  pclose(started);
  setenv("PULSE_SERVER", ("unix:" + socket.string()).c_str(), 1);
  std::vector<AudioSource> sources;
  // A loaded machine may take a while to start the server.
  wait_until(
      [&] {
        sources = pulse_sources();
        // Two sources are expected: the null sink's monitor and desk_mic.
        return sources.size() >= 2;
      },
      30s);
  // Setup reads the microphone as granted while the server answers with an input.
  LinuxPlatform platform;
  EXPECT_EQ(platform.audio->microphone_permission(), MicrophonePermission::granted);
  unsetenv("PULSE_SERVER");
  kill(pid, SIGTERM);
  // It is not our child (the shell started it): wait until it has gone and removed its
  // socket before the folder goes.
  wait_until([&] { return kill(pid, 0) != 0; });
  // This assertion comes after the server has been stopped, because a failing ASSERT returns at
  // once and would leave the process running.
  ASSERT_GE(sources.size(), 2u);
  bool monitor = false;
  for (const auto& s : sources) monitor = monitor || s.monitor;
  EXPECT_TRUE(monitor) << "the null sink's monitor is listed, marked";
  // The saved name matches despite its outer spaces and capitals, and the result is the server's
  // own spelling.
  EXPECT_EQ(matching_input(" DESK_MIC ", sources), "desk_mic");
  for (const auto& s : sources) {
    if (s.monitor) {
      // Even its exact name doesn't select a monitor: it carries what a sink plays, not a
      // microphone.
      EXPECT_EQ(matching_input(s.name, sources), std::nullopt);
    }
  }
}

TEST(SoundInputs, NoServerGivesNoSources) {
  // The variable names a socket that doesn't exist, so a sound server running on the machine can't
  // answer instead.
  setenv("PULSE_SERVER", "unix:/nonexistent/native", 1);
  EXPECT_TRUE(pulse_sources().empty());
  LinuxPlatform platform;
  EXPECT_EQ(platform.audio->microphone_permission(), MicrophonePermission::unavailable);
  unsetenv("PULSE_SERVER");
}

// ---- opening and revealing ------------------------------------------------------------

const char* file_manager_xml = R"(<node>
  <interface name="org.freedesktop.FileManager1">
    <method name="ShowItems"><arg type="as" direction="in"/><arg type="s" direction="in"/></method>
  </interface>
</node>)";

TEST_F(Folder, RevealAsksTheFileManagerElseOpensTheFolder) {
  PrivateBus session;
  ASSERT_TRUE(session.ok());
  setenv("DBUS_SESSION_BUS_ADDRESS", session.address().c_str(), 1);
  auto opener = dir / "opener";
  script(opener, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (dir / "opened").string() + "\"; done\n");
  setenv("QUORBIT_OPENER", opener.c_str(), 1);

  // The name starts with a dash and holds a space, a semicolon and a command substitution: if a
  // shell ever evaluated it, a file called "pwned" would appear.
  auto file = dir / "a b" / "-x; $(touch pwned).png";
  fs::create_directories(file.parent_path());
  std::ofstream(file) << "png";
  bool refuse = false;
  TestService manager(session.address(), "org.freedesktop.FileManager1", file_manager_xml,
                      {"/org/freedesktop/FileManager1"},
                      [&](const std::string&, const std::string&, const std::string&, GVariant*) -> GVariant* {
                        // `refuse` is captured by reference, so setting it later changes the
                        // answer of the service already running.
                        return refuse ? nullptr : g_variant_new("()");
                      });
  ASSERT_TRUE(opener::reveal(file));
  auto calls = manager.calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_NE(calls[0].find("ShowItems (['file://"), std::string::npos) << calls[0];
  EXPECT_NE(calls[0].find("/a%20b/-x%3B%20$(touch%20pwned).png'"), std::string::npos) << calls[0];
  EXPECT_FALSE(fs::exists(dir / "opened"));

  refuse = true;
  ASSERT_TRUE(opener::reveal(file));
  // With the call refused, the opener gets the parent folder, not the file. Reading the result
  // right away works only because reveal() waits for the opener to finish.
  EXPECT_EQ(read(dir / "opened"), (dir / "a b").string() + "\n");

  // An odd name is one argument, never run.
  fs::remove(dir / "opened");
  ASSERT_TRUE(opener::open_path(file));
  EXPECT_EQ(read(dir / "opened"), file.string() + "\n");
  EXPECT_FALSE(fs::exists("pwned"));
  // An argument with a leading dash would reach the opener as an option, so it is refused before
  // anything is started.
  EXPECT_FALSE(opener::open_uri("-rf"));

  script(opener, "exit 3\n");
  auto failed = opener::open_uri("mailto:a@b.c");
  ASSERT_FALSE(failed);
  // The opener's exit status has to appear in the error text, so a launch that starts but then
  // fails is still reported.
  EXPECT_NE(failed.error().display().find("status 3"), std::string::npos);
  unsetenv("QUORBIT_OPENER");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

// ---- launch at login ------------------------------------------------------------------

TEST_F(Folder, TheAutostartEntryRunsTheProgramFromAnOddPath) {
  // No "%" here: GIO looks for the program before it expands "%%", so it refuses such a
  // path whatever the entry says; the quoting of "%" has its own test).
  auto program = dir / "My Apps" / "it's $HOME \"q\"" / "quorbit-desktop";
  // The script leaves its mark beside itself, found through `$0`, so the file appears only if the
  // program was started by its full, unaltered path.
  script(program, "touch \"$(dirname \"$0\")/ran\"\n");
  auto entry = dir / "autostart" / "quorbit.desktop";
  // Nothing here creates the "autostart" folder, so set_enabled has to make it.
  ASSERT_TRUE(autostart::set_enabled(entry, program, true));

  GDesktopAppInfo* info = g_desktop_app_info_new_from_filename(entry.c_str());
  ASSERT_NE(info, nullptr) << read(entry);
  GError* error = nullptr;
  EXPECT_TRUE(g_app_info_launch(G_APP_INFO(info), nullptr, nullptr, &error)) << (error ? error->message : "");
  g_clear_error(&error);
  g_object_unref(info);
  // g_app_info_launch returns once the program is started, not when it has finished, so the mark
  // has to be waited for.
  EXPECT_TRUE(wait_until([&] { return fs::exists(program.parent_path() / "ran"); }));
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
