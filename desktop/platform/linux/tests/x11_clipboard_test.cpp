// The CLIPBOARD change count and reader against a private X server, with xclip and a
// test owner of our own that can answer, stay silent or send by INCR.
// gtest before Xlib: Xlib's macros (None, Bool, Status) break gtest's templates.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include "desktop/platform/linux/x11_clipboard.h"
#include "desktop/vips/vips.h"
#include "desktop/window_shell/gtk/tests/x_server.h"

namespace quorbit::platform::x11 {
namespace {

using namespace std::chrono_literals;
using Targets = std::vector<std::pair<std::string, std::string>>;

// Every test that uses the clipboard talks to this one shared server, so a selection owner left by
// an earlier step can still be there; tests compare against a count taken first or take ownership
// themselves.
desktop::testing::XServer& server() { return desktop::testing::shared_x_server(); }

// Owns CLIPBOARD on a connection of its own and answers requests on a thread.
class TestOwner {
 public:
  enum class Mode { answer, silent, incremental };
  // The XSync makes the server process the ownership change before the constructor returns, so a
  // read made next reaches this owner. From the thread's start until the destructor joins it, only
  // that thread uses d_.
  TestOwner(Targets targets, Mode mode = Mode::answer) : targets_(std::move(targets)), mode_(mode) {
    d_ = XOpenDisplay(server().display().c_str());
    window_ = XCreateSimpleWindow(d_, DefaultRootWindow(d_), 0, 0, 1, 1, 0, 0, 0);
    XSetSelectionOwner(d_, atom("CLIPBOARD"), window_, CurrentTime);
    XSync(d_, False);
    thread_ = std::thread([this] { serve(); });
  }
  ~TestOwner() {
    // The order matters: the thread sees the flag within about one 20 ms poll, even in the middle
    // of an incremental transfer, and must be gone before its connection closes. Closing the
    // connection destroys the window and so gives up the selection.
    stop_ = true;
    thread_.join();
    XCloseDisplay(d_);
  }

 private:
  Atom atom(const std::string& name) { return XInternAtom(d_, name.c_str(), False); }

  // A property of 0 (None) tells the requestor that the conversion was refused.
  void reply(const XSelectionRequestEvent& request, Atom property) {
    XEvent notify{};
    notify.xselection = {SelectionNotify, 0,        True,        d_, request.requestor, request.selection,
                         request.target,  property, request.time};
    // With an event mask of 0 the event goes to the client that created the requestor window,
    // whatever that client has selected.
    XSendEvent(d_, request.requestor, False, 0, &notify);
  }

  void answer(const XSelectionRequestEvent& request) {
    // Sending no SelectionNotify at all, not even a refusal, leaves the reader with nothing but
    // its own timeout to end the wait.
    if (mode_ == Mode::silent) return;
    if (request.target == atom("TARGETS")) {
      // Xlib takes format 32 data as an array of long, even where long is 64 bits wide; an array
      // of 32-bit integers would be read wrongly. The list of targets is sent whole in incremental
      // mode too.
      std::vector<long> atoms{long(atom("TARGETS"))};
      for (const auto& [name, data] : targets_) atoms.push_back(long(atom(name)));
      XChangeProperty(d_, request.requestor, request.property, XA_ATOM, 32, PropModeReplace,
                      reinterpret_cast<unsigned char*>(atoms.data()), int(atoms.size()));
      return reply(request, request.property);
    }
    for (const auto& [name, data] : targets_) {
      if (atom(name) != request.target) continue;
      if (mode_ == Mode::incremental) return send_incrementally(request, data);
      XChangeProperty(d_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(data.data()), int(data.size()));
      return reply(request, request.property);
    }
    reply(request, 0);
  }

  // INCR: announce the size, then one chunk after each deletion, then an empty chunk.
  void send_incrementally(const XSelectionRequestEvent& request, const std::string& data) {
    // Selected before the reply, because the requestor may delete the property as soon as it hears
    // of it, and a deletion before this call would go unreported.
    XSelectInput(d_, request.requestor, PropertyChangeMask);
    long size = long(data.size());
    XChangeProperty(d_, request.requestor, request.property, atom("INCR"), 32, PropModeReplace,
                    reinterpret_cast<unsigned char*>(&size), 1);
    reply(request, request.property);
    constexpr std::size_t chunk = 64 * 1024;
    // The first deletion awaited is that of the INCR announcement itself. For 300 KiB plus one
    // byte the loop sends four chunks of 65,536 bytes, one of 45,057, and then the empty one at
    // offset 327,680.
    for (std::size_t at = 0;; at += chunk) {
      if (!wait_for_deletion(request)) return;
      auto part = at < data.size() ? data.substr(at, chunk) : std::string();  // empty: the end
      XChangeProperty(d_, request.requestor, request.property, request.target, 8, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(part.data()), int(part.size()));
      XFlush(d_);
      if (part.empty()) break;
    }
  }

  bool wait_for_deletion(const XSelectionRequestEvent& request) {
    // Gives up after five seconds or when the owner is being destroyed, so a reader that abandons
    // the transfer can't block the join. Other events taken from the queue here are dropped.
    for (auto end = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < end && !stop_;) {
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        // The state has to be checked because writing each chunk raises a PropertyNotify for the
        // same window and property, with PropertyNewValue.
        if (event.type == PropertyNotify && event.xproperty.window == request.requestor &&
            event.xproperty.atom == request.property && event.xproperty.state == PropertyDelete)
          return true;
      }
      // Polled only once XPending finds nothing: events Xlib has already read into its queue would
      // not wake the poll. The 20 ms limit is what lets the loop look at stop_ again.
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
    return false;
  }

  void serve() {
    while (!stop_) {
      while (XPending(d_) > 0) {
        XEvent event;
        XNextEvent(d_, &event);
        if (event.type == SelectionRequest) answer(event.xselectionrequest);
        // XSendEvent and XChangeProperty only fill the output buffer, so the answer is pushed out
        // here.
        XFlush(d_);
      }
      pollfd fd{ConnectionNumber(d_), POLLIN, 0};
      ::poll(&fd, 1, 20);
    }
  }

  Targets targets_;
  Mode mode_;
  Display* d_ = nullptr;
  Window window_ = 0;
  // Atomic because the test's thread sets it while the serving thread reads it.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// xclip goes on serving the selection from a background process, so pclose returns while the text
// is still on offer. A failed ASSERT here leaves only this helper, not the test that called it.
void xclip(const std::string& text, const std::string& target = "UTF8_STRING") {
  auto command = "xclip -selection clipboard -t '" + target + "' -display " + server().display();
  FILE* pipe = popen(command.c_str(), "w");
  ASSERT_NE(pipe, nullptr);
  fwrite(text.data(), 1, text.size(), pipe);
  ASSERT_EQ(pclose(pipe), 0);
}

bool eventually(const std::function<bool()>& done) {
  auto end = std::chrono::steady_clock::now() + 10s;
  while (!done() && std::chrono::steady_clock::now() < end) std::this_thread::sleep_for(10ms);
  // Asked once more after the deadline, so a condition met during the last sleep still counts. The
  // predicate can therefore run again after it has succeeded and has to be repeatable.
  return done();
}

// The suffix picks the encoder. The buffer vips hands back belongs to the caller, so it is copied
// into the string and then released with g_free.
std::string png_of(int width, int height, const char* format = ".png") {
  auto image = vips::VImage::black(width, height, vips::VImage::option()->set("bands", 3));
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(format, &buffer, &size);
  std::string out(static_cast<char*>(buffer), size);
  g_free(buffer);
  return out;
}

// A PNG header claiming a huge picture (the rest of the file is missing).
std::string huge_png_header() {
  std::string png = png_of(1, 1);
  // Writes big-endian, as PNG stores its numbers: 60,000 becomes the bytes 00 00 EA 60.
  auto put = [&](std::size_t at, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) png[at + std::size_t(i)] = char(v >> (24 - 8 * i));
  };
  // The width sits at byte 16, after the 8-byte signature and the chunk's length and type, and the
  // height follows at 20. The remaining bytes stay those of the one-pixel picture.
  put(16, 60'000);
  put(20, 60'000);
  return png;
}

TEST(X11Clipboard, CountsOwnerChangesAndReadsAnotherProgramsText) {
  auto counter = ClipboardCounter::open(server().display().c_str());
  auto reader = ClipboardReader::open(server().display().c_str());
  ASSERT_TRUE(counter && reader);
  auto before = counter->count();
  xclip("copied by xclip");
  // The change reaches the counter as an event on its own connection, so it may lag behind xclip's
  // exit.
  ASSERT_TRUE(eventually([&] { return counter->count() > before; }));
  auto snapshot = reader->read();
  ASSERT_TRUE(snapshot.content);
  EXPECT_EQ(snapshot.content->kind, PasteboardContent::Kind::text);
  EXPECT_EQ(snapshot.content->text, "copied by xclip");
  EXPECT_FALSE(snapshot.source_bundle_id);
  EXPECT_FALSE(snapshot.concealed || snapshot.transient || snapshot.auto_generated);

  xclip("file:///tmp/one.png\r\n# comment\r\nfile:///tmp/two%20words.txt\r\n", "text/uri-list");
  ASSERT_TRUE(eventually([&] { return reader->read().content->kind == PasteboardContent::Kind::files; }));
  // The comment line is dropped, the CRLF endings are stripped and %20 is decoded to a space.
  EXPECT_EQ(reader->read().content->files, (std::vector<std::string>{"/tmp/one.png", "/tmp/two words.txt"}));
}

TEST(X11Clipboard, ReadsMarkersSourceAndIncrementalTransfers) {
  auto reader = ClipboardReader::open(server().display().c_str());
  {
    TestOwner owner({{"UTF8_STRING", "hunter2"},
                     {"x-kde-passwordManagerHint", "secret"},
                     {"org.nspasteboard.source", "  org.keepassxc.keepassxc \n"},
                     {"org.nspasteboard.AutoGeneratedType", ""}});
    auto snapshot = reader->read();
    EXPECT_TRUE(snapshot.concealed);
    EXPECT_TRUE(snapshot.auto_generated);
    EXPECT_EQ(snapshot.source_bundle_id, "org.keepassxc.keepassxc");
    EXPECT_EQ(snapshot.content->text, "hunter2");
  }
  {
    // The counterpart to the block above: a hint of "public" conceals nothing, and a transient
    // marker is recognised under another prefix.
    TestOwner owner(
        {{"UTF8_STRING", "x"}, {"x-kde-passwordManagerHint", "public"}, {"de.example.TransientPasteboardType", ""}});
    auto snapshot = reader->read();
    EXPECT_FALSE(snapshot.concealed);
    EXPECT_TRUE(snapshot.transient);
  }
  {
    std::string big(300 * 1024, 'q');
    // The lone byte FF can't occur in UTF-8 and comes back as U+FFFD, which is the three bytes EF
    // BF BD.
    big += "\xff";  // not UTF-8: made valid
    TestOwner owner({{"UTF8_STRING", big}}, TestOwner::Mode::incremental);
    auto snapshot = reader->read();
    ASSERT_TRUE(snapshot.content);
    EXPECT_EQ(snapshot.content->text.substr(0, 300 * 1024), std::string(300 * 1024, 'q'));
    EXPECT_EQ(snapshot.content->text.substr(300 * 1024), "\xEF\xBF\xBD");
  }
}

TEST(X11Clipboard, HostileOwnersAreSkippedWithinTheirLimits) {
  ClipboardLimits limits;
  limits.conversion = 300ms;
  limits.max_transfer = 100 * 1024;
  auto reader = ClipboardReader::open(server().display().c_str(), limits);
  {
    TestOwner owner({{"UTF8_STRING", "never sent"}}, TestOwner::Mode::silent);
    auto start = std::chrono::steady_clock::now();
    auto snapshot = reader->read();
    EXPECT_FALSE(snapshot.content);
    // The bound is ten times the conversion limit, which leaves room for a slow machine and still
    // fails if the reader waits without a limit.
    EXPECT_LT(std::chrono::steady_clock::now() - start, 3s);
  }
  {
    // The announced size of 200 KiB is already over the 100 KiB limit, and the data itself would
    // pass it with the second chunk, at 128 KiB.
    TestOwner owner({{"UTF8_STRING", std::string(200 * 1024, 'z')}}, TestOwner::Mode::incremental);
    EXPECT_FALSE(reader->read().content);  // over the transfer limit
  }
  {
    TestOwner owner({{"image/png", huge_png_header()}, {"UTF8_STRING", "caption"}});
    auto snapshot = reader->read();  // the picture is skipped, the text is what is left
    ASSERT_TRUE(snapshot.content);
    EXPECT_EQ(snapshot.content->kind, PasteboardContent::Kind::text);
  }
  {
    TestOwner owner({{"image/png", png_of(40, 30)},
                     {"text/uri-list", "file:///tmp/a.png\r\n"},
                     {"app.quorbit.clipboard-image-with-file", "1"}});
    auto snapshot = reader->read();  // our own mark puts the picture first
    ASSERT_TRUE(snapshot.content);
    EXPECT_EQ(snapshot.content->kind, PasteboardContent::Kind::image);
    EXPECT_EQ(std::pair(snapshot.content->width, snapshot.content->height), std::pair(40u, 30u));
  }
}

TEST(X11ClipboardPictures, ForeignFormatsBecomePngWithinTheLimits) {
  ASSERT_TRUE(desktop::vips::ready());
  auto jpeg = png_of(20, 10, ".jpg");
  ClipboardLimits limits;
  auto picture = clipboard_picture("image/jpeg", jpeg, limits);
  ASSERT_TRUE(picture);
  EXPECT_TRUE(png_header_size(picture->png));
  EXPECT_EQ(std::pair(picture->width, picture->height), std::pair(20u, 10u));

  // The picture is 20 by 10, so only its width is over the limit; one side too long is enough to
  // refuse it.
  limits.max_side = 15;
  EXPECT_FALSE(clipboard_picture("image/jpeg", jpeg, limits));
  EXPECT_FALSE(clipboard_picture("image/png", huge_png_header(), ClipboardLimits{}));
  EXPECT_FALSE(clipboard_picture("image/bmp", "not a picture", ClipboardLimits{}));
  // The product is exactly 2^32 bytes, which would wrap to 0 in 32-bit arithmetic and pass any
  // limit.
  EXPECT_FALSE(within_picture_limits(32'768, 32'768, ClipboardLimits{}));  // 4 GiB of pixels
  EXPECT_TRUE(within_picture_limits(16'384, 16'384, ClipboardLimits{}));   // exactly 1 GiB
}

TEST(X11ClipboardTargets, WritesOfferTheFormsOtherProgramsRead) {
  // Flattens each target to name=data, so one comparison covers names, contents and order.
  auto names = [](const std::vector<desktop::window_shell::ClipboardTarget>& targets) {
    std::vector<std::string> out;
    for (const auto& t : targets) out.push_back(t.name + "=" + t.data);
    return out;
  };
  EXPECT_EQ(names(clipboard_targets(PasteboardContent::of_text("hi"), "org.gnome.gedit", true)),
            (std::vector<std::string>{"UTF8_STRING=hi", "text/plain;charset=utf-8=hi", "text/plain=hi",
                                      "org.nspasteboard.source=org.gnome.gedit", "x-kde-passwordManagerHint=secret"}));
  // The URI list ends each line with CRLF, while the GNOME form starts with the word copy and has
  // no final newline. The text forms hold plain, unescaped paths, and the empty source adds no
  // target.
  EXPECT_EQ(
      names(clipboard_targets(PasteboardContent::of_files({"/a b", "/c"}), "", false)),
      (std::vector<std::string>{"text/uri-list=file:///a%20b\r\nfile:///c\r\n",
                                "x-special/gnome-copied-files=copy\nfile:///a%20b\nfile:///c", "UTF8_STRING=/a b\n/c",
                                "text/plain;charset=utf-8=/a b\n/c", "text/plain=/a b\n/c"}));
  auto image = clipboard_targets(PasteboardContent::of_image("PNG", 1, 1, "/run/x.png"), "", false);
  EXPECT_EQ(image.front().name, "image/png");
  EXPECT_EQ(image.back().name, "app.quorbit.clipboard-image-with-file");
  // The parser also accepts the GNOME form: the leading copy line and the http address are passed
  // over, and only file URIs become paths.
  EXPECT_EQ(uri_list_paths("copy\nfile:///x\nhttp://not-a-file\n"), std::vector<std::string>{"/x"});
}

}  // namespace
}  // namespace quorbit::platform::x11
