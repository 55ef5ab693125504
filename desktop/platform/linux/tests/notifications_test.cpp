// Shortcut problems announced through a notification server on a private session bus:
// the notice, its "Open Settings" action opening Settings on its Shortcuts section, and
// the refusal when the server offers no actions. And the keyboard settings the notice and
// the pages open: the desktop's program found on PATH.
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/shortcuts/health.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using platform::HotkeyAction;
using platform::LinuxPlatform;

// A session bus of the test's own.
struct PrivateBus {
  // Declared before the address, so the daemon is already running when the constructor body reads
  // from it, and it ends only after the destructor body has changed the environment.
  test_support::Child daemon{test_support::session_bus_command(), "", true};
  std::string address;
  PrivateBus() {
    EXPECT_TRUE(daemon.read_line(address));
    // The variable is process-wide and read when a session bus is looked up, so a test constructs
    // this before the harness and the platform.
    setenv("DBUS_SESSION_BUS_ADDRESS", address.c_str(), 1);
  }
  // Runs before the daemon member is destroyed, so a later lookup in this process does not get the
  // address of a bus that has gone. The value from before the test is not put back.
  ~PrivateBus() { setenv("DBUS_SESSION_BUS_ADDRESS", "disabled:", 1); }
};

// GDBus checks incoming calls against this description, so the argument types of Notify must stay
// in step with the format string that call() unpacks. Arguments without a direction are inputs.
constexpr const char* kInterface = R"(<node><interface name="org.freedesktop.Notifications">
  <method name="GetCapabilities"><arg type="as" direction="out"/></method>
  <method name="Notify"><arg type="s"/><arg type="u"/><arg type="s"/><arg type="s"/><arg type="s"/>
    <arg type="as"/><arg type="a{sv}"/><arg type="i"/><arg type="u" direction="out"/></method>
</interface></node>)";

// The notification server: answers on a thread and main context of its own, notes each
// notice and, a moment later, presses the action it was told to.
struct NotificationServer {
  std::string address;
  // Decides the GetCapabilities reply: with false the list holds only "body".
  bool actions;
  std::string press;
  std::mutex mutex;
  std::vector<std::string> notices;  // "title|body|id=label,…", under mutex
  // Set on the server's thread and polled by the constructor on the test's thread, hence atomic.
  std::atomic<bool> ready{false};
  // A separate context lets the server answer while the test's thread is blocked or busy with its
  // own loop.
  GMainContext* context = g_main_context_new();
  GMainLoop* loop = g_main_loop_new(context, FALSE);
  // Opened and released by run(), on the server's thread.
  GDBusConnection* bus = nullptr;
  std::thread thread;

  // Waits until run() has asked for the bus name, so that a notice sent right after construction
  // finds an owner for it.
  NotificationServer(std::string bus_address, bool offer_actions, std::string action)
      : address(std::move(bus_address)), actions(offer_actions), press(std::move(action)) {
    thread = std::thread([this] { run(); });
    (void)test_support::wait_until([&] { return ready.load(); });
  }
  // The order matters: run() uses the loop and the context until it returns, so both are released
  // only after the join.
  ~NotificationServer() {
    g_main_loop_quit(loop);
    thread.join();
    g_main_loop_unref(loop);
    g_main_context_unref(context);
  }

  // GDBus takes a plain function pointer, so this is static and gets the server through the user
  // data given at registration. It runs on the server's thread.
  static void call(GDBusConnection*, const gchar*, const gchar*, const gchar*, const gchar* method,
                   GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<NotificationServer*>(data);
    if (g_str_equal(method, "GetCapabilities")) {
      const gchar* with[] = {"body", "actions", nullptr};
      const gchar* without[] = {"body", nullptr};
      g_dbus_method_invocation_return_value(invocation, g_variant_new("(^as)", self->actions ? with : without));
      return;
    }
    const gchar *summary = nullptr, *body = nullptr;
    GVariantIter* actions = nullptr;
    // The "&s" strings are borrowed from the parameters and need no freeing, while the iterator
    // over the actions is ours to free. The null pointers skip values the tests do not look at.
    g_variant_get(parameters, "(&su&s&s&sasa{sv}i)", nullptr, nullptr, nullptr, &summary, &body, &actions, nullptr,
                  nullptr);
    std::string line = std::string(summary) + "|" + body + "|";
    const gchar *id = nullptr, *label = nullptr;
    // Actions arrive as a flat list of alternating ids and labels, so each turn takes two:
    // "settings", "Open Settings" becomes "settings=Open Settings,".
    while (g_variant_iter_next(actions, "&s", &id) && g_variant_iter_next(actions, "&s", &label))
      line += std::string(id) + "=" + label + ",";
    g_variant_iter_free(actions);
    {
      // Recorded before the reply goes out, so a client that has its answer can rely on the notice
      // being in the list.
      std::lock_guard lock(self->mutex);
      self->notices.push_back(line);
    }
    // The 7 is the notice's id; the ActionInvoked signal below carries the same number so that the
    // client can match the two.
    g_dbus_method_invocation_return_value(invocation, g_variant_new("(u)", 7U));
    // The user presses the action a moment after the notice shows.
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 200,
        [](gpointer d) -> gboolean {
          // GLib attaches this timer to the global default context, so the press is emitted by the
          // thread that iterates that one, not by the server's loop. The server must still exist
          // when it fires.
          auto* s = static_cast<NotificationServer*>(d);
          // A null destination broadcasts the signal to whoever subscribed to it.
          g_dbus_connection_emit_signal(s->bus, nullptr, "/org/freedesktop/Notifications",
                                        "org.freedesktop.Notifications", "ActionInvoked",
                                        g_variant_new("(us)", 7U, s->press.c_str()), nullptr);
          return G_SOURCE_REMOVE;
        },
        self, nullptr);
  }

  void run() {
    // Must precede the registration below: GDBus delivers method calls to the context that is the
    // thread's default when the object is registered.
    g_main_context_push_thread_default(context);
    // A connection of its own rather than the process's shared one, so server and client talk over
    // the bus like two programs. The message bus flag makes GDBus say Hello first, which a bus
    // demands before other calls.
    bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
    GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(kInterface, nullptr);
    static const GDBusInterfaceVTable vtable{call, nullptr, nullptr, {}};
    // Registered before the name is requested, so nobody can find the name owned and the object
    // absent.
    g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &vtable, this,
                                      nullptr, nullptr);
    GVariant* owned =
        g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                                    "RequestName", g_variant_new("(su)", "org.freedesktop.Notifications", 4U), nullptr,
                                    G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
    if (owned) g_variant_unref(owned);
    // Set before the loop runs: a call that arrives in between waits in the context until the loop
    // dispatches it.
    ready = true;
    g_main_loop_run(loop);
    g_dbus_node_info_unref(node);
    g_object_unref(bus);
    g_main_context_pop_thread_default(context);
  }
};

TEST(ShortcutNotice, TheNotificationsOpenSettingsActionOpensSettingsOnShortcuts) {
  PrivateBus bus;
  // Declared after the bus, so it is destroyed first and closes its connection while the daemon
  // still runs.
  NotificationServer server(bus.address, true, "settings");
  fs::path dir = fs::temp_directory_path() / ("quorbit-notice-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  GtkHarness h;
  h.page("index.html", "<p>page</p>");
  auto platform = std::make_shared<LinuxPlatform>();
  auto a = h.app->handle();
  a.manage(std::make_shared<platform::Shell>(platform::Shell{platform}));
  a.manage(std::make_shared<shortcuts::ShortcutHealth>());
  auto state = std::shared_ptr<core::settings::SettingsState>(
      core::settings::SettingsState::open(dir / "settings.json").value());
  ASSERT_TRUE(state->complete_onboarding());
  a.manage(state);

  std::thread worker;
  std::optional<std::string> settings_url;
  h.run(
      [&](const window_shell::AppHandle& app) {
        // The worker blocks while it waits for the window, which it could not do on the thread
        // that runs the loop. It copies the handle, since the callback's reference may not outlive
        // the callback; the other captures are locals that last until the join.
        worker = std::thread([&, app] {
          auto region = core::settings::HotKeyBinding::make(15, 0x1800, "R");
          auto problem = shortcuts::Problem::make(app, HotkeyAction::CaptureRegion, region,
                                                  "hotkey CaptureRegion could not be registered: taken");
          shortcuts::report_at_launch(app, {problem}, dir / "shortcut-notice.json");
          EXPECT_TRUE(test_support::wait_until([&] { return app.window("settings").has_value(); }));
          if (auto w = app.window("settings")) settings_url = w->spec.url;
          // Ends h.run() at once instead of leaving it to its thirty-second limit.
          app.force_exit(0);
        });
      },
      std::chrono::seconds(30));
  // After the join settings_url can be read without a lock.
  worker.join();
  {
    std::lock_guard lock(server.mutex);
    // Comparing the whole list also fails on a second notice. The last comma is the one call()
    // puts after each action.
    EXPECT_EQ(server.notices, std::vector<std::string>{
                                  "A Quorbit shortcut is unavailable|Another app may be using it. Choose a different "
                                  "shortcut in Settings.|settings=Open Settings,"});
  }
  ASSERT_TRUE(settings_url);
  EXPECT_NE(settings_url->find("section=shortcuts"), std::string::npos) << *settings_url;
  EXPECT_FALSE(fs::exists(dir / "shortcut-notice.json"));  // notifications work: nothing remembered
  fs::remove_all(dir);
}

TEST(ShortcutNotice, AServerWithoutActionsRefusesTheNotice) {
  PrivateBus bus;
  NotificationServer server(bus.address, false, "settings");
  LinuxPlatform linux;
  GtkHarness h;
  // No loop of the harness is running here; the server can answer because it has its own thread.
  auto shown =
      linux.session->notify(h.app->handle(), {"A Quorbit shortcut is unavailable", "body", {{"settings", "Open"}}});
  ASSERT_FALSE(shown);
  EXPECT_EQ(shown.error().display(), "Notifications is not implemented on this platform yet");
  std::lock_guard lock(server.mutex);
  // The refusal came from the capabilities alone: Notify was never called.
  EXPECT_TRUE(server.notices.empty());
}

// The first desktop's program found on PATH starts, with its fixed arguments and never
// through a shell; without one the platform's sentence; one that cannot start, its reason.
TEST(KeyboardSettings, TheFirstProgramOnThePathStartsAndFailuresAnswerSentences) {
  auto dir = fs::temp_directory_path() / ("quorbit-keyboard-settings-" + std::to_string(::getpid()));
  fs::remove_all(dir);
  fs::create_directories(dir);
  auto program = [&](const std::string& name, const std::string& script) {
    std::ofstream(dir / name) << script;
    // Without the execute permission the file could not be started as a program.
    fs::permissions(dir / name, fs::perms::owner_all);
  };
  auto started = dir / "started";
  auto writes = [&](const std::string& who) {
    // The script works although PATH is about to hold only this folder: the interpreter is named
    // by its full path and echo is built into the shell. "$*" records the arguments beside the
    // name.
    return "#!/bin/sh\necho \"" + who + " $*\" > '" + started.string() + "'\n";
  };
  // Two candidates exist at once, so the recorded name shows which one the search prefers.
  program("systemsettings", writes("systemsettings"));  // KDE's, second in the search order
  program("xfce4-keyboard-settings", writes("xfce"));
  // Copied into a string because setenv may invalidate the pointer getenv returned.
  const std::string saved_path = std::getenv("PATH");
  // Only the test's folder is searched, so settings programs installed on the machine cannot be
  // found or started.
  setenv("PATH", dir.c_str(), 1);

  window_shell::App app{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  auto h = app.handle();
  h.manage(std::make_shared<platform::Shell>(platform::Shell{std::make_shared<LinuxPlatform>()}));
  // Success means the program was started, not that it has finished, so the file it writes is
  // waited for.
  EXPECT_TRUE(shortcuts::open_hotkey_settings(h));
  (void)test_support::wait_until([&] { return fs::exists(started); });
  std::ifstream in(started);
  std::string line;
  std::getline(in, line);
  EXPECT_EQ(line, "systemsettings kcm_keys");

  fs::remove(dir / "systemsettings");
  fs::remove(dir / "xfce4-keyboard-settings");
  auto none = shortcuts::open_hotkey_settings(h);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Keyboard settings is not implemented on this platform yet");

  // The file exists and is executable, so the search accepts it; the start then fails because the
  // interpreter on its first line does not exist.
  program("gnome-control-center", "#!/nonexistent/interpreter\n");  // found, but cannot run
  auto broken = shortcuts::open_hotkey_settings(h);
  ASSERT_FALSE(broken);
  // Only the start of the sentence is compared, as the reason after it varies.
  EXPECT_TRUE(broken.error().starts_with("Could not open the keyboard settings: ")) << broken.error();

  // The environment belongs to the whole process, so later tests would otherwise search a deleted
  // folder.
  setenv("PATH", saved_path.c_str(), 1);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::testing
