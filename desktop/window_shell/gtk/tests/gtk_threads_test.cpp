// Window changes asked for on worker threads: the GTK back end is only ever called on the
// GTK thread, and a window built and shown from a worker appears on the X server.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

// A GtkBackend that counts every window call made on a thread other than the one that
// runs its loop.
class MainThreadOnly final : public Backend {
 public:
  explicit MainThreadOnly(std::unique_ptr<GtkBackend> inner) : inner_(std::move(inner)) {}

  std::expected<void, ShellError> start(BackendHost& host) override {
    check();
    return inner_->start(host);
  }
  std::expected<void, ShellError> create_window(const WindowSpec& spec) override {
    check();
    return inner_->create_window(spec);
  }
  void set_visible(std::string_view label, bool visible) override {
    check();
    inner_->set_visible(label, visible);
  }
  void set_maximized(std::string_view label, bool maximized) override {
    check();
    inner_->set_maximized(label, maximized);
  }
  void minimize(std::string_view label) override {
    check();
    inner_->minimize(label);
  }
  void focus(std::string_view label) override {
    check();
    inner_->focus(label);
  }
  void destroy_window(std::string_view label) override {
    check();
    inner_->destroy_window(label);
  }
  void start_dragging(std::string_view label) override {
    check();
    inner_->start_dragging(label);
  }
  std::vector<std::string> take_dropped_files(std::string_view label) override {
    check();
    return inner_->take_dropped_files(label);
  }
  void deliver(const std::string& page, const std::string& message) override { inner_->deliver(page, message); }
  int run(MainLoop& loop) override {
    check();
    return inner_->run(loop);
  }
  void stop() override { inner_->stop(); }
  std::string page_address(std::string_view label) const override { return inner_->page_address(label); }

  GtkBackend* gtk() override { return inner_.get(); }
  std::atomic<int> off_main{0};  // window calls made on another thread
  std::atomic<int> calls{0};

 private:
  void check() {
    ++calls;
    if (std::this_thread::get_id() != main_) ++off_main;
  }
  std::thread::id main_ = std::this_thread::get_id();  // the test thread runs the loop
  std::unique_ptr<GtkBackend> inner_;
};

bool visible_on_x(const std::string& title) {
  return !shell("xdotool search --onlyvisible --name '^" + title + "$' 2>/dev/null").empty();
}

TEST(GtkThreads, AWindowShownFromAWorkerAppearsAndTheBackendOnlyRunsOnTheMainThread) {
  test_support::shared_x_server();
  ASSERT_TRUE(GtkBackend::open_display());
  auto assets = std::make_shared<MapAssets>();
  assets->add("index.html", "<body style='background:#3a6'>worker</body>");
  auto made = std::make_unique<MainThreadOnly>(std::make_unique<GtkBackend>(GtkBackend::Options{.assets = assets}));
  auto* backend = made.get();
  App app(std::move(made));
  ASSERT_TRUE(app.start());

  std::atomic<bool> appeared{false}, gone{false}, refused_twice{false};
  std::jthread worker;
  app.on_run_event([&](const AppHandle& handle, RunEvent& e) {
    if (e.kind != RunEvent::Kind::ready) return;
    worker = std::jthread([&, handle] {
      auto built = handle.create_window(
          {.label = "worker", .url = "index.html", .title = "Built on a worker", .visible = false, .focused = false});
      EXPECT_TRUE(built) << (built ? "" : built.error().message);
      // A second build of the label is refused as it is on the main thread.
      refused_twice = !handle.create_window({.label = "worker", .url = "index.html"});
      EXPECT_TRUE(handle.set_visible("worker", true));
      EXPECT_TRUE(handle.focus("worker"));
      EXPECT_TRUE(handle.set_maximized("worker", false));
      appeared = test_support::wait_until([] { return visible_on_x("Built on a worker"); }, std::chrono::seconds(20));
      EXPECT_TRUE(handle.request_close("worker"));  // no handler prevents it: destroyed
      gone = test_support::wait_until([] { return !visible_on_x("Built on a worker"); }, std::chrono::seconds(20));
      handle.force_exit(0);
    });
  });
  EXPECT_EQ(app.run(), 0);
  worker.join();

  EXPECT_TRUE(appeared);
  EXPECT_TRUE(refused_twice);
  EXPECT_TRUE(gone);
  EXPECT_FALSE(app.handle().window("worker"));
  EXPECT_GE(backend->calls.load(), 6);
  EXPECT_EQ(backend->off_main.load(), 0);
}

// A thread that queues work for the GTK thread (an event to a page goes so) and then
// posts a task to the loop has its work run first, also when the main thread is already
// draining: the palette tells its page of a showing, then asks the page whether it has
// drawn, and the page must hear of the showing before the question.
TEST(GtkThreads, WorkAThreadQueuesForTheBackendRunsBeforeTheTaskItPostsNext) {
  test_support::shared_x_server();
  ASSERT_TRUE(GtkBackend::open_display());
  auto made = std::make_unique<GtkBackend>(GtkBackend::Options{});
  auto* backend = made.get();
  App app(std::move(made));
  ASSERT_TRUE(app.start());
  std::vector<std::string> order;  // main thread
  std::jthread poster, worker;
  app.on_run_event([&](const AppHandle& handle, RunEvent& e) {
    if (e.kind != RunEvent::Kind::ready) return;
    // Posted from another thread, so it runs as one of the loop's tasks: the drain that
    // runs it has taken the backend's queue before the worker below adds to it.
    poster = std::jthread([&, handle] {
      handle.run_on_main([&, handle] {
        worker = std::jthread([&, handle] {
          backend->on_gtk([&] { order.push_back("event"); });
          handle.run_on_main([&, handle] {
            order.push_back("task");
            handle.force_exit(0);
          });
        });
        worker.join();
      });
    });
  });
  EXPECT_EQ(app.run(), 0);
  EXPECT_EQ(order, (std::vector<std::string>{"event", "task"}));
}

TEST(GtkThreads, AWorkerBuildingAfterTheLoopEndedGetsASentence) {
  test_support::shared_x_server();
  ASSERT_TRUE(GtkBackend::open_display());
  App app(std::make_unique<GtkBackend>(GtkBackend::Options{}));
  ASSERT_TRUE(app.start());
  app.on_run_event([](const AppHandle& handle, RunEvent& e) {
    if (e.kind == RunEvent::Kind::ready) handle.force_exit(0);
  });
  EXPECT_EQ(app.run(), 0);
  std::expected<void, ShellError> built;
  std::jthread([&] { built = app.handle().create_window({.label = "late", .url = "index.html"}); }).join();
  ASSERT_FALSE(built);
  EXPECT_EQ(built.error().message, "The application's event loop has ended.");
  EXPECT_FALSE(app.handle().window("late"));
}

}  // namespace
}  // namespace quorbit::desktop::testing
