// quorbit-desktop's tray as a panel sees it: the program runs on a private X server and a
// private session bus on which this test is the StatusNotifierWatcher, then reads the
// menu over DBusMenu and chooses items the way a panel does (Event "clicked").
#include <gtest/gtest.h>

#include <gio/gio.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "desktop/platform/linux/tests/harness.h"
#include "desktop/window_shell/gtk/tests/gtk_harness.h"
#include "tests/support/program.h"

namespace quorbit::desktop::tray {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using platform::linux_platform::testing::PrivateBus;
using platform::linux_platform::testing::TestService;

constexpr const char* watcher_xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";

std::string read(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

template <class Condition>
bool wait_for(Condition condition, std::chrono::seconds limit = 30s) {
  auto deadline = std::chrono::steady_clock::now() + limit;
  while (!condition()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(50ms);
  }
  return true;
}

// One item of the exported menu.
struct Item {
  int id = 0;
  std::string label, type;
  bool enabled = true, visible = true;
};

// The panel's side of DBusMenu, on a connection of its own.
struct Panel {
  GDBusConnection* bus = nullptr;
  std::string owner;  // the unique name that exports the menu
  static constexpr const char* menu_path = "/org/ayatana/NotificationItem/main/Menu";

  explicit Panel(const std::string& address) {
    bus = g_dbus_connection_new_for_address_sync(address.c_str(),
                                                 GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                      G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                 nullptr, nullptr, nullptr);
  }
  ~Panel() {
    if (bus) g_object_unref(bus);
  }

  GVariant* call(const std::string& dest, const char* path, const char* interface, const char* method, GVariant* args) {
    return g_dbus_connection_call_sync(bus, dest.c_str(), path, interface, method, args, nullptr,
                                       G_DBUS_CALL_FLAGS_NONE, 5000, nullptr, nullptr);
  }

  // The menu's top-level items, or nothing while no one exports it.
  std::optional<std::vector<Item>> layout() {
    if (owner.empty()) {
      GVariant* names =
          call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
      if (!names) return std::nullopt;
      GVariantIter* iter = nullptr;
      const char* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &name))
        if (name[0] == ':' && try_layout(name)) owner = name;
      g_variant_iter_free(iter);
      g_variant_unref(names);
      if (owner.empty()) return std::nullopt;
    }
    return try_layout(owner);
  }

  std::optional<std::vector<Item>> try_layout(const std::string& name) {
    GVariant* reply =
        call(name, menu_path, "com.canonical.dbusmenu", "GetLayout", g_variant_new("(iias)", 0, 1, nullptr));
    if (!reply) return std::nullopt;
    std::vector<Item> items;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      Item item;
      GVariant* props = nullptr;
      g_variant_get(child, "(i@a{sv}@av)", &item.id, &props, nullptr);
      const char* text = nullptr;
      if (g_variant_lookup(props, "label", "&s", &text)) item.label = text;
      if (g_variant_lookup(props, "type", "&s", &text)) item.type = text;
      gboolean flag = TRUE;
      if (g_variant_lookup(props, "enabled", "b", &flag)) item.enabled = flag;
      flag = TRUE;
      if (g_variant_lookup(props, "visible", "b", &flag)) item.visible = flag;
      g_variant_unref(props);
      g_variant_unref(child);
      g_variant_unref(boxed);
      if (item.visible) items.push_back(item);
    }
    g_variant_unref(children);
    g_variant_unref(root);
    g_variant_unref(reply);
    return items;
  }

  bool click(int id) {
    GVariant* reply = call(owner, menu_path, "com.canonical.dbusmenu", "Event",
                           g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
};

bool mapped(const std::string& display, const std::string& title) {
  return !testing::shell("DISPLAY=" + display + " xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null")
              .empty();
}

TEST(TrayProgram, APanelReadsTheMenuAndItsChoicesReachTheirOwners) {
  testing::XServer x({.window_manager = true});
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  TestService watcher(
      bus.address(), "org.kde.StatusNotifierWatcher", watcher_xml, {"/StatusNotifierWatcher"},
      [](const std::string&, const std::string&, const std::string&, GVariant*) { return g_variant_new("()"); },
      [](const std::string&, const std::string& property) -> GVariant* {
        if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
        if (property == "ProtocolVersion") return g_variant_new_int32(0);
        if (property == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
        return nullptr;
      });

  auto home = fs::temp_directory_path() / ("quorbit-tray-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1})";
  auto errors = home / "errors.log";
  test_support::Program program(
      {.env = {"HOME=" + home.string(), "DISPLAY=" + x.display(), "XDG_RUNTIME_DIR=" + (home / "run").string(),
               "DBUS_SESSION_BUS_ADDRESS=" + bus.address(), "QUORBIT_TRACE_LIFECYCLE=1",
               "PATH=" + std::string(std::getenv("PATH"))},
       .errors = errors});
  ASSERT_TRUE(program.started());

  ASSERT_TRUE(wait_for([&] {
    for (const auto& call : watcher.calls())
      if (call.starts_with("RegisterStatusNotifierItem")) return true;
    return false;
  })) << read(errors);
  Panel panel(bus.address());
  std::optional<std::vector<Item>> items;
  ASSERT_TRUE(wait_for([&] { return (items = panel.layout()).has_value() && !items->empty(); })) << read(errors);

  std::vector<std::string> labels;
  for (const auto& item : *items) labels.push_back(item.type == "separator" ? "-" : item.label);
  std::vector<std::string> expected{"Voice Capture — Hold   Ctrl+Alt+Space",
                                    "Capture Region",
                                    "Capture Window",
                                    "Capture Screen",
                                    "Scrolling Capture…",
                                    "Record Video…",
                                    "Capture Text",
                                    "Pick Color",
                                    "-",
                                    "Open Library",
                                    "Open Editor",
                                    "Clipboard History…   Alt+Super+V",
                                    "Settings",
                                    "-",
                                    "Getting Started…",
                                    "Check for Updates…",
                                    "-",
                                    "Quit Quorbit"};
  EXPECT_EQ(labels, expected);
  auto find = [&](const std::string& label) {
    for (const auto& item : *items)
      if (item.label == label) return item;
    return Item{};
  };
  EXPECT_FALSE(find(expected[0]).enabled);
  EXPECT_TRUE(find("Settings").enabled);

  ASSERT_TRUE(panel.click(find("Settings").id));
  EXPECT_TRUE(wait_for([&] { return mapped(x.display(), "Settings"); })) << read(errors);

  // Record Video… opens the recording setup window.
  ASSERT_TRUE(panel.click(find("Record Video…").id));
  EXPECT_TRUE(wait_for([&] { return mapped(x.display(), "Record Video"); })) << read(errors);

  ASSERT_TRUE(panel.click(find("Quit Quorbit").id));
  EXPECT_TRUE(test_support::Program::exited_cleanly(program.wait(30s))) << read(errors);
  auto log = read(errors);
  std::size_t at = 0;
  for (const char* step :
       {"stop: video", "stop: recording", "stop: microphone test", "stop: planning", "stop: voice capture",
        "stop: ducking", "stop: voice shortcut", "stop: clipboard history", "stop: speech", "stop: model runtime"}) {
    auto found = log.find(step, at);
    EXPECT_NE(found, std::string::npos) << step << "\n" << log;
    if (found != std::string::npos) at = found;
  }
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::desktop::tray
