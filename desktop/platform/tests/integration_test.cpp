// The Linux platform's integration pieces that need no display: earlier settings,
// the exception log, the autostart entry, the one-instance socket and helper places.
#include <gtest/gtest.h>

#include <plist/plist.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <regex>
#include <stdexcept>
#include <thread>

#include "core/process/install_layout.h"
#include "desktop/platform/linux/audio/audio_inputs.h"
#include "desktop/platform/linux/session/autostart.h"
#include "desktop/platform/linux/session/crash_log.h"
#include "desktop/platform/linux/session/install_paths.h"
#include "desktop/platform/linux/session/legacy_settings.h"
#include "desktop/platform/linux/session/reopen.h"
#include "desktop/platform/platform.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using core::json::Value;

// Gives each test a folder of its own, removed afterwards even when an ASSERT ends the test early.
struct Folder : ::testing::Test {
  // The process id keeps parallel runs apart and the test name keeps tests of one run apart. The
  // name can be read in an initialiser because the fixture is constructed while its test is
  // already the current one.
  fs::path dir = fs::temp_directory_path() / ("quorbit-integration-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  void SetUp() override { fs::create_directories(dir); }
  void TearDown() override { fs::remove_all(dir); }
  // Takes a path relative to the test's folder, makes the folders above it and replaces a file
  // that is already there. Returns the full path.
  fs::path write(const fs::path& relative, const std::string& bytes) {
    auto path = dir / relative;
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
  // A file that cannot be opened reads as an empty string, so a test that cares about existence
  // has to check it separately.
  static std::string read(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
};

// ---- earlier settings ---------------------------------------------------------------

const char* legacy_xml = R"(<?xml version="1.0" encoding="UTF-8"?>
<!DOCTYPE plist PUBLIC "-//Apple//DTD PLIST 1.0//EN" "http://www.apple.com/DTDs/PropertyList-1.0.dtd">
<plist version="1.0"><dict>
  <key>VisionModel</key><string>local/gemma</string>
  <key>VisionReasoningEffort</key><integer>3</integer>
  <key>UseLocalGrounding</key><integer>0</integer>
  <key>ShowQuickPreviewAfterCapture</key><true/>
  <key>HideWindowsDuringCapture</key><string>yes</string>
  <key>UseOnDeviceTranscription</key><real>0.5</real>
  <key>SettingsSchemaVersion</key><real>2.9</real>
  <key>CaptureRegionHotKey</key><data>AAH/EIA=</data>
  <key>CaptureFullScreenHotKey</key><string>not data</string>
  <key>ModelRate.</key><dict><key>input</key><real>1.5</real><key>output</key><integer>4</integer></dict>
  <key>ModelRate.gpt</key><dict><key>input</key><real>1</real><key>cachedInput</key><string>x</string><key>output</key><real>2</real></dict>
  <key>ModelRate.inf</key><dict><key>input</key><real>1</real><key>output</key><real>+infinity</real></dict>
  <key>ModelRate.noout</key><dict><key>input</key><real>1</real></dict>
  <key>ModelRateX</key><dict><key>input</key><real>1</real><key>output</key><real>2</real></dict>
  <key>Unrelated</key><string>dropped</string>
</dict></plist>)";

TEST(LegacySettings, CarriesOverTheKnownKeysByTheirStoredTypes) {
  auto out = convert_legacy_plist(legacy_xml);
  // Numbers are accepted as switches (0 is false, 0.5 is true) and a real is cut to an integer
  // (2.9 gives 2), but the integer VisionReasoningEffort and the string "yes" for a switch are
  // dropped. A rate without a finite output is dropped whole, while a cachedInput of the wrong
  // type costs only itself. "ModelRate." with nothing after the dot counts as a rate; "ModelRateX"
  // does not.
  std::map<std::string, Value> expected{
      {"VisionModel", "local/gemma"},
      {"UseLocalGrounding", false},
      {"ShowQuickPreviewAfterCapture", true},
      {"UseOnDeviceTranscription", true},
      {"SettingsSchemaVersion", 2},
      {"CaptureRegionHotKey", Value::array({0, 1, 255, 16, 128})},
      {"ModelRate.", Value{{"input", 1.5}, {"output", 4.0}}},
      {"ModelRate.gpt", Value{{"input", 1.0}, {"output", 2.0}}},
  };
  EXPECT_EQ(out, expected);
}

TEST(LegacySettings, ReadsBinaryListsAndGivesNothingForDamage) {
  plist_t root = plist_new_dict();
  plist_dict_set_item(root, "VisionModel", plist_new_string("m"));
  // The library call takes an unsigned number, so -3 goes in as 2^64 - 3. The conversion has to
  // read it back as signed.
  plist_dict_set_item(root, "SettingsSchemaVersion", plist_new_uint(static_cast<std::uint64_t>(-3)));
  char* bytes = nullptr;
  std::uint32_t length = 0;
  plist_to_bin(root, &bytes, &length);
  // The length is passed because a binary list can contain zero bytes. The string is a copy, so
  // the library's buffer can be freed right after.
  std::string binary(bytes, length);
  free(bytes);
  plist_free(root);
  EXPECT_EQ(convert_legacy_plist(binary),
            (std::map<std::string, Value>{{"VisionModel", "m"}, {"SettingsSchemaVersion", -3}}));

  // In turn: empty input, text that is no list, a binary list cut in half, a well-formed list
  // whose root is an array instead of a dictionary, and XML cut off after 300 bytes. None may
  // throw or give a partial result.
  for (std::string damaged :
       {std::string(), std::string("garbage"), binary.substr(0, binary.size() / 2),
        std::string("<plist><array><string>x</string></array></plist>"), std::string(legacy_xml).substr(0, 300)})
    EXPECT_TRUE(convert_legacy_plist(damaged).empty()) << damaged;
}

TEST_F(Folder, LegacySettingsReadOnlyTheFirstDomainThatExists) {
  // Only the path is made here. The file does not exist yet, so the first call has to move on to
  // the second path.
  auto first = dir / "quorbit.voice.plist";
  auto second = write("talvenmark.plist", R"(<plist><dict><key>VisionModel</key><string>old</string></dict></plist>)");
  EXPECT_EQ(legacy_settings({first, second}), (std::map<std::string, Value>{{"VisionModel", "old"}}));
  // Existence decides, not content: once the first file is there, its damage gives an empty result
  // and the second file is not consulted.
  write("quorbit.voice.plist", "not a list");
  EXPECT_TRUE(legacy_settings({first, second}).empty());
  EXPECT_TRUE(legacy_settings({dir / "a.plist", dir / "b.plist"}).empty());

  // The variable holds for the whole process, so it is unset again below. The check between is an
  // EXPECT, which goes on after a failure and so cannot skip the unset.
  setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
  // The order matters as much as the names, since the first existing file wins.
  EXPECT_EQ(legacy_settings_files(), (std::vector<fs::path>{first, second}));
  unsetenv("XDG_CONFIG_HOME");
}

// ---- exception log ------------------------------------------------------------------

TEST(CrashLog, RecordHasTimeTypeReasonStackAndAnEmptyLine) {
  auto record = crash_log::record(std::make_exception_ptr(std::out_of_range("index 7")), "frame one\nframe two");
  // The offset from UTC is numeric with a colon, such as +02:00. The whole record has to match, so
  // extra text before the time or after the blank line would fail.
  std::regex form(
      R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d\d:\d\d std::out_of_range: index 7\nframe one\nframe two\n\n)");
  EXPECT_TRUE(std::regex_match(record, form)) << record;
  // Neither reason nor stack: the name and ": " alone, then the empty stack and line.
  auto bare = crash_log::record(std::make_exception_ptr(42), "");
  // Only the end is compared, because the record opens with the current time.
  EXPECT_TRUE(bare.ends_with(" int: \n\n\n")) << bare;
}

TEST_F(Folder, AnExceptionEscapingAThreadLeavesOnePrivateRecord) {
  auto log = dir / "state" / "quorbit" / "exceptions.log";
  // The block runs in a child process, so neither the installed handler nor the abort touches the
  // test program. The exception leaves the thread's function, which calls std::terminate and ends
  // in SIGABRT; join never returns. The log stays on disk for the parent to read.
  EXPECT_EXIT(
      {
        crash_log::install(log);
        crash_log::install(dir / "elsewhere.log");  // the first path stays
        std::thread([] { throw std::runtime_error("disk on fire"); }).join();
      },
      ::testing::KilledBySignal(SIGABRT), "");
  auto text = read(log);
  EXPECT_NE(text.find(" std::runtime_error: disk on fire\n"), std::string::npos) << text;
  EXPECT_TRUE(text.ends_with("\n\n"));
  // The first blank line has to be the one that closes the text. A second record, or a blank line
  // inside the stack, would put one earlier.
  EXPECT_EQ(text.find("\n\n"), text.size() - 2) << "one record";
  EXPECT_FALSE(fs::exists(dir / "elsewhere.log"));
  struct stat info {};
  ASSERT_EQ(::stat(log.c_str(), &info), 0);
  // The mask removes the file type bits and leaves the permissions: read and write for the owner,
  // nothing for others.
  EXPECT_EQ(info.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(log.parent_path().c_str(), &info), 0);
  // Neither folder above the log existed before, so the log code has to create them, and this one
  // with access for its owner alone.
  EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// ---- launch at login ----------------------------------------------------------------

TEST(Autostart, QuotesExecArgumentsByTheDesktopEntryRules) {
  struct Case {
    std::string argument, quoted;
  };
  // A plain path stays bare. A space or an apostrophe calls for quotes, and inside quotes the
  // double quote, dollar sign, backtick and backslash each take a backslash. A percent sign is
  // doubled instead and needs no quotes, so /100%/q becomes /100%%/q.
  const std::vector<Case> cases = {
      {"/usr/bin/quorbit-desktop", "/usr/bin/quorbit-desktop"},
      {"/opt/My Apps/quorbit", R"("/opt/My Apps/quorbit")"},
      {R"(/a "b"/c)", R"("/a \"b\"/c")"},
      {"/a/$(rm -rf ~)/`x`", R"("/a/\$(rm -rf ~)/\`x\`")"},
      {"/100%/q", "/100%%/q"},
      {R"(/back\slash)", R"("/back\\slash")"},
      {"/it's", R"("/it's")"},
  };
  for (const auto& c : cases) EXPECT_EQ(autostart::quote_exec_argument(c.argument), c.quoted) << c.argument;
  // The file's own escapes go on top: a backslash in a quoted argument is four.
  EXPECT_NE(autostart::entry_text(R"(/back\slash)").find(R"(Exec="/back\\\\slash")"), std::string::npos);
}

TEST_F(Folder, AutostartEntryIsWrittenOnceAndRemoved) {
  auto entry = dir / "autostart" / "quorbit.desktop";
  // A missing file counts as off and is not an error.
  EXPECT_FALSE(autostart::enabled(entry));
  ASSERT_TRUE(autostart::set_enabled(entry, "/opt/q p/quorbit", true));
  EXPECT_TRUE(autostart::enabled(entry));
  auto first = read(entry);
  EXPECT_NE(first.find("Exec=\"/opt/q p/quorbit\"\n"), std::string::npos);
  // Enabled already: not written again.
  ASSERT_TRUE(autostart::set_enabled(entry, "/elsewhere/quorbit", true));
  // The second call named another program, yet the text is the same: while the entry is enabled, a
  // changed program path is not taken up.
  EXPECT_EQ(read(entry), first);
  // Switched off by the session: enabling writes it again.
  write("autostart/quorbit.desktop", first + "Hidden=true\n");
  // The file and its Exec line are still there, so enabled has to read the content and not just
  // test for existence.
  EXPECT_FALSE(autostart::enabled(entry));
  ASSERT_TRUE(autostart::set_enabled(entry, "/opt/q p/quorbit", true));
  EXPECT_TRUE(autostart::enabled(entry));
  ASSERT_TRUE(autostart::set_enabled(entry, "/opt/q p/quorbit", false));
  EXPECT_FALSE(fs::exists(entry));
  EXPECT_TRUE(autostart::set_enabled(entry, "/opt/q p/quorbit", false)) << "off when off";

  // A folder that cannot be made is the error's sentence.
  write("blocked", "a file");
  // A regular file stands where a folder is needed. That fails for every user, including root,
  // which a folder without write permission would not.
  auto refused = autostart::set_enabled(dir / "blocked" / "autostart" / "quorbit.desktop", "/q", true);
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().display().starts_with("Could not create ")) << refused.error().display();
}

// ---- one running instance -----------------------------------------------------------

TEST(Reopen, MessagesRoundTripAndRefuseOtherShapes) {
  // The last argument contains a space, so arguments have to travel as separate items and not as
  // one joined line.
  reopen::Message message{"/home/u", {"quorbit-desktop", "--preview", "a b.png"}};
  EXPECT_EQ(reopen::decode(reopen::encode(message)), message);
  // Refused in turn: empty text, an array at the root, a cwd that is a number, an argument that is
  // a number, and a message without arguments.
  for (auto bad : {"", "[]", R"({"cwd":1,"arguments":[]})", R"({"cwd":"/","arguments":[1]})", R"({"cwd":"/"})"})
    EXPECT_FALSE(reopen::decode(bad)) << bad;
}

TEST_F(Folder, SecondStartHandsItsArgumentsToTheFirst) {
  // socket_path puts the socket directly in this folder, so the test stays clear of the user's
  // real runtime folder.
  setenv("XDG_RUNTIME_DIR", dir.c_str(), 1);
  auto socket = reopen::socket_path("/home/u/.local/share/quorbit");
  unsetenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(socket.parent_path(), dir);
  EXPECT_NE(socket, reopen::socket_path("/home/v/.local/share/quorbit"));

  // The result has two levels: the outer one says whether the call worked, the inner pointer
  // whether this start became the first. A non-null pointer is the listener and has to be started
  // before it passes on messages.
  auto first = reopen::claim_or_hand_over(socket, {"/", {"q"}});
  ASSERT_TRUE(first && *first);
  // A promise can be set only once, so the test relies on exactly one message reaching the
  // handler. The oversized one sent later must not arrive here.
  std::promise<reopen::Message> received;
  (*first)->start([&](reopen::Message m) { received.set_value(std::move(m)); });
  struct stat info {};
  ASSERT_EQ(::stat(socket.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  reopen::Message second{"/work", {"q", "--preview", "shot.png"}};
  auto handed = reopen::claim_or_hand_over(socket, second);
  ASSERT_TRUE(handed);
  // Success with a null pointer means that a running instance took the message, so this start has
  // nothing to listen for.
  EXPECT_EQ(*handed, nullptr);
  // Waits until the handler has run, so the check does not depend on which thread delivers the
  // message or when.
  EXPECT_EQ(received.get_future().get(), second);

  // An oversized message is dropped unanswered and the listener carries on.
  int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strcpy(address.sun_path, socket.c_str());
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  // Ten bytes over the limit, so the length alone is reason enough to refuse it.
  std::string huge(reopen::max_message_bytes + 10, 'x');
  (void)::send(fd, huge.data(), huge.size(), MSG_NOSIGNAL);
  ::shutdown(fd, SHUT_WR);
  char answer[8];
  // Both outcomes mean no answer: 0 when the listener closes the connection, -1 when the close
  // resets it because sent bytes were left unread.
  EXPECT_LE(::read(fd, answer, sizeof answer), 0);
  ::close(fd);

  (*first)->stop();
  // Stopping also removes the socket's file, so no dead socket is left at the path.
  EXPECT_FALSE(fs::exists(socket));
  // Once the first has gone, the next start claims the folder.
  auto next = reopen::claim_or_hand_over(socket, {"/", {"q"}});
  ASSERT_TRUE(next && *next);
}

// ---- helper places ------------------------------------------------------------------

TEST(InstallPaths, FiveCandidatesEachTheInstallationsOwnFirst) {
  auto speech = speech_executables("/opt/quorbit/bin", "/home/u");
  // The first place is derived from the program's folder: /opt/quorbit/bin goes up to /opt/quorbit
  // and down to libexec/quorbit. Then come the program's own folder, the user's, and the system's
  // two. The comparison fixes this order as well as the names.
  EXPECT_EQ(speech, (std::vector<std::string>{"/opt/quorbit/libexec/quorbit/whisper-cli",
                                              "/opt/quorbit/bin/whisper-cli", "/home/u/.local/bin/whisper-cli",
                                              "/usr/local/bin/whisper-cli", "/usr/bin/whisper-cli"}));
  auto models = model_paths("/opt/quorbit/bin", "/home/u");
  // The servers come in two lists, so the five places are counted across both. This is an ASSERT
  // because front() on an empty list below would be undefined.
  ASSERT_EQ(models.bundle_servers.size() + models.system_servers.size(), 5u);
  EXPECT_EQ(models.bundle_servers.front(), "/opt/quorbit/libexec/quorbit/llama-server");
  // Outside an installation the first candidate points at nothing real.
  EXPECT_EQ(speech_executables("/src/build/desktop", "/h").front(), "/src/build/libexec/quorbit/whisper-cli");
}

TEST_F(Folder, VideoHelperMustExistAndComesFromTheInstallation) {
  // The program's own path need not exist; only its place is used to find the helper.
  auto missing = video_helper_command(dir / "bin" / "quorbit-desktop");
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error().display(), "The video capture helper is missing. Reinstall Quorbit to record video.");
  // From bin/quorbit-desktop the lookup goes up to the test's folder, which acts as the prefix,
  // and down to libexec/quorbit.
  auto helper = write("libexec/quorbit/quorbit-video-capture", "#!/bin/sh\n");
  write("bin/quorbit-video-capture", "#!/bin/sh\n");  // beside the program: not the installation's
  auto found = video_helper_command(dir / "bin" / "quorbit-desktop");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->program, helper.string());
  EXPECT_TRUE(found->args.empty());
}

TEST(InstallPaths, OnlyAProgramInTheBuildTreeIsInIt) {
  // This program may not have been built. The answer has to come from the path alone.
  EXPECT_TRUE(core::process::in_build_tree(fs::path(QUORBIT_BINARY_DIR) / "desktop" / "quorbit-desktop"));
  EXPECT_FALSE(core::process::in_build_tree("/usr/bin/quorbit-desktop"));
  // A sibling of the build folder shares its parent but is not inside it.
  EXPECT_FALSE(core::process::in_build_tree(fs::path(QUORBIT_BINARY_DIR).parent_path() / "elsewhere"));
  // Takes the folder of the program, not the program itself. Its parent is the prefix when the
  // folder is named bin; a folder such as desktop gives none.
  EXPECT_EQ(core::process::install_prefix("/usr/bin"), fs::path("/usr"));
  EXPECT_EQ(core::process::install_prefix("/src/build/desktop"), std::nullopt);
}

TEST(TerminateChild, SignalsARunningChildAndLeavesAnEndedOneAlone) {
  // The child has no handler for SIGTERM, so the signal ends it whether it arrives before or
  // during pause. The parent therefore need not wait for the child to get that far.
  pid_t running = fork();
  if (running == 0) {
    pause();
    _exit(0);
  }
  ASSERT_TRUE(terminate_child(running));
  int status = 0;
  ASSERT_EQ(waitpid(running, &status, 0), running);
  // Ending by signal is told apart from the child's own _exit(0), which would also let waitpid
  // succeed.
  EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);

  pid_t ended = fork();
  // _exit skips the exit handlers and buffered output that the child inherited from the test
  // program.
  if (ended == 0) _exit(3);
  siginfo_t info{};
  // WNOWAIT waits for the end but leaves the child unreaped. Its id stays reserved and its status
  // remains to be collected, which is the state terminate_child has to recognise.
  ASSERT_EQ(waitid(P_PID, ended, &info, WEXITED | WNOWAIT), 0);
  EXPECT_TRUE(terminate_child(ended)) << "already ended: success, no signal";
  ASSERT_EQ(waitpid(ended, &status, 0), ended) << "the status is still there for its owner";
  EXPECT_EQ(WEXITSTATUS(status), 3);
  // The waitpid above reaped the child, so its id may now belong to another process. It has to be
  // refused, not signalled.
  EXPECT_FALSE(terminate_child(ended)) << "no longer our child";
}

// ---- the saved microphone -----------------------------------------------------------

TEST(MatchingInput, MatchesTrimmedIdsWithoutCaseAndNeverAMonitor) {
  // The last field marks a monitor. That entry comes first, so a match that ignored the flag would
  // show up in the third case.
  std::vector<AudioSource> sources{{"alsa_output.pci.monitor", "Monitor of Speakers", true},
                                   {"alsa_input.usb-Blue_Yeti", "Yeti", false},
                                   {"alsa_input.pci-analog", "Built-in", false}};
  struct Case {
    std::optional<std::string_view> saved;
    std::optional<std::string> expected;
  };
  // A match returns the id as the source spells it, not as it was saved: spaces, a tab and
  // capitals in the saved text still give alsa_input.usb-Blue_Yeti. Blank text matches nothing,
  // the same as no saved value, and an absent device is not replaced by another input.
  const std::vector<Case> cases = {
      {"alsa_input.usb-Blue_Yeti", "alsa_input.usb-Blue_Yeti"},
      {"  ALSA_INPUT.USB-blue_yeti\t", "alsa_input.usb-Blue_Yeti"},
      {"alsa_output.pci.monitor", std::nullopt},  // an output's monitor is no microphone
      {"", std::nullopt},
      {"   ", std::nullopt},
      {std::nullopt, std::nullopt},
      {"alsa_input.gone", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(matching_input(c.saved, sources), c.expected) << c.saved.value_or("none");
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
