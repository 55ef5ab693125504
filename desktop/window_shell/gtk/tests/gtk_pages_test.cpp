// Real pages in GTK windows: the media scheme's byte ranges, navigation that stays on the
// page scheme, bad scheme paths, a window closed by the window manager that is hidden
// and comes back with its page as it was, and local storage kept in the data folder.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/gtk_harness.h"
#include "tests/support/shown_windows.h"

namespace quorbit::desktop::testing {
namespace {

TEST(GtkPages, MediaRangesNavigationAndBadPaths) {
  GtkHarness h;
  std::string seen_range;
  h.app->register_scheme("quorbit-video", [&](const AppHandle&, SchemeRequest request, SchemeResponder responder) {
    if (request.path != "/clip") return responder.respond(SchemeResponse::not_found());
    seen_range = request.header("range").value_or("");
    std::string body;
    for (int i = 0; i < 100; ++i) body += char('a' + i % 26);
    responder.respond(
        {206, {{"Content-Type", "video/mp4"}, {"Content-Range", "bytes 10-19/100"}}, body.substr(10, 10)});
  });
  h.assets->add("data.json", "{}");
  h.page("index.html", R"(<script>
(async () => {
  const r = {};
  const clip = await fetch("quorbit-video://localhost/clip", {headers: {Range: "bytes=10-19"}});
  r.status = clip.status;
  r.range = clip.headers.get("Content-Range");
  r.nosniff = clip.headers.get("X-Content-Type-Options");
  r.body = await clip.text();
  r.missingVideo = (await fetch("quorbit-video://localhost/nothing")).status;
  r.missingFile = (await fetch("/missing.js")).status;
  r.assetWithoutKey = (await fetch("/shell/asset?path=/etc/passwd")).status;
  r.page = (await fetch("/data.json")).status;
  window.name = "kept";
  location.href = "https://example.invalid/";
  setTimeout(() => { r.location = location.href.split("#")[0]; r.name = window.name; report(r); }, 800);
})();
</script>)");
  h.run([](const AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"})); });
  const auto& r = h.reports["a"];
  EXPECT_EQ(r["status"], 206);
  EXPECT_EQ(r["range"], "bytes 10-19/100");
  EXPECT_EQ(r["nosniff"], "nosniff");
  EXPECT_EQ(r["body"], "klmnopqrst");
  EXPECT_EQ(seen_range, "bytes=10-19");
  EXPECT_EQ(r["missingVideo"], 404);
  EXPECT_EQ(r["missingFile"], 404);
  EXPECT_EQ(r["assetWithoutKey"], 403);
  EXPECT_EQ(r["page"], 200);
  EXPECT_EQ(r["location"], "quorbit://localhost/index.html");
}

TEST(GtkPages, AWindowClosedByTheWindowManagerIsHiddenAndKeepsItsPage) {
  GtkHarness h;
  h.app->on_window_event([](const AppHandle& app, WindowEvent& e) {
    if (e.kind != WindowEvent::Kind::close_requested) return;
    e.prevent_close = true;  // as the application does for its library window
    (void)app.set_visible(e.label, false);
  });
  bool hidden = false;
  h.commands["closed?"] = [&](const AppHandle& app, IpcRequest& r) {
    hidden = !app.window("library")->visible;
    r.reply.send(Answer::result(hidden));
    if (hidden) (void)app.set_visible("library", true);
    return true;
  };
  h.page("index.html", R"(<script>
window.earlier = window.earlier ?? 42;
(async () => {
  await call("ready");
  while (!(await call("closed?")).value) await new Promise((r) => setTimeout(r, 100));
  report({earlier: window.earlier, visible: document.visibilityState});
})();
</script>)");
  h.commands["ready"] = [](const AppHandle&, IpcRequest& r) {
    r.reply.send(Answer::result(nullptr));
    // Closed as a taskbar closes it: _NET_CLOSE_WINDOW to the window manager, which asks
    // the window (WM_DELETE_WINDOW). Debian's xdotool "windowclose" destroys the X window
    // instead of asking, which no program can refuse.
    std::thread([] {
      auto id = std::stoul(shell("xdotool search --sync --name 'Quorbit Library' | head -1"));
      test_support::close_window(std::getenv("DISPLAY"), id);
    }).detach();
    return true;
  };
  h.run([](const AppHandle& app) {
    ASSERT_TRUE(app.create_window({.label = "library", .url = "index.html", .title = "Quorbit Library"}));
  });
  EXPECT_TRUE(hidden);
  EXPECT_EQ(h.reports["library"]["earlier"], 42);
}

// The editor remembers styles in local storage: with a data folder they are there again
// for the next run (a new web context on the same folder).
TEST(GtkPages, LocalStorageIsKeptInTheDataFolderForTheNextRun) {
  namespace fs = std::filesystem;
  const fs::path folder = fs::temp_directory_path() / ("quorbit-web-data-" + std::to_string(getpid()));
  fs::remove_all(folder);
  auto run = [&](const std::string& data_dir, const std::string& script) {
    GtkBackend::Options options;
    options.web_data_dir = data_dir;
    GtkHarness h(std::move(options));
    h.page("index.html", "<script>" + script + "</script>");
    h.run([](const AppHandle& app) { ASSERT_TRUE(app.create_window({.label = "a", .url = "index.html"})); });
    return h.reports["a"];
  };
  const std::string read = R"(report({styles: localStorage.getItem("quorbit.editor.styles")});)";
  auto first = run(folder.string(), R"(
localStorage.setItem("quorbit.editor.styles", '{"box":{"stroke_width":7}}');
report({styles: localStorage.getItem("quorbit.editor.styles")});)");
  EXPECT_EQ(first["styles"], R"({"box":{"stroke_width":7}})");
  EXPECT_TRUE(fs::exists(folder)) << "nothing was written to the data folder";
  EXPECT_EQ(run(folder.string(), read)["styles"], R"({"box":{"stroke_width":7}})");
  fs::remove_all(folder);
}

}  // namespace
}  // namespace quorbit::desktop::testing
