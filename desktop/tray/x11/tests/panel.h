// The panel side of quorbit-desktop's tray, for tests that run the program on a private
// session bus: a StatusNotifierWatcher that accepts every item, and a panel that reads
// the exported menu over DBusMenu and chooses items the way a panel does (Event
// "clicked").
#pragma once

#include <gio/gio.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {

// The watcher a panel runs; the program registers its item with it.
class Watcher {
 public:
  explicit Watcher(const std::string& bus_address)
      : service_(
            bus_address, "org.kde.StatusNotifierWatcher", xml, {"/StatusNotifierWatcher"},
            [](const std::string&, const std::string&, const std::string&, GVariant*) { return g_variant_new("()"); },
            [](const std::string&, const std::string& property) -> GVariant* {
              if (property == "IsStatusNotifierHostRegistered") return g_variant_new_boolean(TRUE);
              if (property == "ProtocolVersion") return g_variant_new_int32(0);
              if (property == "RegisteredStatusNotifierItems") return g_variant_new_strv(nullptr, 0);
              return nullptr;
            }) {}

  // Whether an item has registered.
  bool item_registered() {
    for (const auto& call : service_.calls())
      if (call.starts_with("RegisterStatusNotifierItem")) return true;
    return false;
  }

 private:
  static constexpr const char* xml = R"(<node><interface name="org.kde.StatusNotifierWatcher">
  <method name="RegisterStatusNotifierItem"><arg type="s" direction="in"/></method>
  <method name="RegisterStatusNotifierHost"><arg type="s" direction="in"/></method>
  <property name="RegisteredStatusNotifierItems" type="as" access="read"/>
  <property name="IsStatusNotifierHostRegistered" type="b" access="read"/>
  <property name="ProtocolVersion" type="i" access="read"/>
</interface></node>)";
  test_support::TestService service_;
};

// One item of the exported menu.
struct MenuItem {
  int id = 0;
  std::string label, type;
  bool enabled = true, visible = true;
};

// The panel's side of DBusMenu, on a connection of its own.
class Panel {
 public:
  static constexpr const char* menu_path = "/org/ayatana/NotificationItem/main/Menu";

  explicit Panel(const std::string& bus_address) {
    bus_ = g_dbus_connection_new_for_address_sync(bus_address.c_str(),
                                                  GDBusConnectionFlags(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                                                       G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
                                                  nullptr, nullptr, nullptr);
  }
  ~Panel() {
    if (bus_) g_object_unref(bus_);
  }
  Panel(const Panel&) = delete;
  Panel& operator=(const Panel&) = delete;

  // Calls a method of the menu's owner; the reply, or nothing with the error's text in
  // `error` when one is given.
  GVariant* call(const std::string& dest, const char* path, const char* interface, const char* method, GVariant* args,
                 std::string* error = nullptr, int timeout_ms = 5000) {
    GError* failure = nullptr;
    GVariant* reply = g_dbus_connection_call_sync(bus_, dest.c_str(), path, interface, method, args, nullptr,
                                                  G_DBUS_CALL_FLAGS_NONE, timeout_ms, nullptr, &failure);
    if (failure && error) *error = failure->message;
    g_clear_error(&failure);
    return reply;
  }
  GVariant* call_menu(const char* method, GVariant* args, std::string* error = nullptr) {
    return call(owner_, menu_path, "com.canonical.dbusmenu", method, args, error);
  }

  // The menu's visible top-level items, or nothing while no one exports it. The exporter
  // is found by asking every connection on the bus for the menu, each for at most a
  // second: some never answer (the accessibility library's session connection in the
  // program reads no messages), and a full wait on each would hold every look by 5 s.
  std::optional<std::vector<MenuItem>> layout() {
    if (owner_.empty()) {
      GVariant* names =
          call("org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "ListNames", nullptr);
      if (!names) return std::nullopt;
      GVariantIter* iter = nullptr;
      const char* name = nullptr;
      g_variant_get(names, "(as)", &iter);
      while (g_variant_iter_next(iter, "&s", &name))
        if (name[0] == ':' && try_layout(name, 1000)) owner_ = name;
      g_variant_iter_free(iter);
      g_variant_unref(names);
      if (owner_.empty()) return std::nullopt;
    }
    return try_layout(owner_);
  }

  // The labels of the items in order, "-" for a separator.
  std::vector<std::string> labels() {
    std::vector<std::string> out;
    for (const auto& item : layout().value_or(std::vector<MenuItem>{}))
      out.push_back(item.type == "separator" ? "-" : item.label);
    return out;
  }

  // The item with this label, or an item with id 0.
  MenuItem find(const std::string& label) {
    for (const auto& item : layout().value_or(std::vector<MenuItem>{}))
      if (item.label == label) return item;
    return {};
  }

  bool click(int id) {
    GVariant* reply = call_menu("Event", g_variant_new("(isvu)", id, "clicked", g_variant_new_int32(0), 0u));
    if (reply) g_variant_unref(reply);
    return reply != nullptr;
  }
  // Chooses the item with this label once the menu shows it and takes the click, within
  // ten seconds: the menu may be mid-change (an item made anew is numbered afresh, and a
  // click on an id read just before is refused), so the label is looked up again.
  bool click(const std::string& label) {
    return test_support::wait_until(
        [&] {
          const int id = find(label).id;
          return id != 0 && click(id);
        },
        std::chrono::seconds(10));
  }

 private:
  std::optional<std::vector<MenuItem>> try_layout(const std::string& name, int timeout_ms = 5000) {
    GVariant* reply = call(name, menu_path, "com.canonical.dbusmenu", "GetLayout",
                           g_variant_new("(iias)", 0, 1, nullptr), nullptr, timeout_ms);
    if (!reply) return std::nullopt;
    std::vector<MenuItem> items;
    GVariant* root = g_variant_get_child_value(reply, 1);
    GVariant* children = g_variant_get_child_value(root, 2);
    for (gsize i = 0; i < g_variant_n_children(children); ++i) {
      GVariant* boxed = g_variant_get_child_value(children, i);
      GVariant* child = g_variant_get_variant(boxed);
      MenuItem item;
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

  GDBusConnection* bus_ = nullptr;
  std::string owner_;  // the unique name that exports the menu
};

}  // namespace quorbit::desktop::testing
