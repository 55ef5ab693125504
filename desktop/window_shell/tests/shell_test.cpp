// The window shell's routing, event delivery, windows and run: the key gate, the
// facility allow-list, listeners by window, close handling and exit requests.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <future>
#include <thread>

#include "desktop/window_shell/app.h"
#include "desktop/window_shell/assets.h"
#include "desktop/window_shell/headless/headless_backend.h"

namespace quorbit::desktop::window_shell {
namespace {

namespace json = core::json;

// A backend that keeps the messages it is asked to deliver, by page.
class RecordingBackend final : public Backend {
 public:
  std::expected<void, ShellError> start(BackendHost&) override { return {}; }
  std::expected<void, ShellError> create_window(const WindowSpec&) override { return {}; }
  // Keeps the last visibility set for each label, so a later call overwrites an earlier one.
  void set_visible(std::string_view label, bool visible) override { shown[std::string(label)] = visible; }
  void set_maximized(std::string_view, bool) override {}
  void minimize(std::string_view) override {}
  void focus(std::string_view) override {}
  void destroy_window(std::string_view label) override { destroyed.emplace_back(label); }
  // Messages are kept per page in arrival order. The lock lets a delivery come from another thread
  // than the one that started it.
  void deliver(const std::string& page, const std::string& message) override {
    std::lock_guard lock(mutex);
    messages[page].push_back(message);
  }
  // Passes control straight to the shell's loop and returns its exit code, which is how App::run
  // comes to return 4 in the Run test below.
  int run(MainLoop& loop) override { return loop.run(); }
  void stop() override {}
  std::string page_address(std::string_view) const override { return {}; }

  // Guards messages only; shown and destroyed are written without it.
  std::mutex mutex;
  std::map<std::string, std::vector<std::string>> messages;
  std::map<std::string, bool> shown;
  // Labels in the order their windows were destroyed.
  std::vector<std::string> destroyed;
};

// An App over a RecordingBackend, with windows "a" and "b" already created and a command handler
// that knows only "ping". The handler captures this, so a Harness must stay where it was built and
// must not be moved.
struct Harness {
  Harness() {
    auto b = std::make_unique<RecordingBackend>();
    // The raw pointer has to be taken before the move below; afterwards b is empty and the App
    // holds the backend.
    backend = b.get();
    app = std::make_unique<App>(std::move(b));
    // Each command is recorded before the handler decides on it, so handled shows what got past
    // the router's checks. Returning false leaves the request unanswered here, and the router then
    // answers that the command was not found.
    app->set_command_handler([this](const AppHandle&, IpcRequest& r) {
      handled.push_back(r.command);
      if (r.command != "ping") return false;
      r.reply.send(Answer::result("pong"));
      return true;
    });
    for (auto label : {"a", "b"}) EXPECT_TRUE(app->handle().create_window({.label = label}));
  }
  // Routes one request and blocks until its reply arrives. With no key given it uses the App's
  // real page key. An empty string is still a key and is passed on as it stands, which is why the
  // parameter is optional rather than defaulting to "".
  Answer call(std::string name, json::Value args = json::Value::object(), std::string window = "a",
              std::string page = "page-a", std::optional<std::string> key = std::nullopt) {
    std::promise<Answer> promise;
    auto future = promise.get_future();
    // The name is copied, not moved, because the Reply on the next line needs it too. The callback
    // may capture the promise by reference since get() below keeps this frame alive until the
    // answer is set; a second run of the callback would make set_value throw.
    app->route({name, std::move(args), std::move(window), std::move(page), key.value_or(app->handle().page_key()),
                Reply(name, [&](Answer a) { promise.set_value(std::move(a)); })});
    return future.get();
  }

  // Not owned; valid for as long as app lives.
  RecordingBackend* backend;
  std::unique_ptr<App> app;
  std::vector<std::string> handled;
};

TEST(Routing, RequestsWithoutThePageKeyNeverReachTheCommands) {
  Harness h;
  // Tries an empty key, a short one and one of the real key's length, so a check of the length
  // alone would not pass this test.
  for (std::string key : {std::string(), std::string("0123"), std::string(h.app->handle().page_key().size(), '0')}) {
    auto answer = h.call("ping", json::Value::object(), "a", "page-a", key);
    EXPECT_EQ(answer.failure_text(), "This request did not come from a Quorbit window.");
  }
  // All three requests were refused before the command handler ran. The same command with the real
  // key then goes through and is the only one recorded.
  EXPECT_TRUE(h.handled.empty());
  EXPECT_EQ(h.call("ping").body, "\"pong\"");
  EXPECT_EQ(h.handled, std::vector<std::string>{"ping"});
  EXPECT_EQ(h.app->handle().page_key().size(), 64u);
}

TEST(Routing, FacilitiesOutsideTheAllowListAreRefusedAndUnknownCommandsNotFound) {
  Harness h;
  // Names with the "shell:" prefix are checked against the allow-list and get the ACL sentence; a
  // name without the prefix goes on to the command handler.
  for (std::string name : {"shell:clipboard.write_text", "shell:global_shortcut.register", "shell:fs.read_file",
                           "shell:store.get", "shell:opener.open_path"})
    EXPECT_EQ(h.call(name).failure_text(), "Command " + name + " not allowed by ACL");
  EXPECT_EQ(h.call("get_settings").failure_text(), "Command get_settings not found");
  EXPECT_EQ(h.handled, std::vector<std::string>{"get_settings"});  // facilities never reach the dispatcher
}

TEST(Events, AnEventToOneWindowReachesAnyWindowListenersButNotOtherWindowsListeners) {
  Harness h;
  // Registers a listener for the given page and window and returns its id, parsed from the JSON
  // number in the answer. A null target listens for events to any window; a string target listens
  // for events to that window.
  auto listen = [&](std::string page, std::string window, json::Value target) {
    auto answer = h.call(std::string(facility::listen), {{"event", "capture-ready"}, {"target", target}}, window, page);
    EXPECT_EQ(answer.kind, Answer::Kind::json) << answer.body;
    return std::stoull(answer.body);
  };
  // Page "page-b" ends up with two listeners, one for any window and one for "b", while "page-a"
  // has one for "a". The counts below follow from this.
  auto any_in_b = listen("page-b", "b", nullptr);
  listen("page-b", "b", "b");
  auto own_in_a = listen("page-a", "a", "a");

  auto h_app = h.app->handle();
  // Addressed to "a", so it matches the null target in page-b and the "a" target in page-a, but
  // not the "b" target: one message for each page.
  h_app.emit_to("a", "capture-ready", json::Value{{"id", 1}});
  auto& m = h.backend->messages;
  ASSERT_EQ(m["page-b"].size(), 1u);
  // Doubled braces stand for single ones in fmt. If the listener's id were 1, the text would be
  // {"event":"capture-ready","id":1,"payload":{"id":1}}: the outer id is the listener's, the inner
  // one belongs to the payload.
  EXPECT_EQ(m["page-b"][0], fmt::format(R"({{"event":"capture-ready","id":{},"payload":{{"id":1}}}})", any_in_b));
  ASSERT_EQ(m["page-a"].size(), 1u);
  EXPECT_EQ(m["page-a"][0], fmt::format(R"({{"event":"capture-ready","id":{},"payload":{{"id":1}}}})", own_in_a));

  // A broadcast reaches every listener, those for one window included.
  m.clear();
  // One message goes out per listener, not per page, so page-b receives two.
  h_app.emit("capture-ready", nullptr);
  EXPECT_EQ(m["page-b"].size(), 2u);
  EXPECT_EQ(m["page-a"].size(), 1u);

  // Removed listeners hear nothing more; a page that went away loses all of its own.
  EXPECT_EQ(h.call(std::string(facility::unlisten), {{"id", own_in_a}}, "a", "page-a").body, "null");
  // Drops both of page-b's listeners at once. With page-a's listener removed just above, none is
  // left for the next broadcast.
  h.app->page_closed("page-b");
  // Needed before the empty() check: indexing the map above creates entries for the pages it looks
  // up, so the map itself has to be emptied, not only the lists.
  m.clear();
  h_app.emit("capture-ready", nullptr);
  EXPECT_TRUE(m.empty());

  // A refused name is quoted in the answer, and a request with no event at all gets a different
  // sentence.
  EXPECT_EQ(h.call(std::string(facility::listen), {{"event", "bad name!"}}).failure_text(),
            "bad name! is not a valid event name.");
  EXPECT_EQ(h.call(std::string(facility::listen), json::Value::object()).failure_text(), "missing field `event`");
}

TEST(Windows, CaptionButtonsActOnTheCallingWindowAndCloseAsksTheHandlers) {
  Harness h;
  // Only "a" is kept. The handler sets prevent_close through the reference it is given and hides
  // the window, while a close of "b" passes through untouched.
  h.app->on_window_event([](const AppHandle& app, WindowEvent& e) {
    if (e.kind == WindowEvent::Kind::close_requested && e.label == "a") {
      e.prevent_close = true;
      (void)app.set_visible(e.label, false);
    }
  });
  EXPECT_EQ(h.call(std::string(facility::is_maximized)).body, "false");
  // The toggle acts on the window the request came from: "a" goes from false to true and "b" stays
  // false.
  EXPECT_EQ(h.call(std::string(facility::toggle_maximize)).body, "null");
  EXPECT_EQ(h.call(std::string(facility::is_maximized)).body, "true");
  EXPECT_EQ(h.call(std::string(facility::is_maximized), json::Value::object(), "b", "page-b").body, "false");
  // No window system here: no files were dropped.
  EXPECT_EQ(h.call(std::string(facility::dropped_files)).body, "[]");

  // The close request answers null even though the handler keeps the window; the outcome shows
  // only in the window's state.
  EXPECT_EQ(h.call(std::string(facility::close)).body, "null");
  ASSERT_TRUE(h.app->handle().window("a"));
  EXPECT_FALSE(h.app->handle().window("a")->visible);
  EXPECT_FALSE(h.backend->shown["a"]);

  EXPECT_EQ(h.call(std::string(facility::close), json::Value::object(), "b", "page-b").body, "null");
  EXPECT_FALSE(h.app->handle().window("b"));
  // Holds "b" alone, so the prevented close of "a" never reached the backend. As "a" still exists,
  // though hidden, its label cannot be used again below.
  EXPECT_EQ(h.backend->destroyed, std::vector<std::string>{"b"});
  EXPECT_FALSE(h.app->handle().create_window({.label = "a"}));  // labels are unique
}

// The run goes ready, exit(3), a request that is prevented, exit(4), a request that passes, then
// exit. The code of the request that passed, 4, is what run() returns.
TEST(Run, ExitRequestsCanBePreventedAndTheLoopRefusesWorkAfterItEnds) {
  Harness h;
  std::vector<RunEvent::Kind> seen;
  bool keep_running = true;
  h.app->on_run_event([&](const AppHandle& app, RunEvent& e) {
    seen.push_back(e.kind);
    if (e.kind == RunEvent::Kind::ready) app.exit(3);
    if (e.kind == RunEvent::Kind::exit_requested && keep_running) {
      e.prevent_exit = true;
      // Cleared before exit(4) so that the second request passes however soon it is raised. Left
      // set, every request would be prevented and asked again.
      keep_running = false;
      app.exit(4);  // asked again: this time it goes through
    }
  });
  EXPECT_EQ(h.app->run(), 4);
  EXPECT_EQ(seen, (std::vector<RunEvent::Kind>{RunEvent::Kind::ready, RunEvent::Kind::exit_requested,
                                               RunEvent::Kind::exit_requested, RunEvent::Kind::exit}));
  // Once the run is over, post reports false instead of queuing work that nobody would run.
  EXPECT_FALSE(h.app->handle().loop().post([] {}));
  // A request submitted now is answered at once instead of hanging.
  std::promise<Answer> promise;
  // The page key is the real one, so the failure below comes from the ended loop and not from the
  // key gate.
  h.app->submit({"ping", json::Value::object(), "a", "p", h.app->handle().page_key(),
                 Reply("ping", [&](Answer a) { promise.set_value(std::move(a)); })});
  EXPECT_EQ(promise.get_future().get().failure_text(), "Quorbit could not finish ping. Please try again.");
}

TEST(States, OneObjectPerTypeFetchedByType) {
  Harness h;
  auto app = h.app->handle();
  EXPECT_FALSE(app.try_state<int>());
  EXPECT_TRUE(app.manage(std::make_shared<int>(5)));
  // The type already has an object, so the second one is refused and 5 stays in place.
  EXPECT_FALSE(app.manage(std::make_shared<int>(6)));
  EXPECT_EQ(app.state<int>(), 5);
}

struct Greeting {
  virtual ~Greeting() = default;
  virtual std::string greet() const = 0;
};
struct Count {
  virtual ~Count() = default;
  virtual int count() const = 0;
};
// Its provides alias lists the interfaces under which the state can be looked up once it is
// managed by its own type.
struct Offering : Greeting, Count {
  using provides = Offers<Greeting, Count>;
  explicit Offering(int n) : n(n) {}
  std::string greet() const override { return "hello " + std::to_string(n); }
  int count() const override { return n; }
  int n;
};
// Names no interfaces of its own; the test manages it explicitly as Count.
struct OtherCount : Count {
  int count() const override { return 0; }
};

TEST(States, AStateIsFoundUnderEachInterfaceItOffersAndOnlyWhenManagedFresh) {
  Harness h;
  auto app = h.app->handle();
  EXPECT_FALSE(app.try_state<Greeting>());
  // An interface managed first keeps its object; the state still offers the others.
  ASSERT_TRUE(app.manage<Count>(std::make_shared<OtherCount>()));
  auto first = std::make_shared<Offering>(1);
  ASSERT_TRUE(app.manage(first));
  // The lookup must give the Greeting base of this very object, not a copy, so addresses are
  // compared.
  EXPECT_EQ(app.try_state<Greeting>().get(), static_cast<Greeting*>(first.get()));
  EXPECT_EQ(app.state<Greeting>().greet(), "hello 1");
  // Zero comes from OtherCount, which took the Count slot first; Offering would have answered 1.
  EXPECT_EQ(app.state<Count>().count(), 0);
  // A second state of the type is refused and offers nothing.
  EXPECT_FALSE(app.manage(std::make_shared<Offering>(2)));
  EXPECT_EQ(app.state<Greeting>().greet(), "hello 1");
}

}  // namespace
}  // namespace quorbit::desktop::window_shell

namespace quorbit::desktop::window_shell {
namespace {

TEST(PageFiles, AddressesFindTheirFileAndMissingFilesAreNotThePage) {
  MapAssets assets;
  assets.add("index.html", "page");
  assets.add("assets/index-1a.js", "script");
  assets.add("about.html", "about");
  struct Case {
    std::string request;
    std::optional<std::string> served;  // the file's path, or nothing (404)
  };
  // A trailing slash is ignored, and "/about" finds "about.html" by adding the extension. An
  // address with no match falls back to index.html when it has no extension, as "/library" does,
  // but a missing file such as "/favicon.ico" is not found. Letter case counts: "Index-1a.js" is
  // not "index-1a.js".
  const std::vector<Case> cases = {
      {"/", "index.html"},
      {"", "index.html"},
      {"/assets/index-1a.js", "assets/index-1a.js"},
      {"/assets/index-1a.js/", "assets/index-1a.js"},
      {"/about", "about.html"},
      {"/library", "index.html"},
      {"/favicon.ico", std::nullopt},
      {"/assets/Index-1a.js", std::nullopt},
      {"/assets/missing.js", std::nullopt},
  };
  for (const auto& c : cases) {
    auto found = resolve_page_file(assets, c.request);
    EXPECT_EQ(found ? std::optional(found->path) : std::nullopt, c.served) << c.request;
  }
}

}  // namespace
}  // namespace quorbit::desktop::window_shell
