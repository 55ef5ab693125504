// The program's own windows on the accessibility bus, as a screen reader meets them: the
// program runs with its voice chord (whose key grab has the focus followed over the
// accessibility bus from launch on) and is left alone; a client that then asks the
// program's accessible root for its name and its children, over the accessibility bus as
// any AT-SPI client does, is answered.
#include "desktop/app/tests/x11/journey.h"

#include <gio/gio.h>

#include <string>

namespace quorbit::desktop::app {
namespace {

using namespace testing;

struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
using Bus = std::unique_ptr<GDBusConnection, Unref>;

// What a screen reader waits for one answer of an application before it gives it up.
constexpr int kAnswerMs = 5000;

Bus open_bus(const std::string& address) {
  return Bus(g_dbus_connection_new_for_address_sync(
      address.c_str(),
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, nullptr));
}

// One call; its answer, or the error's sentence.
std::expected<GVariant*, std::string> call(GDBusConnection* bus, const std::string& name, const char* path,
                                           const char* interface, const char* method, GVariant* arguments,
                                           const char* answer) {
  GError* error = nullptr;
  GVariant* reply =
      g_dbus_connection_call_sync(bus, name.c_str(), path, interface, method, arguments, G_VARIANT_TYPE(answer),
                                  G_DBUS_CALL_FLAGS_NONE, kAnswerMs, nullptr, &error);
  if (reply) return reply;
  std::string sentence = error ? error->message : "no answer";
  g_clear_error(&error);
  return std::unexpected(sentence);
}

// The accessibility bus of the session, as AT-SPI clients find it.
Bus accessibility_bus(const std::string& session_address) {
  Bus session = open_bus(session_address);
  if (!session) return nullptr;
  auto found = call(session.get(), "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr, "(s)");
  if (!found) return nullptr;
  const gchar* address = nullptr;
  g_variant_get(*found, "(&s)", &address);
  Bus a11y = open_bus(address);
  g_variant_unref(*found);
  return a11y;
}

// The unique name of the process's connection to the bus (the bus daemon answers it),
// empty when it has none.
std::string connection_of(GDBusConnection* bus, pid_t pid) {
  auto names =
      call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr, "(as)");
  if (!names) return {};
  std::string found;
  GVariantIter* iter = nullptr;
  const gchar* name = nullptr;
  g_variant_get(*names, "(as)", &iter);
  while (found.empty() && g_variant_iter_next(iter, "&s", &name)) {
    if (name[0] != ':') continue;
    auto owner = call(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus",
                      "GetConnectionUnixProcessID", g_variant_new("(s)", name), "(u)");
    if (!owner) continue;
    guint32 owner_pid = 0;
    g_variant_get(*owner, "(u)", &owner_pid);
    g_variant_unref(*owner);
    if (pid_t(owner_pid) == pid) found = name;
  }
  g_variant_iter_free(iter);
  g_variant_unref(*names);
  return found;
}

TEST(AccessibilityJourney, OurWindowsAnswerAScreenReaderWhileTheProgramIsIdle) {
  test_support::XServer x({.window_manager = true});
  TrayProgram quorbit("quorbit-accessibility-journey", R"({"onboardingVersion": 1})");
  ASSERT_TRUE(quorbit.start(x)) << quorbit.home.log();
  Bus a11y = accessibility_bus(quorbit.bus.address());
  ASSERT_TRUE(a11y);
  std::string program;
  ASSERT_TRUE(test_support::wait_until(
      [&] { return !(program = connection_of(a11y.get(), quorbit.program->pid())).empty(); }, 30s))
      << "the program has no connection to the accessibility bus";

  const char* root = "/org/a11y/atspi/accessible/root";
  auto name = call(a11y.get(), program, root, "org.freedesktop.DBus.Properties", "Get",
                   g_variant_new("(ss)", "org.a11y.atspi.Accessible", "Name"), "(v)");
  ASSERT_TRUE(name) << name.error();
  GVariant* value = nullptr;
  g_variant_get(*name, "(v)", &value);
  EXPECT_STREQ(g_variant_get_string(value, nullptr), "quorbit-desktop");
  g_variant_unref(value);
  g_variant_unref(*name);
  auto children = call(a11y.get(), program, root, "org.a11y.atspi.Accessible", "GetChildren", nullptr, "(a(so))");
  ASSERT_TRUE(children) << children.error();
  g_variant_unref(*children);

  ASSERT_TRUE(quorbit.panel->click("Quit Quorbit"));
  expect_ended_cleanly(quorbit);
}

}  // namespace
}  // namespace quorbit::desktop::app
