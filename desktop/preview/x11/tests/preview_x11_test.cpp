// Preview windows on the shared X server with a window manager, as a user meets them:
// Copy puts the capture's own bytes on the clipboard as the program's own write; Space
// held over a card shows its quick preview at the scale rule's size, which clicks pass
// through and which goes on release; Space over a pin starts its edit and Escape
// dismisses the card under the pointer; Space away from the cards, Space over a card
// without a picture and Ctrl+Space reach the focused window unchanged. A card dragged
// into a drop client hands it the file (its page hears "preview-dragging" true, then
// false), and a card dropped past the screen's right edge is dismissed.
#include <gtest/gtest.h>

#include <X11/Xlib.h>
#include <X11/extensions/shape.h>
#include <gdk/gdkx.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "desktop/app/linux_platform.h"
#include "desktop/capture/state.h"
#include "desktop/platform/own_writes.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/x11/preview_keys.h"
#include "desktop/preview/x11/tests/fake_cards.h"
#include "library/tests/png_fixture.h"
#include "tests/support/gtk_harness.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::testing {
namespace {

using platform::LinuxPlatform;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

// A command on the shared server, whatever DISPLAY says now; its standard output.
std::string x(const std::string& command) {
  return shell("DISPLAY=" + test_support::shared_x_server().display() + " " + command);
}

using test_support::wait_until;

// A mapped top-level window found by its title, with its place on the root window and
// the number of rectangles of its input shape.
struct Found {
  Window id = 0;
  int x = 0, y = 0;
  int w = 0, h = 0;
  int input_rectangles = -1;
  int cx() const { return x + w / 2; }
  int cy() const { return y + h / 2; }
};
Found find_mapped(const std::string& title) {
  Found found;
  Display* d = XOpenDisplay(test_support::shared_x_server().display().c_str());
  if (!d) return found;
  // Windows come and go while the tree is walked: a vanished one is skipped, not fatal.
  XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
  std::function<void(Window)> walk = [&](Window w) {
    Window root = 0, parent = 0, *children = nullptr;
    unsigned count = 0;
    if (!XQueryTree(d, w, &root, &parent, &children, &count)) return;
    for (unsigned i = 0; i < count && !found.id; ++i) {
      char* name = nullptr;
      XWindowAttributes a{};
      if (XFetchName(d, children[i], &name) && name) {
        if (title == name && XGetWindowAttributes(d, children[i], &a) && a.map_state == IsViewable) {
          found.id = children[i];
          Window child = 0;
          XTranslateCoordinates(d, children[i], DefaultRootWindow(d), 0, 0, &found.x, &found.y, &child);
          found.w = a.width;
          found.h = a.height;
          int ordering = 0;
          XRectangle* shape = XShapeGetRectangles(d, children[i], ShapeInput, &found.input_rectangles, &ordering);
          if (shape) XFree(shape);
        }
        XFree(name);
      }
      if (!found.id) walk(children[i]);
    }
    if (children) XFree(children);
  };
  walk(DefaultRootWindow(d));
  XCloseDisplay(d);
  return found;
}

void move_to(int px, int py) {
  (void)x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
  std::this_thread::sleep_for(300ms);  // the hover reaches the window and the grab follows
}

// A window of the test's that notes the keys and clicks it receives. Destroyed with the
// test (after the loop has ended), so no later test's events reach its handlers.
struct Client {
  ~Client() {
    if (window) gtk_widget_destroy(window);
  }
  GtkWidget* window = nullptr;
  std::mutex mutex;
  std::vector<std::pair<guint, bool>> keys;  // keyval, Control held (modifiers left out); under mutex
  int clicks = 0;                            // under mutex

  void open(const char* title, int px, int py, int w, int h) {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(window), title);
    gtk_window_set_default_size(GTK_WINDOW(window), w, h);
    gtk_window_move(GTK_WINDOW(window), px, py);
    gtk_widget_add_events(window, GDK_KEY_PRESS_MASK | GDK_BUTTON_PRESS_MASK);
    g_signal_connect(window, "key-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventKey* e, gpointer self) {
                       auto* c = static_cast<Client*>(self);
                       std::lock_guard lock(c->mutex);
                       if (!e->is_modifier) c->keys.emplace_back(e->keyval, (e->state & GDK_CONTROL_MASK) != 0);
                       return TRUE;
                     }),
                     this);
    g_signal_connect(window, "button-press-event", G_CALLBACK(+[](GtkWidget*, GdkEventButton*, gpointer self) {
                       auto* c = static_cast<Client*>(self);
                       std::lock_guard lock(c->mutex);
                       ++c->clicks;
                       return TRUE;
                     }),
                     this);
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
  }
  std::vector<std::pair<guint, bool>> heard() {
    std::lock_guard lock(mutex);
    return keys;
  }
  int clicked() {
    std::lock_guard lock(mutex);
    return clicks;
  }
};

// Preview windows made as the preview cards make theirs (hidden, undecorated, never
// focused), each titled by its label, configured, the cards placed in the column.
void show_previews(const window_shell::AppHandle& app, LinuxPlatform& linux, const std::vector<std::string>& labels) {
  setenv("QUORBIT_WEB_CARDS", "1", 1);  // the card column lays out web windows
  std::vector<std::string> cards;
  for (const auto& label : labels) {
    bool pinned = label.starts_with("pinned-");
    auto spec = preview::window_spec(label, "index.html", pinned);
    spec.title = label;
    ASSERT_TRUE(app.create_window(spec));
    ASSERT_TRUE(linux.preview_cards->configure_card(app, label, pinned ? 1 : 0, 0, 400, 300));
    if (!pinned) cards.push_back(label);
  }
  ASSERT_TRUE(linux.preview_cards->place_card_column(app, cards, 18, 10));
  for (const auto& label : labels)
    if (label.starts_with("pinned-")) (void)app.set_visible(label, true);
}

// Notes what the keys and drags asked of the cards.
struct Noted {
  std::mutex mutex;
  std::vector<std::string> lines;
  void add(std::string line) {
    std::lock_guard lock(mutex);
    lines.push_back(std::move(line));
  }
  std::vector<std::string> all() {
    std::lock_guard lock(mutex);
    return lines;
  }
};

TEST(LinuxPreviewX11, CopyPutsTheCapturesOwnBytesOnTheClipboardAsTheProgramsOwnWrite) {
  GtkHarness h;
  auto linux = std::make_shared<LinuxPlatform>();
  auto dir = fs::temp_directory_path() / ("quorbit-preview-copy-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "settings.json") << R"({"PlayFeedback": false})";
  const std::string png = library::testing::make_png(64, 48, 7);
  const std::string id = "0b7e3f5e-8f3a-4c1e-9a55-5d9c2f1b2a10";
  std::expected<std::optional<std::string>, std::string> copied;
  std::string pasted;
  std::uint8_t write_class = platform::own_writes::foreign;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux->session->handle_run_event(app, ready);
    app.manage(std::make_shared<platform::Shell>(platform::Shell{linux}));
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    ASSERT_TRUE(settings);
    app.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    app.manage(std::make_shared<capture::CaptureState>());
    auto state = std::make_shared<preview::PreviewState>();
    preview::PreviewEntry card;
    card.label = "preview-" + id + "-1";
    card.content = records::PreviewContent{
        records::EditorCapture{id, "data:image/png;base64," + core::base64_encode(png), 64, 48, false}};
    card.shown = card.ready = true;
    state->entries.push_back(card);
    app.manage(state);
    worker = std::thread([&, app, label = card.label] {
      copied = preview::perform(app, label, id, records::PreviewAction::copy);
      pasted = x("xclip -selection clipboard -t image/png -o");
      {
        std::lock_guard lock(platform::own_writes::lock());
        if (auto count = linux->pasteboard->pasteboard_change_count())
          write_class = platform::own_writes::ring().class_of(*count);
      }
      app.force_exit(0);
    });
  });
  worker.join();
  fs::remove_all(dir);
  ASSERT_TRUE(copied) << copied.error();
  EXPECT_EQ(pasted.size(), png.size());
  EXPECT_TRUE(pasted == png);
  EXPECT_EQ(write_class, platform::own_writes::for_user);
}

TEST(LinuxPreviewX11, SpaceHoldsTheQuickPreviewOverACardAndOtherKeysReachTheFocusedWindow) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<body style='margin:0;background:#3a6'></body>");
  const std::string png = library::testing::make_png(400, 300, 3);
  Noted noted;
  auto keys = [&](FakeCards& f) {
    f.png = [&](const std::string& label) -> std::optional<std::string> {
      if (label == "preview-a") return png;
      return std::nullopt;
    };
    f.edit = [&](const std::string& label) {
      noted.add("edit " + label);
      return true;
    };
    f.dismiss = [&](const std::string& label) {
      noted.add("dismiss " + label);
      return true;
    };
    f.dismiss_all = [&] {
      noted.add("dismiss all");
      return true;
    };
  };
  Client client;
  GdkRectangle work{};
  Found panel, after_click, after_release, again;
  int clicks_through = 0;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    FakeCards::offer(app)->set(keys);
    RunEvent ready{RunEvent::Kind::ready};
    linux.session->handle_run_event(app, ready);
    gdk_monitor_get_workarea(gdk_display_get_monitor(gdk_display_get_default(), 0), &work);
    show_previews(app, linux, {"preview-a", "preview-b", "pinned-p"});
    gtk_window_move(h.backend->native_window("pinned-p"), 40, 40);
    client.open("key client", work.x + work.width / 2 - 200, work.y + work.height / 2 - 100, 400, 200);
    worker = std::thread([&, app] {
      (void)test_support::wait_until([] {
        return find_mapped("preview-a").id && find_mapped("preview-b").id && find_mapped("pinned-p").id &&
               find_mapped("key client").id;
      });
      auto a = find_mapped("preview-a"), b = find_mapped("preview-b"), pin = find_mapped("pinned-p");
      auto target = find_mapped("key client");
      (void)x("xdotool windowactivate --sync " + std::to_string(target.id));
      move_to(target.cx(), target.cy());
      (void)x("xdotool key space");       // away from the cards: the client's
      move_to(a.x + 120, a.y + 80);       // over card a
      (void)x("xdotool key ctrl+space");  // not ours: the client's
      (void)x("xdotool keydown space");
      (void)test_support::wait_until([&] { return (panel = find_mapped("Screenshot quick preview")).id != 0; });
      move_to(target.cx(), target.cy());  // the panel lies over the client
      (void)x("xdotool click 1");         // passes through, and hides the panel
      (void)test_support::wait_until([&] { return client.clicked() > 0; });
      clicks_through = client.clicked();
      (void)test_support::wait_until([&] { return find_mapped("Screenshot quick preview").id == 0; });
      after_click = find_mapped("Screenshot quick preview");
      (void)x("xdotool keyup space");
      move_to(a.x + 120, a.y + 80);
      (void)x("xdotool keydown space");
      (void)test_support::wait_until([&] { return (again = find_mapped("Screenshot quick preview")).id != 0; });
      (void)x("xdotool keyup space");
      (void)test_support::wait_until([&] { return find_mapped("Screenshot quick preview").id == 0; });
      after_release = find_mapped("Screenshot quick preview");
      move_to(b.x + 120, b.y + 80);  // a card without a picture
      (void)x("xdotool key space");  // replayed to the client
      move_to(pin.cx(), pin.cy());
      (void)x("xdotool key space");  // a pin: its edit
      move_to(a.x + 120, a.y + 80);
      (void)x("xdotool key Escape");  // (openbox keeps Alt+Escape for itself)
      (void)test_support::wait_until([&] { return noted.all().size() == 2; }, 2000ms);
      app.force_exit(0);
    });
  });
  worker.join();

  auto [pw, ph] = desktop::preview::x11::panel_size(400, 300, work.width, work.height);
  ASSERT_NE(panel.id, 0u);
  EXPECT_NEAR(panel.w, pw, 1);
  EXPECT_NEAR(panel.h, ph, 1);
  EXPECT_NEAR(panel.x, work.x + (work.width - pw) / 2, 1);
  EXPECT_EQ(panel.input_rectangles, 0);  // clicks pass through
  EXPECT_EQ(clicks_through, 1);
  EXPECT_EQ(after_click.id, 0u);
  EXPECT_NE(again.id, 0u);
  EXPECT_EQ(after_release.id, 0u);
  using Key = std::pair<guint, bool>;
  EXPECT_EQ(client.heard(), (std::vector<Key>{{GDK_KEY_space, false}, {GDK_KEY_space, true}, {GDK_KEY_space, false}}));
  EXPECT_EQ(noted.all(), (std::vector<std::string>{"edit pinned-p", "dismiss preview-a"}));
}

TEST(LinuxPreviewX11, ACardDraggedIntoADropClientHandsItTheFileAndOneDroppedPastTheEdgeGoes) {
  GtkHarness h;
  LinuxPlatform linux;
  // Each card page reports what it heard of its drag once the drag has ended.
  h.page("index.html", R"(<body style='margin:0;background:#36a'><script>
const heard = [];
window.__quorbitEvent = (m) => { heard.push(m.payload); if (m.payload === false) report(heard); };
call("shell:event.listen", {event: "preview-dragging", target: label}).then(() => call("listening"));
</script></body>)");
  std::atomic<int> listening = 0;
  h.commands["listening"] = [&](const window_shell::AppHandle&, IpcRequest& r) {
    ++listening;
    r.reply.send(Answer::result(nullptr));
    return true;
  };
  h.until = [](const window_shell::AppHandle&) { return false; };
  auto dir = fs::temp_directory_path() / ("quorbit-preview-drag-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  const std::string png = library::testing::make_png(400, 300, 5);
  std::ofstream(dir / "shot.png", std::ios::binary) << png;
  Noted noted;
  struct Received {
    std::mutex mutex;
    std::string text;  // the drop client's text/uri-list; under mutex
  } received;
  GtkWidget* drop = nullptr;
  std::vector<platform::Result<>> started;
  GdkRectangle screen{};
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    FakeCards::offer(app)->set(
        [&](FakeCards& f) { f.dropped = [&](const std::string& label) { noted.add("dropped " + label); }; });
    RunEvent ready{RunEvent::Kind::ready};
    linux.session->handle_run_event(app, ready);
    gdk_monitor_get_geometry(gdk_display_get_monitor(gdk_display_get_default(), 0), &screen);
    show_previews(app, linux, {"preview-d", "preview-e"});
    drop = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_title(GTK_WINDOW(drop), "drop client");
    gtk_window_set_default_size(GTK_WINDOW(drop), 300, 300);
    gtk_window_move(GTK_WINDOW(drop), 200, 200);
    static const GtkTargetEntry uri_list{const_cast<gchar*>("text/uri-list"), 0, 0};
    gtk_drag_dest_set(drop, GTK_DEST_DEFAULT_ALL, &uri_list, 1, GDK_ACTION_COPY);
    g_signal_connect(
        drop, "drag-data-received",
        G_CALLBACK(+[](GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData* data, guint, guint, gpointer self) {
          auto* out = static_cast<Received*>(self);
          std::lock_guard lock(out->mutex);
          const auto* bytes = gtk_selection_data_get_data(data);
          out->text = std::string(reinterpret_cast<const char*>(bytes),
                                  std::size_t(std::max(gtk_selection_data_get_length(data), 0)));
        }),
        &received);
    gtk_widget_show_all(drop);
    worker = std::thread([&, app] {
      (void)test_support::wait_until(
          [] { return find_mapped("preview-d").id && find_mapped("preview-e").id && find_mapped("drop client").id; });
      // A window is mapped before its page has loaded and listens: a drag started before
      // that would be missed by the page, as no page misses it once it is shown.
      (void)test_support::wait_until([&] { return listening.load() == 2; }, 15000ms);
      auto d = find_mapped("preview-d"), e = find_mapped("preview-e"), target = find_mapped("drop client");
      auto drag = [&](const Found& from, const std::string& label, int to_x, int to_y) {
        move_to(from.x + 120, from.y + 80);
        (void)x("xdotool mousedown 1");
        std::this_thread::sleep_for(200ms);
        started.push_back(linux.windows->drag_out(app, label, (dir / "shot.png").string()));
        for (int step = 1; step <= 8; ++step) {
          int px = from.x + 120 + (to_x - from.x - 120) * step / 8, py = from.y + 80 + (to_y - from.y - 80) * step / 8;
          (void)x("xdotool mousemove " + std::to_string(px) + " " + std::to_string(py));
          std::this_thread::sleep_for(80ms);
        }
        (void)x("xdotool mouseup 1");
      };
      drag(d, "preview-d", target.cx(), target.cy());
      (void)test_support::wait_until([&] {
        std::lock_guard lock(received.mutex);
        return !received.text.empty();
      });
      drag(e, "preview-e", screen.x + screen.width - 1, e.y + 80);
      (void)test_support::wait_until([&] { return !noted.all().empty(); });
      std::this_thread::sleep_for(500ms);
      app.force_exit(0);
    });
  });
  worker.join();
  gtk_widget_destroy(drop);
  fs::remove_all(dir);
  ASSERT_EQ(started.size(), 2u);
  EXPECT_TRUE(started[0]);
  EXPECT_TRUE(started[1]);
  EXPECT_EQ(received.text, "file://" + (dir / "shot.png").string() + "\r\n");
  // Each page hears its own drag begin and end, and nothing of the other's.
  EXPECT_EQ(listening.load(), 2);
  EXPECT_EQ(h.reports["preview-d"], (core::json::Value{true, false}));
  EXPECT_EQ(h.reports["preview-e"], (core::json::Value{true, false}));
  EXPECT_EQ(noted.all(), (std::vector<std::string>{"dropped preview-e"}));
}

TEST(LinuxPreviewX11, AFullScreenCaptureHoldsNoPixelOfACardOrAPin) {
  GtkHarness h;
  LinuxPlatform linux;
  h.page("index.html", "<body style='margin:0;background:#ff00ff'></body>");
  std::vector<std::uint8_t> card_before, card_during, pin_during;
  std::thread worker;
  h.run([&](const window_shell::AppHandle& app) {
    RunEvent ready{RunEvent::Kind::ready};
    linux.session->handle_run_event(app, ready);
    show_previews(app, linux, {"preview-m", "pinned-m"});
    gtk_window_move(h.backend->native_window("pinned-m"), 60, 60);
    worker = std::thread([&, app] {
      (void)test_support::wait_until([] { return find_mapped("preview-m").id && find_mapped("pinned-m").id; });
      auto card = find_mapped("preview-m"), pin = find_mapped("pinned-m");
      auto at = [](const platform::Result<platform::Capture>& shot, int px, int py) {
        if (!shot || !shot->pixels) return std::vector<std::uint8_t>{};
        const auto& image = *shot->pixels;
        auto from = image.pixels.begin() + std::ptrdiff_t((std::size_t(py) * image.width + std::size_t(px)) * 4);
        return std::vector<std::uint8_t>(from, from + 4);
      };
      const std::vector<std::uint8_t> magenta{255, 0, 255, 255};
      (void)test_support::wait_until(
          [&] { return at(linux.screenshots->capture_full(), card.x + 100, card.y + 80) == magenta; });
      card_before = at(linux.screenshots->capture_full(), card.x + 100, card.y + 80);
      EXPECT_TRUE(linux.windows->exclude_windows_from_capture(app, {}));
      auto shot = linux.screenshots->capture_full();
      card_during = at(shot, card.x + 100, card.y + 80);
      pin_during = at(shot, pin.cx(), pin.cy());
      EXPECT_TRUE(linux.windows->restore_windows_to_capture(app, {}));
      app.force_exit(0);
    });
  });
  worker.join();
  const std::vector<std::uint8_t> magenta{255, 0, 255, 255};
  EXPECT_EQ(card_before, magenta);
  ASSERT_EQ(card_during.size(), 4u);
  EXPECT_NE(card_during, magenta);
  ASSERT_EQ(pin_during.size(), 4u);
  EXPECT_NE(pin_during, magenta);
}

}  // namespace
}  // namespace quorbit::desktop::testing
