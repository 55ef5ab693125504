// The GTK shell on a private X server: the platform chosen for a display, requests from
// real WebKitGTK pages (answers, failures, the page access list, the key gate), events
// by window, and closing from the window manager.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <iterator>
#include <set>
#include <sstream>
#include <thread>

#include "core/process/install_layout.h"
#include "desktop/app/linux_platform.h"
#include "desktop/app/platform_choice.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/resident_code.h"
#include "tests/support/shown_windows.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using namespace std::chrono_literals;

// The web processes this test program started that still run.
std::set<pid_t> web_processes() {
  std::set<pid_t> out;
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/proc", ec), end; !ec && it != end; it.increment(ec)) {
    const auto name = it->path().filename().string();
    if (name.find_first_not_of("0123456789") != std::string::npos) continue;
    std::string line;
    std::getline(std::ifstream(it->path() / "stat"), line);
    // pid (name) state ppid ...
    const auto close = line.rfind(')');
    if (close == std::string::npos || !line.contains("(WebKitWebProces)")) continue;
    char state = 0;
    pid_t parent = 0;
    std::istringstream(line.substr(close + 1)) >> state >> parent;
    if (parent == getpid() && state != 'Z') out.insert(pid_t(std::stol(name)));
  }
  return out;
}

// Whether a process maps a file whose name contains `name`.
bool maps_file(pid_t pid, std::string_view name) {
  std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
  return std::string(std::istreambuf_iterator<char>(maps), {}).contains(name);
}

// Asks `question` on the loop's thread and waits for the answer; false when none comes.
bool on_loop(const AppHandle& app, std::function<bool()> question) {
  auto answer = std::make_shared<std::promise<bool>>();
  auto result = answer->get_future();
  (void)app.loop().post([answer, question] { answer->set_value(question()); });
  return result.wait_for(std::chrono::seconds(5)) == std::future_status::ready && result.get();
}

// Every page says when it has loaded, and the one kept ready reports its second load.
constexpr const char* counted_page = R"(<script>
(async () => {
  const loads = (await call("loaded")).value;
  if (loads === 2) report({loads});
})();
</script>)";

TEST(PlatformChoice, LinuxWithADisplayHeadlessWhenAskedOrWithout) {
  test_support::shared_x_server();
  unsetenv("QUORBIT_HEADLESS");
  EXPECT_NE(dynamic_cast<platform::LinuxPlatform*>(platform::current().platform.get()), nullptr);
  setenv("QUORBIT_HEADLESS", "1", 1);
  auto forced = platform::current();
  EXPECT_EQ(dynamic_cast<platform::LinuxPlatform*>(forced.platform.get()), nullptr);
  EXPECT_NE(dynamic_cast<platform::HeadlessPlatform*>(forced.platform.get()), nullptr);
  unsetenv("QUORBIT_HEADLESS");
  std::string display = std::getenv("DISPLAY");
  setenv("DISPLAY", ":65000", 1);  // no server there
  EXPECT_EQ(dynamic_cast<platform::LinuxPlatform*>(platform::current().platform.get()), nullptr);
  setenv("DISPLAY", display.c_str(), 1);
}

TEST(Requests, RealPagesGetAnswersFailuresAndRefusalsAndWrongKeysNeverReachTheCommands) {
  GtkHarness h;
  int pings = 0;
  h.commands["ping"] = [&](const AppHandle&, IpcRequest& r) {
    ++pings;
    r.reply.send(Answer::result(json::Value{{"pong", r.args.value("n", 0)}, {"window", r.window}}));
    return true;
  };
  h.commands["fail"] = [](const AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::failure("The library is not available in this build."));
    return true;
  };
  h.commands["bytes"] = [](const AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::bytes(std::string("\x00\x01\xff", 3)));
    return true;
  };
  h.page("index.html", R"(<script>
(async () => {
  const r = {};
  r.ping = await call("ping", {n: 7});
  r.fail = await call("fail");
  r.acl = await call("shell:clipboard.write_text", {text: "x"});
  r.wrongKey = await post({command: "ping", args: {}, key: "0".repeat(64)});
  r.noKey = await post({command: "ping", args: {}});
  r.notObject = await post("ping");
  r.arrayArgs = await call("ping", [1, 2]);
  const held = await call("bytes");
  const got = await fetch(held.fetch + "/0");
  r.bytes = {parts: held.parts, status: got.status, body: Array.from(new Uint8Array(await got.arrayBuffer()))};
  r.again = (await fetch(held.fetch + "/0")).status;  // handed out once
  r.unknown = await call("nothing_here");
  // Documents of another origin inside the page, even holding the key, reach nothing.
  r.foreign = await new Promise((resolve) => {
    addEventListener("message", (e) => resolve(e.data));
    const post = `<script>window.webkit.messageHandlers.quorbit.postMessage({command: "ping", args: {}, key: "${key}"})` +
                 `.then((a) => parent.postMessage(a, "*"), (e) => parent.postMessage(String(e), "*"))<\/script>`;
    const sandboxed = document.createElement("iframe");
    sandboxed.sandbox = "allow-scripts";
    sandboxed.srcdoc = post;
    const data = document.createElement("iframe");
    data.src = "data:text/html," + encodeURIComponent(post);
    document.documentElement.append(sandboxed, data);
    setTimeout(() => resolve("no answer"), 1500);
  });
  report(r);
})();
</script>)");
  h.run([](const AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"})); });

  const auto& r = h.reports["a"];
  EXPECT_EQ(r["ping"]["ok"], true);
  // Compared by key: the order of an object's keys is not the answer's (WebKit may
  // hand the page the reply's keys in another order).
  EXPECT_EQ(r["ping"]["value"].size(), 2u);
  EXPECT_EQ(r["ping"]["value"]["pong"], 7);
  EXPECT_EQ(r["ping"]["value"]["window"], "a");
  EXPECT_EQ(r["fail"]["ok"], false);
  EXPECT_EQ(r["fail"]["error"], "The library is not available in this build.");
  EXPECT_EQ(r["acl"]["error"], "Command shell:clipboard.write_text not allowed by ACL");
  for (auto name : {"wrongKey", "noKey", "notObject"})
    EXPECT_EQ(r[name]["error"], "This request did not come from a Quorbit window.") << name;
  EXPECT_EQ(r["arrayArgs"]["error"], "Command ping needs an object of arguments.");
  EXPECT_EQ(r["bytes"]["parts"], 1);
  EXPECT_EQ(r["bytes"]["status"], 200);
  EXPECT_EQ(r["bytes"]["body"], (json::Value{0, 1, 255}));
  EXPECT_EQ(r["again"], 404);
  EXPECT_EQ(r["unknown"]["error"], "Command nothing_here not found");
  if (r["foreign"].is_object())
    EXPECT_EQ(r["foreign"]["error"], "This request did not come from a Quorbit window.");
  else
    EXPECT_EQ(r["foreign"], "no answer");
  EXPECT_EQ(pings, 1);
}

// Raw bytes wait for the page that asked, in parts that join to the whole: another
// window's page holding the path gets nothing, nor does a path made up or a part asked
// for again.
TEST(Requests, AnswersOfBytesReachOnlyThePageThatAskedForThem) {
  GtkHarness h;
  std::string shared;
  bool tried = false;
  h.commands["bytes"] = [](const AppHandle&, IpcRequest& r) {
    std::string bytes(3 << 20, '\0');
    for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = char(i * 7 / 4096);
    r.reply.send(Answer::bytes(std::move(bytes)));
    return true;
  };
  h.commands["share"] = [&](const AppHandle&, IpcRequest& r) {
    if (r.args.contains("path")) shared = r.args["path"].get<std::string>();
    if (r.args.contains("tried")) tried = true;
    r.reply.send(Answer::result(json::Value{{"path", shared}, {"tried", tried}}));
    return true;
  };
  h.page("index.html", R"(<script>
const until = async (test) => { for (;;) { const s = (await call("share")).value; if (test(s)) return s; await new Promise((r) => setTimeout(r, 20)); } };
(async () => {
  if (label === "a") {
    const held = await call("bytes");
    await call("share", {path: held.fetch});
    await until((s) => s.tried);
    const parts = await Promise.all(Array.from({length: held.parts}, async (_, i) =>
      new Uint8Array(await (await fetch(`${held.fetch}/${i}`)).arrayBuffer())));
    const whole = new Uint8Array(parts.reduce((n, p) => n + p.length, 0));
    parts.reduce((at, p) => (whole.set(p, at), at + p.length), 0);
    let wrong = 0;
    for (let i = 0; i < whole.length; ++i) if (whole[i] !== (Math.floor(i * 7 / 4096) & 255)) ++wrong;
    report({parts: held.parts, length: whole.length, wrong, again: (await fetch(`${held.fetch}/1`)).status});
  } else {
    const {path} = await until((s) => s.path);
    const got = await fetch(path + "/0");
    await call("share", {tried: true});
    report({status: got.status, invented: (await fetch("/shell/answer/" + "0".repeat(64) + "/0")).status,
            whole: (await fetch(path)).status});
  }
})();
</script>)");
  h.until = [&](const AppHandle&) { return h.reports.size() == 2; };
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"}));
    ASSERT_TRUE(app.create_window({.label = "b", .url = "index.html"}));
  });
  EXPECT_EQ(h.reports["b"]["status"], 404);
  EXPECT_EQ(h.reports["b"]["invented"], 404);
  EXPECT_EQ(h.reports["b"]["whole"], 404);
  EXPECT_EQ(h.reports["a"]["parts"], 8);
  EXPECT_EQ(h.reports["a"]["length"], 3 << 20);
  EXPECT_EQ(h.reports["a"]["wrong"], 0);
  EXPECT_EQ(h.reports["a"]["again"], 404);
}

TEST(Events, AnEventToOneWindowReachesNoListenerOfAnother) {
  GtkHarness h;
  int listening = 0;
  h.commands["listening"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    if (++listening == 2) AppHandle(app).emit_to("a", "hello", json::Value{{"to", "a"}});
    return true;
  };
  // Each page listens for "hello" addressed to its own window, then reports what it heard
  // a moment after the event to "a" went out.
  h.page("index.html", R"(<script>
const heard = [];
window.__quorbitEvent = (m) => heard.push(m);
(async () => {
  const listen = await call("shell:event.listen", {event: "hello", target: label});
  await call("listening");
  setTimeout(() => report({heard: heard.map((m) => m.payload), id: listen.value}), 700);
})();
</script>)");
  h.until = [&](const AppHandle&) { return h.reports.size() == 2; };
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"}));
    ASSERT_TRUE(app.create_window({.label = "b", .url = "index.html"}));
  });
  EXPECT_EQ(h.reports["a"]["heard"], (json::Value{{{"to", "a"}}}));
  EXPECT_EQ(h.reports["b"]["heard"], json::Value::array());
}

TEST(Windows, APageGetsTheSizeItsWindowWasBuiltWithWhetherOrNotTheWindowResizes) {
  GtkHarness h;
  h.page("index.html", R"(<script>
addEventListener("load", () => requestAnimationFrame(() => report({width: innerWidth, height: innerHeight})));
</script>)");
  h.until = [&](const AppHandle&) { return h.reports.size() == 2; };
  h.run([](const AppHandle& app) {
    // The recording bar's size: a fixed window must not take GTK's 200-pixel height.
    ASSERT_TRUE(app.create_window(
        {.label = "fixed", .url = "index.html", .width = 344, .height = 48, .resizable = false, .decorations = false}));
    ASSERT_TRUE(app.create_window({.label = "resizable", .url = "index.html", .width = 420, .height = 300}));
  });
  auto size = [&](const std::string& label) {
    const auto& r = h.reports[label];
    return std::pair{r.value("width", 0), r.value("height", 0)};
  };
  EXPECT_EQ(size("fixed"), (std::pair{344, 48}));
  EXPECT_EQ(size("resizable"), (std::pair{420, 300}));
}

// Without a GPU render node nothing of this process draws with GL: a page still reaches
// the screen (drawn by its web process, which keeps its own EGL display), while this
// process has loaded no GL driver, neither GDK's GLX nor WebKit's EGL one.
TEST(Windows, WithoutARenderNodeAPageIsDrawnWhileTheShellLoadsNoGlDriver) {
  std::error_code ec;
  for (std::filesystem::directory_iterator it("/dev/dri", ec), end; !ec && it != end; it.increment(ec))
    if (it->path().filename().string().starts_with("renderD")) GTEST_SKIP() << "this machine has a render node";
  GtkHarness h;
  h.page("index.html", R"(<style>html, body { margin: 0; height: 100%; background: #2a6fdb; }</style>)");
  std::atomic<bool> drawn = false;
  std::thread look;
  h.run([&](const AppHandle& app) {
    ASSERT_TRUE(
        app.create_window({.label = "blue", .url = "index.html", .title = "Blue page", .width = 300, .height = 200}));
    look = std::thread([&drawn, handle = app] {
      const auto& display = test_support::shared_x_server().display();
      drawn = test_support::wait_until([&] {
        auto w = test_support::shown_window(display, "Blue page");
        return w &&
               test_support::screen_pixel(display, w->x + int(w->width) / 2, w->y + int(w->height) / 2) == 0x2a6fdbul;
      });
      handle.force_exit(0);
    });
  });
  look.join();
  EXPECT_TRUE(drawn) << "the page's colour never reached the screen";
  std::ifstream maps("/proc/self/maps");
  const std::string mapped{std::istreambuf_iterator<char>(maps), {}};
  for (const char* driver : {"swrast_dri", "libGLX_mesa", "libEGL_mesa", "libLLVM"})
    EXPECT_FALSE(mapped.contains(driver)) << driver << " is loaded";
  EXPECT_FALSE(web_processes().empty());
}

// A web process that has been quiet gives back the code its page ran (through the
// module it loads from this build), and the page answers the next event as before.
TEST(Windows, AQuietWebProcessGivesItsCodeBackAndItsPageAnswersTheNextEvent) {
  GtkBackend::Options options;
  options.web_extensions_dir = core::process::web_extensions_dir();
  ASSERT_FALSE(options.web_extensions_dir.empty());
  options.code_release_quiet = 1s;
  options.code_release_interval = 100ms;
  GtkHarness h(std::move(options));
  long loaded_kb = 0, quiet_kb = 0;
  bool module = false, released = false;
  std::thread user;
  h.commands["listening"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    user = std::thread([&, app] {
      const auto pids = web_processes();
      if (pids.size() == 1) {
        const pid_t pid = *pids.begin();
        loaded_kb = test_support::resident_code_kb(pid, "libwebkit2gtk");
        module = maps_file(pid, "quorbit-web-extension.so");
        released = test_support::wait_until(
            [&] { return (quiet_kb = test_support::resident_code_kb(pid, "libwebkit2gtk")) < loaded_kb / 4; }, 20s);
      }
      (void)app.loop().post([app] { AppHandle(app).emit_to("page", "again", json::Value{{"n", 2}}); });
    });
    return true;
  };
  h.page("index.html", R"(<style>p { font: 20px serif; }</style><p>first</p><script>
window.__quorbitEvent = (m) => {
  document.querySelector("p").textContent = "again " + m.payload.n;
  requestAnimationFrame(() => report({text: document.querySelector("p").textContent,
                                      width: Math.round(document.querySelector("p").getBoundingClientRect().width)}));
};
(async () => {
  await call("shell:event.listen", {event: "again", target: label});
  await call("listening");
})();
</script>)");
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "page", .url = "index.html", .width = 420, .height = 300}));
  });
  if (user.joinable()) user.join();
  EXPECT_TRUE(module) << "the web process did not load the module";
  EXPECT_GT(loaded_kb, 4096) << "WebKit's code was hardly mapped once the page had run";
  EXPECT_TRUE(released) << "WebKit's code stayed mapped: " << loaded_kb << " kB once loaded, " << quiet_kb
                        << " kB after";
  EXPECT_EQ(h.reports["page"].value("text", ""), "again 2");
  EXPECT_GT(h.reports["page"].value("width", 0), 0);
}

// A window that rebuilds its page gives its view up once hidden for the delay, keeps its
// size, and loads a page that answers and hears events again when shown; a window that
// does not rebuild keeps its page however long it is hidden.
TEST(Windows, AHiddenWindowThatRebuildsItsPageGivesItUpAndLoadsItAgainWhenShown) {
  GtkBackend::Options options;
  options.rebuilds_page = [](std::string_view label) { return label == "rebuilt"; };
  options.page_release_delay = std::chrono::milliseconds(50);
  GtkHarness h(std::move(options));
  std::map<std::string, int> loads;
  std::pair<int, int> size_before{}, size_after{};
  bool kept_view = false;
  std::thread waiter;
  auto size_of = [&](const std::string& label) {
    std::pair<int, int> size;
    gtk_window_get_size(h.backend->native_window(label), &size.first, &size.second);
    return size;
  };
  h.commands["loaded"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    if (++loads[r.window] > 1) {
      AppHandle(app).emit_to(r.window, "hello", json::Value{{"load", loads[r.window]}});
      return true;
    }
    if (loads.size() < 2) return true;
    size_before = size_of("rebuilt");
    (void)app.set_visible("rebuilt", false);
    (void)app.set_visible("kept", false);
    waiter = std::thread([&, app] {
      EXPECT_TRUE(test_support::wait_until(
          [&] { return on_loop(app, [&] { return h.backend->web_view("rebuilt") == nullptr; }); }));
      (void)on_loop(app, [&] {
        kept_view = h.backend->web_view("kept") != nullptr;
        (void)app.set_visible("kept", true);
        (void)app.set_visible("rebuilt", true);
        return true;
      });
    });
    return true;
  };
  h.page("index.html", R"(<script>
window.__quorbitEvent = (m) => report({heard: m.payload});
(async () => {
  await call("shell:event.listen", {event: "hello", target: label});
  await call("loaded");
})();
</script>)");
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "rebuilt", .url = "index.html", .width = 420, .height = 300}));
    ASSERT_TRUE(app.create_window({.label = "kept", .url = "index.html", .width = 420, .height = 300}));
  });
  size_after = size_of("rebuilt");
  if (waiter.joinable()) waiter.join();
  EXPECT_EQ(h.reports["rebuilt"]["heard"], (json::Value{{"load", 2}}));
  EXPECT_EQ(loads["kept"], 1);
  EXPECT_TRUE(kept_view);
  EXPECT_EQ(size_after, size_before);
  EXPECT_EQ(size_before, (std::pair{420, 300}));
}

// A "library" that gives its page up when hidden and a "palette" kept ready between
// uses, both quick.
GtkBackend::Options kept_palette_options() {
  GtkBackend::Options options;
  options.rebuilds_page = [](std::string_view label) { return label == "library"; };
  options.renews_page = [](std::string_view label) { return label == "palette"; };
  options.page_release_delay = 50ms;
  options.process_renewal_delay = 50ms;
  return options;
}

// Once the other pages have gone, the page kept ready between uses loads again in a web
// process of its own, and the process that served them all ends.
TEST(Windows, AKeptPageMovesToAFreshWebProcessOnceTheOtherPagesHaveGone) {
  GtkHarness h(kept_palette_options());
  std::map<std::string, int> loads;
  std::set<pid_t> before, at_second_load;
  h.commands["loaded"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(++loads[r.window]));
    if (loads["palette"] == 2) at_second_load = web_processes();
    if (loads["palette"] == 1 && loads["library"] == 1 && before.empty()) {
      before = web_processes();
      (void)app.set_visible("library", false);
    }
    return true;
  };
  h.page("index.html", counted_page);
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "palette", .url = "index.html", .visible = false}));
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html"}));
  });
  EXPECT_EQ(h.reports["palette"], (json::Value{{"loads", 2}}));
  EXPECT_EQ(loads["library"], 1);
  ASSERT_EQ(before.size(), 1u);
  std::set<pid_t> fresh;
  std::ranges::set_difference(at_second_load, before, std::inserter(fresh, fresh.end()));
  EXPECT_EQ(fresh.size(), 1u) << "the second load was not in a new web process";
  EXPECT_TRUE(test_support::wait_until([&] { return !web_processes().contains(*before.begin()); }))
      << "the web process that served the closed page still runs";
}

// A hidden window that keeps its page (an editor's edits) keeps the web process as it is;
// a kept page on the screen is not taken from under the user, and moves once it hides.
TEST(Windows, AHiddenPageOfItsOwnOrAKeptPageOnTheScreenKeepsTheWebProcess) {
  GtkHarness h(kept_palette_options());
  std::map<std::string, int> loads;
  std::atomic<int> palette_loads = 0;
  bool kept_with_editor = false, kept_while_shown = false;
  std::thread user;
  h.commands["loaded"] = [&](const AppHandle& app, IpcRequest& r) {
    r.reply.send(Answer::result(++loads[r.window]));
    if (r.window == "palette") ++palette_loads;
    if (loads.size() < 3 || user.joinable()) return true;
    user = std::thread([&, app] {
      const auto unchanged = [&] { return palette_loads == 1; };
      (void)on_loop(app, [&] { return app.set_visible("library", false).has_value(); });
      EXPECT_TRUE(test_support::wait_until(
          [&] { return on_loop(app, [&] { return h.backend->web_view("library") == nullptr; }); }));
      kept_with_editor = test_support::holds_for(unchanged, 500ms);
      (void)app.destroy("editor");
      kept_while_shown = test_support::holds_for(unchanged, 500ms);
      (void)on_loop(app, [&] { return app.set_visible("palette", false).has_value(); });
    });
    return true;
  };
  h.page("index.html", counted_page);
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "palette", .url = "index.html", .width = 420, .height = 300}));
    ASSERT_TRUE(app.create_window({.label = "editor", .url = "index.html", .visible = false}));
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html"}));
  });
  if (user.joinable()) user.join();
  EXPECT_TRUE(kept_with_editor) << "the palette loaded again while a hidden editor kept its page";
  EXPECT_TRUE(kept_while_shown) << "the palette loaded again while it was on the screen";
  EXPECT_EQ(h.reports["palette"], (json::Value{{"loads", 2}}));
}

}  // namespace
}  // namespace quorbit::desktop::testing
