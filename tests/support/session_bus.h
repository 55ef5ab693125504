// A message bus of the test's own, and small D-Bus services written with GDBus that
// answer on it as logind, a file manager or a panel's host would. The X server of a test
// is tests/support/x_session.h.
#pragma once

#include <gio/gio.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/private_desktop.h"
#include "tests/support/x_session.h"

extern char** environ;

namespace quorbit::test_support {

// A child whose standard output (or another descriptor) gives one line, then keeps
// running until the test ends.
struct LineChild {
  pid_t pid = -1;
  std::string line;

  // fd_for_line: the descriptor in the child that carries the line (1 = stdout).
  LineChild(std::vector<std::string> argv, int fd_for_line = 1) {
    int fds[2];
    if (pipe(fds) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, fds[1], fd_for_line);
    posix_spawn_file_actions_addclose(&actions, fds[0]);
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    if (posix_spawnp(&pid, args[0], &actions, nullptr, args.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(fds[1]);
    char c;
    while (read(fds[0], &c, 1) == 1 && c != '\n') line += c;
    close(fds[0]);
  }
  ~LineChild() {
    if (pid > 0) {
      kill(pid, SIGTERM);
      waitpid(pid, nullptr, 0);
    }
  }
};

// A private bus; its address goes into the variable the code under test reads.
struct PrivateBus {
  LineChild child{session_bus_command()};
  std::string address() const { return child.line; }
  bool ok() const { return child.pid > 0 && !child.line.empty(); }
};

// A D-Bus service owning one name, exporting objects described by introspection XML,
// answering method calls with the handler. Runs its own loop on a thread.
class TestService {
 public:
  // Returns the reply (a tuple) or nullptr for an error reply.
  using Handler = std::function<GVariant*(const std::string& path, const std::string& interface,
                                          const std::string& method, GVariant* parameters)>;

  // A property's value, or nullptr when it has none.
  using PropertyHandler = std::function<GVariant*(const std::string& path, const std::string& property)>;

  TestService(const std::string& address, const std::string& name, const std::string& xml,
              const std::vector<std::string>& paths, Handler handler, PropertyHandler properties = {})
      : handler_(std::move(handler)), properties_(std::move(properties)) {
    context_ = g_main_context_new();
    loop_ = g_main_loop_new(context_, FALSE);
    g_main_context_push_thread_default(context_);
    GError* error = nullptr;
    bus_ = g_dbus_connection_new_for_address_sync(
        address.c_str(),
        static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                          G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
        nullptr, nullptr, &error);
    if (bus_ == nullptr) {
      ADD_FAILURE() << error->message;
      g_clear_error(&error);
      g_main_context_pop_thread_default(context_);
      return;
    }
    info_ = g_dbus_node_info_new_for_xml(xml.c_str(), &error);
    if (info_ == nullptr) ADD_FAILURE() << error->message;
    static const GDBusInterfaceVTable vtable = {&TestService::on_call, &TestService::on_get, nullptr, {}};
    for (const auto& path : paths)
      for (int i = 0; info_ && info_->interfaces[i] != nullptr; ++i)
        g_dbus_connection_register_object(bus_, path.c_str(), info_->interfaces[i], &vtable, this, nullptr, nullptr);
    GVariant* reply = g_dbus_connection_call_sync(
        bus_, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "RequestName",
        g_variant_new("(su)", name.c_str(), 4u), nullptr, G_DBUS_CALL_FLAGS_NONE, 2000, nullptr, &error);
    if (reply) g_variant_unref(reply);
    g_clear_error(&error);
    g_main_context_pop_thread_default(context_);
    thread_ = std::thread([this] {
      g_main_context_push_thread_default(context_);
      g_main_loop_run(loop_);
      g_main_context_pop_thread_default(context_);
    });
  }
  ~TestService() {
    if (loop_) g_main_loop_quit(loop_);
    if (thread_.joinable()) thread_.join();
    if (bus_) {
      g_dbus_connection_close_sync(bus_, nullptr, nullptr);
      g_object_unref(bus_);
    }
    if (info_) g_dbus_node_info_unref(info_);
    g_main_loop_unref(loop_);
    g_main_context_unref(context_);
  }
  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }

 private:
  static void on_call(GDBusConnection*, const gchar*, const gchar* path, const gchar* interface, const gchar* method,
                      GVariant* parameters, GDBusMethodInvocation* invocation, gpointer data) {
    auto* self = static_cast<TestService*>(data);
    {
      std::lock_guard lock(self->mutex_);
      gchar* text = g_variant_print(parameters, FALSE);
      self->calls_.push_back(std::string(method) + " " + text);
      g_free(text);
    }
    GVariant* reply = self->handler_(path, interface, method, parameters);
    if (reply != nullptr)
      g_dbus_method_invocation_return_value(invocation, reply);
    else
      g_dbus_method_invocation_return_dbus_error(invocation, "org.freedesktop.DBus.Error.Failed", "refused");
  }

  static GVariant* on_get(GDBusConnection*, const gchar*, const gchar* path, const gchar*, const gchar* property,
                          GError** error, gpointer data) {
    auto* self = static_cast<TestService*>(data);
    GVariant* value = self->properties_ ? self->properties_(path, property) : nullptr;
    if (value == nullptr) g_set_error(error, G_DBUS_ERROR, G_DBUS_ERROR_FAILED, "no such property");
    return value;
  }

  Handler handler_;
  PropertyHandler properties_;
  GMainContext* context_ = nullptr;
  GMainLoop* loop_ = nullptr;
  GDBusConnection* bus_ = nullptr;
  GDBusNodeInfo* info_ = nullptr;
  std::thread thread_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
};

// The session bus of a whole test program, for tests that share one process. The
// accessibility library (and GTK's bridge through it) keeps the first bus it is given for
// the rest of the process, so a bus one test ended would leave every later test of the
// process without accessibility: such tests take this one bus instead of a bus each.
// The bus is made on first use (from the main thread: it ends with the thread that
// started it) and kept until the program ends (session_bus_command). It is started
// without DISPLAY, so the accessibility bus it starts is found through the bus alone and
// leaves no mark on any X server the program's tests use. Empty when it could not start.
inline const std::string& shared_session_bus() {
  static const std::string address = [] {
    auto* bus = new Child(session_bus_command(), "", true);  // never stopped within the program
    std::string line;
    (void)bus->read_line(line);
    return line;
  }();
  return address;
}

}  // namespace quorbit::test_support
