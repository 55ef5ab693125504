// Window owners, application ids, names and icons against a real X server and desktop
// entries written for the test.
// GoogleTest before Xlib, whose macros (None, Bool) clash with its names.
#include <gtest/gtest.h>
#include <vips/vips8>

#include "desktop/platform/linux/x11/app_identity.h"

#include <X11/Xatom.h>

#include <filesystem>
#include <fstream>

#include "tests/support/x_session.h"

namespace quorbit::platform::x11 {
namespace {

namespace fs = std::filesystem;
using test_support::FakeXClient;
using test_support::XSession;

// Desktop entries and a theme icon of our own, in place of the machine's, set before
// GIO reads its data folders.
class DesktopEntries : public ::testing::Environment {
 public:
  void SetUp() override {
    // The process id in the name keeps two runs of the test program on one machine from writing
    // into, or removing, each other's folder.
    root_ = fs::temp_directory_path() / ("quorbit-x11-apps-" + std::to_string(getpid()));
    fs::create_directories(root_ / "applications");
    fs::create_directories(root_ / "icons/hicolor/128x128/apps");
    write("applications/org.example.Viewer.desktop",
          "[Desktop Entry]\nType=Application\nName=Example Viewer\nExec=true\nIcon=org.example.Viewer\n");
    // The file name gives the id "sketchpad-app", while windows carry the class "Sketchpad", so
    // only StartupWMClass links the two. The entry has no Icon key, which the icon test below
    // relies on.
    write("applications/sketchpad-app.desktop",
          "[Desktop Entry]\nType=Application\nName=Sketch Pad\nExec=true\nStartupWMClass=Sketchpad\n");
    // Nothing creates "home", so the user's own data folder is an empty place and entries
    // installed for the person running the tests can't match.
    setenv("XDG_DATA_HOME", (root_ / "home").c_str(), 1);
    // The private desktop's folder stays for the MIME database, which image loading needs.
    setenv("XDG_DATA_DIRS", (root_.string() + ":" + test_support::private_desktop().data_dir().string()).c_str(), 1);
    VIPS_INIT("test");
    // new_from_image keeps the size and band count of the black image and fills it with one
    // colour: 128 by 128, opaque green. A flat colour survives scaling, so any pixel can be
    // compared exactly later.
    auto icon = vips::VImage::black(128, 128, vips::VImage::option()->set("bands", 4)).new_from_image({0, 200, 0, 255});
    icon.write_to_file((root_ / "icons/hicolor/128x128/apps/org.example.Viewer.png").c_str());
  }
  void TearDown() override { fs::remove_all(root_); }

 private:
  void write(const std::string& relative, const std::string& text) { std::ofstream(root_ / relative) << text; }
  fs::path root_;
};
// The variable exists only for its initialiser, which registers the environment before main runs
// the tests. GoogleTest takes ownership of the object and deletes it.
const auto* const entries_environment = ::testing::AddGlobalTestEnvironment(new DesktopEntries);

// libvips reads the bytes in place and decodes them on demand, so the string must outlive the
// returned image. Callers pass a PNG that they keep in a local optional.
vips::VImage decode(const std::string& png) { return vips::VImage::new_from_buffer(png.data(), png.size(), ""); }

TEST(AppIdentity, WindowsAreNamedByGtkIdDesktopEntryClassOrNothing) {
  XSession session;
  // Each window leaves out one more source of identity: the first has a GTK id that must win over
  // its class, the second a class known to an entry, the third a class no entry knows, and the
  // last has neither.
  FakeXClient client(session, {"--window", "name=gtk,gtkid=org.example.Viewer,class=Viewer,title=Doc", "--window",
                               "name=sketch,class=Sketchpad,pid=4242", "--window", "name=plain,class=Mystery",
                               "--window", "name=bare,pid=none"});
  auto c = Connection::open(session.name().c_str());
  ASSERT_TRUE(c);
  struct Row {
    const char* window;
    std::optional<std::string> app_id;
    std::string name;
    std::optional<std::int32_t> pid;
  };
  const Row rows[] = {
      {"gtk", "org.example.Viewer", "Example Viewer", client.pid()},
      {"sketch", "sketchpad-app", "Sketch Pad", 4242},
      {"plain", "Mystery", "Mystery", client.pid()},
      // No _NET_WM_PID: the X-Resource extension names the client's process.
      {"bare", std::nullopt, "Unknown app", client.pid()},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.window);
    auto app = window_application(*c, client.window(row.window));
    EXPECT_EQ(app.app_id, row.app_id);
    EXPECT_EQ(app.name, row.name);
    EXPECT_EQ(app.pid, row.pid);
  }
  EXPECT_EQ(window_title(*c, client.window("gtk")), "Doc");
  EXPECT_EQ(window_title(*c, client.window("bare")), "");
}

TEST(AppIdentity, ForeignPropertiesAreCappedAndRepairedAndClosedWindowsReadAsNothing) {
  XSession session;
  auto c = Connection::open(session.name().c_str());
  ASSERT_TRUE(c);
  Window w = XCreateSimpleWindow(c->display(), c->root(), 0, 0, 10, 10, 0, 0, 0);
  // The byte 0xFF can't occur in UTF-8, so the reader has to replace it. The 102,400 letters added
  // next push the property past the size the reader accepts.
  std::string title = "ok\xff";
  title += std::string(100 * 1024, 'a');
  XChangeProperty(c->display(), w, c->atom("_NET_WM_NAME"), c->atom("UTF8_STRING"), 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(title.data()), int(title.size()));
  const std::string latin1 = "caf\xe9";
  XChangeProperty(c->display(), w, XA_WM_NAME, XA_STRING, 8, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(latin1.data()), int(latin1.size()));
  XSync(c->display(), False);

  auto read = window_title(*c, w);
  // The literal is split because a hex escape takes as many hex digits as follow: "\xBDaaa" in one
  // piece would be read as a single, too large character.
  EXPECT_TRUE(
      read.starts_with("ok\xEF\xBF\xBD"
                       "aaa"));
  // The cap counts the bytes read from the server. The repair then turns one bad byte into the
  // three bytes EF BF BD, hence the two extra.
  EXPECT_LE(read.size(), max_property_bytes + 2);
  EXPECT_EQ(read_text(*c, w, XA_WM_NAME), "caf\xC3\xA9");

  XDestroyWindow(c->display(), w);
  XSync(c->display(), False);
  // Every reader of a window that closed answers nothing; the program goes on.
  EXPECT_EQ(window_title(*c, w), "");
  EXPECT_FALSE(wm_class(*c, w));
  EXPECT_FALSE(window_pid(*c, w));
  EXPECT_FALSE(window_icon_png(*c, w, 64));
  ErrorTrap trap(*c);
  // XMapWindow has no reply, so its BadWindow arrives later than the call. The trap must still be
  // in place when trap.error() collects it; Xlib's default handler would end the process.
  XMapWindow(c->display(), w);
  auto error = trap.error();
  ASSERT_TRUE(error);
  EXPECT_EQ(error->error_code, BadWindow);
}

TEST(AppIdentity, PickIconChoosesSizeAndSkipsIconsTheDataCannotHold) {
  // Lays icons end to end as width, height, then one ARGB word per pixel: {8, 8} gives 2 + 64 = 66
  // words. The cast keeps the pixel count from being computed in 32 bits.
  auto icons = [](std::vector<std::pair<std::uint32_t, std::uint32_t>> sizes) {
    std::vector<std::uint32_t> data;
    std::uint32_t shade = 1;
    for (auto [w, h] : sizes) {
      data.push_back(w);
      data.push_back(h);
      data.insert(data.end(), std::size_t(w) * h, 0xFF000000u | shade++);
    }
    return data;
  };
  auto size_of = [](const std::optional<desktop::records::RgbaImage>& image) {
    return image ? std::pair(image->width, image->height) : std::pair(0u, 0u);
  };
  // An exact fit for the edge of 64 wins; with nothing that large the biggest is taken (32), and
  // with only larger ones the smallest of them (128).
  EXPECT_EQ(size_of(pick_icon(icons({{16, 16}, {128, 128}, {64, 64}}), 64)), std::pair(64u, 64u));
  EXPECT_EQ(size_of(pick_icon(icons({{16, 16}, {32, 32}}), 64)), std::pair(32u, 32u));
  EXPECT_EQ(size_of(pick_icon(icons({{256, 256}, {128, 128}}), 64)), std::pair(128u, 128u));
  // A zero side or one of 1025 is passed over, but its pixels still have to be stepped across, or
  // the reader would not land on the header of the 8 by 8 icon.
  EXPECT_EQ(size_of(pick_icon(icons({{0, 5}, {1025, 1}, {8, 8}}), 64)), std::pair(8u, 8u));
  // A header that claims more pixels than follow ends the list.
  auto truncated = icons({{8, 8}});
  truncated.push_back(100);
  truncated.push_back(100);
  truncated.push_back(0);
  EXPECT_EQ(size_of(pick_icon(truncated, 64)), std::pair(8u, 8u));
  // In 32 bits this width times this height wraps round to 1, which would seem to fit in the three
  // words that follow. The product has to be checked without wrapping.
  auto only_lying = std::vector<std::uint32_t>{0xFFFFFFFFu, 0xFFFFFFFFu, 1, 2, 3};
  EXPECT_FALSE(pick_icon(only_lying, 64));
  // ARGB becomes straight RGBA.
  auto one = pick_icon(std::vector<std::uint32_t>{1, 1, 0x80112233u}, 64);
  ASSERT_TRUE(one);
  // The word 0x80112233 holds alpha first; the bytes come out as red, green, blue, alpha, with the
  // colours not multiplied by the alpha of 0x80.
  EXPECT_EQ(one->pixels, (std::vector<std::uint8_t>{0x11, 0x22, 0x33, 0x80}));
}

TEST(AppIdentity, IconsFromTheWindowAndTheThemeFitTheEdge) {
  XSession session;
  FakeXClient client(session, {"--window", "name=icon,icon=128", "--window", "name=small,icon=32"});
  auto c = Connection::open(session.name().c_str());
  ASSERT_TRUE(c);
  auto big = window_icon_png(*c, client.window("icon"), 64);
  ASSERT_TRUE(big);
  auto image = decode(*big);
  EXPECT_EQ(image.width(), 64);
  EXPECT_EQ(image.height(), 64);
  EXPECT_EQ(image.getpoint(10, 10), (std::vector<double>{255, 0, 0, 255}));
  // The edge is an upper limit: 128 is scaled down to 64, while 32 stays 32 and is not enlarged.
  auto small = window_icon_png(*c, client.window("small"), 64);
  ASSERT_TRUE(small);
  EXPECT_EQ(decode(*small).width(), 32);

  auto themed = application_icon_png("org.example.Viewer", 64);
  ASSERT_TRUE(themed);
  EXPECT_EQ(decode(*themed).width(), 64);
  EXPECT_EQ(decode(*themed).getpoint(1, 1), (std::vector<double>{0, 200, 0, 255}));
  // An entry without an Icon key and an id without an entry both give no icon, not a generic one.
  EXPECT_FALSE(application_icon_png("sketchpad-app", 64));
  EXPECT_FALSE(application_icon_png("not-installed", 64));
  EXPECT_EQ(desktop_entry("org.example.Viewer.desktop")->name, "Example Viewer");
}

}  // namespace
}  // namespace quorbit::platform::x11
