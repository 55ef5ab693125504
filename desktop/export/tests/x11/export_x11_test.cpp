// The export commands with the Linux platform and the GTK shell on a private X server:
// a copied picture is exactly the editor's PNG bytes when another program reads the
// clipboard, a refused data URL leaves the clipboard as it was, and the share menu lists
// the applications installed for the item and launches the chosen one with a copy.
#include <gtest/gtest.h>

#include <gdk/gdkx.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

#include "core/ids/ids.h"
#include "desktop/app/linux_platform.h"
#include "desktop/export/commands.h"
#include "desktop/export/share_menu.h"
#include "desktop/platform/main_thread.h"
#include "library/tests/png_fixture.h"
#include "tests/support/clipboard_owner.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::export_files {
namespace {

using test_support::wait_until;

namespace fs = std::filesystem;
using desktop::testing::GtkHarness;
using platform::LinuxPlatform;
using window_shell::RunEvent;

std::string x(const std::string& command) {
  return desktop::testing::shell("DISPLAY=" + test_support::shared_x_server().display() + " " + command);
}

std::string read_file(const fs::path& path) {
  std::stringstream s;
  s << std::ifstream(path).rdbuf();
  return s.str();
}

// Runs `work` on a thread of its own once the shell is ready (the commands wait for the
// main loop), then ends the run.
void run_with_linux(GtkHarness& h, const std::function<void(const window_shell::AppHandle&)>& prepare,
                    const std::function<void(const window_shell::AppHandle&)>& work) {
  auto linux = std::make_shared<LinuxPlatform>();
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux->session->handle_run_event(app, ready);
    app.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
    prepare(app);
    worker = std::thread([&, app] {
      work(app);
      app.force_exit(0);
    });
  });
  worker.join();
}

// An application for PNG pictures that notes the file it was started with, installed
// under a data folder of this test's own. GIO reads its application folders once per
// process, so they are set before anything runs.
const fs::path& share_test_dir() {
  static const fs::path dir = [] {
    fs::path d = fs::temp_directory_path() / ("quorbit-share-menu-" + std::to_string(::getpid()));
    fs::remove_all(d);
    fs::create_directories(d / "data" / "applications");
    fs::create_directories(d / "runtime");
    fs::permissions(d / "runtime", fs::perms::owner_all, fs::perm_options::replace);
    fs::path noted = d / "launched.txt";
    fs::path viewer = d / "viewer.sh";
    std::ofstream(viewer) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << noted.string() << ".part' && mv '"
                          << noted.string() << ".part' '" << noted.string() << "'\n";
    fs::permissions(viewer, fs::perms::owner_all);
    std::ofstream(d / "data" / "applications" / "quorbit-test-viewer.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test Picture Viewer\nExec=" << viewer.string()
        << " %f\nMimeType=image/png;\n";
    ::setenv("XDG_DATA_DIRS",
             (d / "data").string().append(":").append(test_support::private_desktop().data_dir().string()).c_str(), 1);
    ::setenv("XDG_DATA_HOME", (d / "home").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (d / "runtime").c_str(), 1);
    return d;
  }();
  return dir;
}
[[maybe_unused]] const bool share_test_ready = !share_test_dir().empty();

TEST(ExportX11, ACopiedPictureIsTheEditorsPngAndARefusedOneChangesNothing) {
  GtkHarness h;
  std::string png = library::testing::make_png(64, 48, 3);
  run_with_linux(
      h, [](const window_shell::AppHandle&) {},
      [&](const window_shell::AppHandle& app) {
        auto copied = copy_image(app, "data:image/png;base64," + core::base64_encode(png));
        ASSERT_TRUE(copied) << copied.error();
        std::string pasted = x("xclip -selection clipboard -t image/png -o");
        EXPECT_EQ(pasted.size(), png.size());
        EXPECT_TRUE(pasted == png);

        struct Case {
          std::string url;
          std::string sentence;
        };
        for (const auto& c : {Case{"data:image/jpeg;base64,/9j/4AAQ", "The exported image must be a PNG."},
                              Case{"data:image/png;base64,!!", "The exported image could not be decoded."},
                              Case{"data:image/png;base64," + core::base64_encode("not a png"),
                                   "The exported image is not a valid PNG."}}) {
          auto refused = copy_image(app, c.url);
          ASSERT_FALSE(refused);
          EXPECT_EQ(refused.error(), c.sentence);
        }
        EXPECT_TRUE(x("xclip -selection clipboard -t image/png -o") == png);

        std::string url = "data:image/png;base64," + std::string(kMaxShareDataUrl + 1 - 22, 'A');
        ASSERT_EQ(url.size(), 134'217'729u);
        EXPECT_EQ(share_image(app, "editor", url).error(), "The image is too large to share.");
        url.pop_back();  // one character less is decoded, and refused as the data it is
        EXPECT_EQ(share_image(app, "editor", url).error(), "The exported image could not be decoded.");
      });
}

TEST(ExportX11, TheShareMenuListsTheApplicationsForTheItemAndLaunchesTheChoiceWithACopy) {
  const fs::path& dir = share_test_dir();
  fs::path noted = dir / "launched.txt";
  EXPECT_EQ(offered_type(ShareText{"HTTPS://x"}), "text/plain");
  EXPECT_EQ(offered_type(ShareText{"https://example.org/a"}), "x-scheme-handler/https");
  EXPECT_EQ(offered_type(ShareText{"http:/example.org"}), "text/plain");
  EXPECT_EQ(anchor_rect(640, 480, Anchor{-20, 5000}), (AnchorRect{0, 480, 1, 1}));
  EXPECT_EQ(anchor_rect(60, 480, std::nullopt), (AnchorRect{0, 40, 28, 28}));

  GtkHarness h;
  h.page("index.html", "<body style='margin:0;background:#222'></body>");
  std::string png = library::testing::make_png(32, 24, 5);
  std::optional<HeldShareMenu> held;
  run_with_linux(
      h,
      [](const window_shell::AppHandle& app) {
        ASSERT_TRUE(app.create_window({.label = "editor", .url = "index.html", .width = 640, .height = 480}));
      },
      [&](const window_shell::AppHandle& app) {
        // The menu is anchored to the editor's view: the window is viewable on the screen and
        // the view has its size.
        (void)wait_until([&] {
          auto ready = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<bool> {
            auto* gtk = dynamic_cast<window_shell::GtkBackend*>(&app.backend());
            GtkWindow* window = gtk ? gtk->native_window("editor") : nullptr;
            GtkWidget* view = window ? gtk_bin_get_child(GTK_BIN(window)) : nullptr;
            GdkWindow* surface = window ? gtk_widget_get_window(GTK_WIDGET(window)) : nullptr;
            XWindowAttributes a;
            return view && surface && gtk_widget_get_mapped(view) && gtk_widget_get_allocated_width(view) == 640 &&
                   gtk_widget_get_allocated_height(view) == 480 &&
                   XGetWindowAttributes(GDK_WINDOW_XDISPLAY(surface), GDK_WINDOW_XID(surface), &a) &&
                   a.map_state == IsViewable;
          });
          return ready && *ready;
        });
        auto shown = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
          auto opened = show_share_picker(app, "editor", ShareImage{png}, Anchor{-20, 5000});
          if (!opened) return std::unexpected(platform::PlatformError::native(opened.error()));
          held = held_share_menu();
          if (!held) return {};
          auto at = std::ranges::find(held->labels, "Test Picture Viewer") - held->labels.begin();
          GList* entries = gtk_container_get_children(GTK_CONTAINER(held->menu));
          if (auto* entry = g_list_nth_data(entries, static_cast<guint>(at)))
            gtk_menu_item_activate(GTK_MENU_ITEM(entry));
          g_list_free(entries);
          return {};
        });
        ASSERT_TRUE(shown) << shown.error().display();
        EXPECT_TRUE(wait_until([&] { return fs::exists(noted); }));
        (void)platform::on_main(app, [](platform::MainThreadToken) -> platform::Result<> {
          release_share_picker();
          return {};
        });
      });
  ASSERT_TRUE(held);
  ASSERT_GE(held->labels.size(), 2u);
  EXPECT_NE(std::ranges::find(held->labels, "Test Picture Viewer"), held->labels.end());
  EXPECT_EQ(held->labels.back(), "Email…");
  EXPECT_EQ(held->rect, (AnchorRect{0, 480, 1, 1}));  // clamped to the left and bottom edges
  std::string launched = read_file(noted);
  ASSERT_FALSE(launched.empty());
  fs::path copy = launched.substr(0, launched.size() - 1);
  EXPECT_TRUE(copy.string().starts_with((dir / "runtime" / "quorbit-drag").string())) << copy;
  EXPECT_TRUE(read_file(copy) == png);
  fs::remove_all(dir);
}

}  // namespace
}  // namespace quorbit::desktop::export_files
