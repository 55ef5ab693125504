// GTK's main loop on a thread of its own, as the program's main loop would run it, for
// tests and benchmarks that drive GTK windows from other threads. GTK is set up on the
// display that DISPLAY names when the thread starts. GDK ends the program when a display
// it holds goes away under a running loop: end this before the X server.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <future>
#include <thread>

namespace quorbit::test_support {

class GtkThread {
 public:
  GtkThread() {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready] {
      gdk_set_allowed_backends("x11");
      gtk_init(nullptr, nullptr);
      loop_ = g_main_loop_new(nullptr, FALSE);
      ready.set_value();
      g_main_loop_run(loop_);
    });
    ready.get_future().wait();
  }
  ~GtkThread() {
    run([this] { g_main_loop_quit(loop_); });
    thread_.join();
  }
  GtkThread(const GtkThread&) = delete;
  GtkThread& operator=(const GtkThread&) = delete;

  // Runs closures on the GTK thread without waiting.
  static std::function<void(std::function<void()>)> poster() {
    return [](std::function<void()> f) {
      auto* boxed = new std::function<void()>(std::move(f));
      g_main_context_invoke_full(
          nullptr, G_PRIORITY_DEFAULT,
          [](gpointer data) {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_REMOVE;
          },
          boxed, [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
    };
  }
  // Runs a closure on the GTK thread and waits for it.
  void run(std::function<void()> f) {
    std::promise<void> done;
    poster()([&] {
      f();
      done.set_value();
    });
    done.get_future().wait();
  }

 private:
  std::thread thread_;
  GMainLoop* loop_ = nullptr;
};

}  // namespace quorbit::test_support
