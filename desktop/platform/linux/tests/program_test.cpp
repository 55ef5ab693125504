// quorbit-desktop itself under a private X server with a window manager: a second start
// with the same data folder hands over and ends with 0, and the running one maps its
// library window, kept out of the taskbar while "show_in_dock" is off; a PNG named with
// "--preview" and "--pin-preview" becomes a frameless pinned window kept above, on every
// desktop and out of the taskbar, and runs the resize self-check; a JPEG is refused.
//
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>

#include <X11/Xatom.h>
#include <X11/Xlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/support/program.h"
#include "tests/support/x_session.h"

namespace quorbit::platform::linux_platform {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using test_support::Program;
using test_support::read_file;

// The top-level client window titled `title`, or 0.
Window find_window(Display* d, Window root, const std::string& title) {
  // Searches depth first, because a window manager usually reparents a client into a frame of its
  // own, which puts it below the root's direct children. The first exact match ends the search at
  // every level.
  Window parent = 0, *children = nullptr;
  unsigned count = 0;
  // Also overwrites the local root with the screen's real root window, which the rest of the
  // function does not use.
  if (!XQueryTree(d, root, &root, &parent, &children, &count)) return 0;
  Window found = 0;
  for (unsigned i = 0; i < count && !found; ++i) {
    char* name = nullptr;
    // Xlib allocates the name, so it is freed whether or not it matches.
    if (XFetchName(d, children[i], &name) && name) {
      if (title == name) found = children[i];
      XFree(name);
    }
    if (!found) found = find_window(d, children[i], title);
  }
  // The list is null for a window without children.
  if (children) XFree(children);
  return found;
}

// False also when the window has no such property: the request then succeeds but yields no data.
// The 64 is counted in 32-bit units, so up to 64 states are read.
bool has_state(Display* d, Window w, const char* state) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  Atom wanted = XInternAtom(d, state, False);
  bool found = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_STATE", False), 0, 64, False, XA_ATOM, &type, &format, &items,
                         &after, &data) == Success &&
      data) {
    // Xlib hands out 32-bit properties as an array of longs, eight bytes each on 64-bit Linux,
    // which is the size of Atom. Reading them as 32-bit integers would go wrong there.
    auto* atoms = reinterpret_cast<Atom*>(data);
    for (unsigned long i = 0; i < items; ++i) found = found || atoms[i] == wanted;
    XFree(data);
  }
  return found;
}

TEST(Program, ASecondStartShowsTheLibraryOfTheRunningOneOutOfTheTaskbar) {
  // Declared first, so the X server outlives the programs started on it.
  test_support::XServer x({.window_manager = true});
  auto home = fs::temp_directory_path() / ("quorbit-program-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  // A runtime directory has to be accessible to its owner alone.
  fs::permissions(home / "run", fs::perms::owner_all);
  // Written before the first start; the false value here is what the taskbar check at the end
  // depends on.
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1, "showInDock": false})";
  // Both starts get this same environment, and with it the same home folder, which is what makes
  // the second one meet the first.
  std::vector<std::string> env{"HOME=" + home.string(), "DISPLAY=" + x.display(),
                               "XDG_RUNTIME_DIR=" + (home / "run").string(), "QUORBIT_TRACE_LIFECYCLE=1",
                               "PATH=" + std::string(std::getenv("PATH"))};
  auto errors = home / "first.log";
  Program first({.env = env, .errors = errors});
  ASSERT_TRUE(first.started());
  auto deadline = std::chrono::steady_clock::now() + 60s;
  // Waits until the first start has reached this step of its launch, so that the second one finds
  // it running. Polling ends at the line or at the deadline, and the assertion below tells which.
  while (read_file(errors).find("launch: start the model-server watchdog") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(50ms);
  ASSERT_NE(read_file(errors).find("launch: start the model-server watchdog"), std::string::npos) << read_file(errors);

  Program second({.env = env, .errors = home / "second.log"});
  // A second start that did not hand over would keep running as an application and miss the thirty
  // seconds.
  EXPECT_TRUE(Program::exited_cleanly(second.wait(30s))) << read_file(home / "second.log");

  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  Window library = 0;
  deadline = std::chrono::steady_clock::now() + 30s;
  while (!library && std::chrono::steady_clock::now() < deadline) {
    // Polled, since the second program may end before the first has created its window.
    library = find_window(d, DefaultRootWindow(d), "Quorbit Library");
    if (!library) std::this_thread::sleep_for(100ms);
  }
  ASSERT_NE(library, 0u) << read_file(errors);
  XWindowAttributes attributes{};
  deadline = std::chrono::steady_clock::now() + 10s;
  // Mapping and the taskbar state reach the server separately, so both are awaited. The attributes
  // are looked at only after a successful query; until then the zeroed map_state means unmapped.
  while ((!XGetWindowAttributes(d, library, &attributes) || attributes.map_state != IsViewable ||
          !has_state(d, library, "_NET_WM_STATE_SKIP_TASKBAR")) &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_TRUE(has_state(d, library, "_NET_WM_STATE_SKIP_TASKBAR"));
  // Closed while the X server still runs.
  XCloseDisplay(d);

  EXPECT_TRUE(Program::exited_cleanly(first.stop())) << read_file(errors);
  fs::remove_all(home);
}

// A one-colour opaque PNG of w × h; its zlib stream is stored uncompressed, so no
// library is needed to write it.
std::string png_file(std::uint32_t w, std::uint32_t h) {
  // CRC-32 computed bit by bit: 0u - (c & 1u) is all ones when the low bit is set and zero
  // otherwise, so the polynomial is applied without a branch. Bytes are taken as unsigned, or
  // those from 0x80 up would be sign-extended and spoil the sum.
  auto crc = [](const std::string& bytes) {
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
      c ^= b;
      for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xEDB88320u & (0u - (c & 1u)));
    }
    return ~c;
  };
  // PNG numbers are big-endian: 400 becomes 00 00 01 90.
  auto be32 = [](std::uint32_t v) {
    return std::string{char(v >> 24), char((v >> 16) & 0xFF), char((v >> 8) & 0xFF), char(v & 0xFF)};
  };
  // The checksum covers the type and the data but not the length. Empty data is valid and used for
  // IEND.
  auto chunk = [&](const std::string& type, const std::string& data) {
    return be32(std::uint32_t(data.size())) + type + data + be32(crc(type + data));
  };
  std::string raw;
  for (std::uint32_t y = 0; y < h; ++y) {
    // Each row starts with a filter byte, 0 for unfiltered. A 400 × 300 image therefore gives 300
    // × (1 + 1200) = 360300 bytes.
    raw += '\0';
    for (std::uint32_t x = 0; x < w; ++x) raw += std::string{char(40), char(120), char(200)};
  }
  // zlib: header, stored blocks of at most 65535 bytes, Adler-32.
  std::string z = "\x78\x01";
  // 360300 bytes make five full blocks and a sixth of 32625. The test for at == 0 lets an empty
  // image still get its one final block.
  for (std::size_t at = 0; at < raw.size() || at == 0; at += 65535) {
    auto n = std::min<std::size_t>(65535, raw.size() - at);
    bool last = at + n >= raw.size();
    // The low bit marks the last block and the two type bits above it stay 0 for "stored".
    z += char(last ? 1 : 0);
    // The length is little-endian and followed by its complement: 32625 is 0x7F71, written 71 7F
    // 8E 80. The masks drop the higher bits that ~n sets in a size_t.
    z += char(n & 0xFF);
    z += char(n >> 8);
    z += char(~n & 0xFF);
    z += char((~n >> 8) & 0xFF);
    z += raw.substr(at, n);
    if (last) break;
  }
  std::uint32_t a = 1, b = 0;
  // Adler-32: b adds the already updated a, so the order of the two assignments matters. Reducing
  // at each byte keeps both sums far from overflow.
  for (unsigned char c : raw) a = (a + c) % 65521, b = (b + a) % 65521;
  z += be32(b << 16 | a);
  // The IHDR tail is 8 bits per channel and colour type 2, matching the three bytes per pixel
  // above. Its length is passed explicitly because the literal contains zero bytes, at which a
  // plain string would end.
  return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", be32(w) + be32(h) + std::string("\x08\x02\0\0\0", 5)) +
         chunk("IDAT", z) + chunk("IEND", "");
}

// Sticky as openbox records it: the window's desktop is "all" (0xFFFFFFFF).
bool on_all_desktops(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool all = false;
  if (XGetWindowProperty(d, w, XInternAtom(d, "_NET_WM_DESKTOP", False), 0, 1, False, XA_CARDINAL, &type, &format,
                         &items, &after, &data) == Success &&
      data) {
    // The value arrives in a long that may be sign-extended from 32 bits, so only the low 32 bits
    // are compared.
    all = items == 1 && (*reinterpret_cast<unsigned long*>(data) & 0xFFFFFFFFu) == 0xFFFFFFFFu;
    XFree(data);
  }
  return all;
}

bool undecorated(Display* d, Window w) {
  Atom type = 0;
  int format = 0;
  unsigned long items = 0, after = 0;
  unsigned char* data = nullptr;
  bool none = false;
  // Any type is accepted because this property is commonly stored under its own name as the type,
  // not as a cardinal.
  if (XGetWindowProperty(d, w, XInternAtom(d, "_MOTIF_WM_HINTS", False), 0, 5, False, AnyPropertyType, &type, &format,
                         &items, &after, &data) == Success &&
      data) {
    auto* hints = reinterpret_cast<unsigned long*>(data);
    // The count is checked first, since a shorter property has no third value to read.
    none = items >= 3 && (hints[0] & 2) && hints[2] == 0;  // decorations flag set, no decorations
    XFree(data);
  }
  return none;
}

TEST(Program, APngAtLaunchBecomesAPinThatRunsTheResizeCheckAndAJpegIsRefused) {
  test_support::XServer x({.window_manager = true});
  auto home = fs::temp_directory_path() / ("quorbit-program-pin-" + std::to_string(::getpid()));
  fs::remove_all(home);
  fs::create_directories(home / ".config" / "quorbit");
  fs::create_directories(home / "run");
  fs::permissions(home / "run", fs::perms::owner_all);
  std::ofstream(home / ".config" / "quorbit" / "settings.json") << R"({"onboardingVersion": 1})";
  std::ofstream(home / "shot.png", std::ios::binary) << png_file(400, 300);
  // Begins with JPEG marker bytes instead of the PNG signature. The space after \xE0 also ends the
  // hex escape.
  std::ofstream(home / "photo.jpg", std::ios::binary) << "\xFF\xD8\xFF\xE0 not a png";
  std::vector<std::string> env{"HOME=" + home.string(), "DISPLAY=" + x.display(),
                               "XDG_RUNTIME_DIR=" + (home / "run").string(),
                               "TALVEN_PIN_RESIZE_CHECK=", "PATH=" + std::string(std::getenv("PATH"))};
  auto errors = home / "pin.log";
  Program app({.env = env, .errors = errors, .args = {"--preview", (home / "shot.png").string(), "--pin-preview"}});
  ASSERT_TRUE(app.started());
  auto deadline = std::chrono::steady_clock::now() + 90s;
  // The last of the three cycles is awaited, so the checks below can work on one snapshot of the
  // log.
  while (read_file(errors).find("cycle 3 complete") == std::string::npos && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  auto log = read_file(errors);
  std::size_t lines = 0;
  // Moving on by one character finds the next occurrence; the count catches a repeated cycle, the
  // loop after it a missing or cut-off line.
  for (auto at = log.find("[pin-resize-check] large/small cycle "); at != std::string::npos;
       at = log.find("[pin-resize-check] large/small cycle ", at + 1))
    ++lines;
  EXPECT_EQ(lines, 3u) << log;
  for (int n = 1; n <= 3; ++n)
    EXPECT_NE(log.find("[pin-resize-check] large/small cycle " + std::to_string(n) + " complete\n"), std::string::npos);

  Display* d = XOpenDisplay(x.display().c_str());
  ASSERT_NE(d, nullptr);
  // Not polled: the completed cycles show that the pin is already there.
  Window pin = find_window(d, DefaultRootWindow(d), "Quorbit screenshot");
  ASSERT_NE(pin, 0u) << log;
  XWindowAttributes attributes{};
  ASSERT_TRUE(XGetWindowAttributes(d, pin, &attributes));
  EXPECT_EQ(attributes.map_state, IsViewable);
  EXPECT_TRUE(has_state(d, pin, "_NET_WM_STATE_ABOVE"));
  // Window managers record this either as a state or as a desktop number, so one of the two is
  // enough.
  EXPECT_TRUE(has_state(d, pin, "_NET_WM_STATE_STICKY") || on_all_desktops(d, pin));
  EXPECT_TRUE(has_state(d, pin, "_NET_WM_STATE_SKIP_TASKBAR"));
  EXPECT_TRUE(undecorated(d, pin));
  XCloseDisplay(d);
  // Must come before the next start, which would otherwise meet this one on the same data folder
  // and hand over to it.
  app.stop();

  // A JPEG: one sentence, no card. The same data folder is free again.
  auto refused_log = home / "jpeg.log";
  // Logs to a file of its own, so the search below cannot match output of the first program.
  Program refused({.env = env, .errors = refused_log, .args = {"--preview", (home / "photo.jpg").string()}});
  deadline = std::chrono::steady_clock::now() + 60s;
  while (read_file(refused_log).find("Could not open screenshot") == std::string::npos &&
         std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(100ms);
  EXPECT_NE(read_file(refused_log).find("Could not open screenshot: Choose a PNG image to preview.\n"),
            std::string::npos)
      << read_file(refused_log);
  refused.stop();
  fs::remove_all(home);
}

}  // namespace
}  // namespace quorbit::platform::linux_platform
