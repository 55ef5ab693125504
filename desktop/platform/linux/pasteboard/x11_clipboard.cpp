// The X11 CLIPBOARD selection: change count, reader and the targets of our writes. See
// x11_clipboard.h.
#include "desktop/platform/linux/pasteboard/x11_clipboard.h"

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>
#include <glib.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <fstream>

#include "desktop/platform/linux/x11/app_identity.h"
#include "desktop/vips/vips.h"

namespace quorbit::platform::x11 {

namespace {

using Clock = std::chrono::steady_clock;
using desktop::window_shell::ClipboardTarget;

// Written by clipboard_targets when a picture is offered together with its file.
// ClipboardReader::read then tries the picture first; without the marker the URI list would win
// and our own image would come back as a file.
constexpr std::string_view image_with_file = "app.quorbit.clipboard-image-with-file";
constexpr std::string_view source_marker = "org.nspasteboard.source";
constexpr std::string_view kde_secret_hint = "x-kde-passwordManagerHint";

bool is_transient_marker(std::string_view name) {
  return name == "org.nspasteboard.TransientType" || name == "com.typeit4me.clipping" ||
         name == "Pasteboard generator type" || name.ends_with("TransientPasteboardType");
}

// The result is a view into the caller's storage, so it must not outlive that text. Text of
// nothing but whitespace gives an empty view.
std::string_view trim(std::string_view text) {
  auto first = text.find_first_not_of(" \t\r\n\f\v");
  if (first == std::string_view::npos) return {};
  auto last = text.find_last_not_of(" \t\r\n\f\v");
  return text.substr(first, last - first + 1);
}

// The caller must make sure that four bytes exist from `at` on. The cast through unsigned char
// stops bytes of 0x80 and above from being sign-extended; 00 00 07 80 gives 1920.
std::uint32_t big_endian(std::string_view bytes, std::size_t at) {
  auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
  return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
}

// Valid text is copied as it is; otherwise GLib puts U+FFFD in place of what it cannot read.
// Because the length is passed, an embedded NUL counts as invalid too and is replaced instead of
// cutting the string short.
std::string valid_utf8(std::string_view text) {
  if (g_utf8_validate(text.data(), gssize(text.size()), nullptr)) return std::string(text);
  gchar* valid = g_utf8_make_valid(text.data(), gssize(text.size()));
  std::string out = valid;
  g_free(valid);
  return out;
}

// The program that owns CLIPBOARD: the application of a top-level window of the owner's
// process, else of the owner window itself when it carries a class, else the process's
// own name (a command-line tool such as xclip owns the selection with a bare window).
// When none of these names it (our own process, or a tool that forked away from the
// process that connected), only the process id is given.
std::optional<ForegroundApplication> owner_application(x11::Connection& c) {
  Window owner = XGetSelectionOwner(c.display(), c.atom("CLIPBOARD"));
  if (owner == None) return std::nullopt;
  auto pid = x11::window_pid(c, owner);
  // Gives none when the window has no application id, so that the caller moves on to its next
  // source. The process id of the selection's owner goes before the one found for the window.
  auto named = [&](Window w) -> std::optional<ForegroundApplication> {
    auto application = x11::window_application(c, w);
    if (!application.app_id || application.app_id->empty()) return std::nullopt;
    return ForegroundApplication{application.app_id, pid ? pid : application.pid, application.name,
                                 application.terminal.has_value()};
  };
  // Tested before the window list is walked, so that our own top-level windows are not used to
  // name the owner.
  if (pid && *pid == ::getpid()) return ForegroundApplication{std::nullopt, pid, ""};
  // A process may have several top-level windows; those without an application id are passed over
  // until one gives a name.
  if (pid)
    for (auto window : x11::read_cardinals(c, c.root(), c.atom("_NET_CLIENT_LIST")))
      if (x11::window_pid(c, window) == pid)
        if (auto found = named(window)) return found;
  if (x11::wm_class(c, owner))
    if (auto found = named(owner)) return found;
  if (!pid) return std::nullopt;
  // If the process has already gone, the open and the getline fail and the bare process id is
  // returned below. A name found here serves as both id and display name.
  std::ifstream comm("/proc/" + std::to_string(*pid) + "/comm");
  std::string name;
  if (std::getline(comm, name) && !trim(name).empty()) {
    name = valid_utf8(trim(name));
    return ForegroundApplication{name, pid, name};
  }
  return ForegroundApplication{std::nullopt, pid, ""};
}

// Each Latin-1 byte is its own code point, so those from 0x80 on become two UTF-8 bytes: 0xE9 (é)
// gives 0xC0 | 3 = 0xC3, then 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  for (unsigned char c : text) {
    if (c < 0x80) {
      out += char(c);
    } else {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// Empty when GLib cannot form a URI, as with a relative path; g_free accepts the null pointer of
// that case.
std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

}  // namespace

// ---- change count ---------------------------------------------------------------------

struct ClipboardCounter::Connection {
  std::unique_ptr<x11::Connection> x;
  // The server assigns extension event numbers at run time, so `count` can recognise a selection
  // event only relative to this base.
  int event_base = 0;
  int wake = -1;  // an eventfd: a `count` on another thread that took in events wakes the waiter
  ~Connection() {
    if (wake >= 0) ::close(wake);
  }
};

// Null when the display cannot be opened or has no XFixes. The extension is queried before any of
// its other requests, and the selection is subscribed to before the counter is handed out.
std::unique_ptr<ClipboardCounter> ClipboardCounter::open(const char* display_name) {
  auto x = x11::Connection::open(display_name);
  if (!x) return nullptr;
  int event_base = 0, error_base = 0;
  auto lock = x->lock();
  if (!XFixesQueryExtension(x->display(), &event_base, &error_base)) return nullptr;
  int major = 0, minor = 0;
  XFixesQueryVersion(x->display(), &major, &minor);
  // The two extra masks make the count also move when the owner's window is destroyed or its
  // client disconnects, not just when a new owner takes over.
  XFixesSelectSelectionInput(x->display(), x->root(), x->atom("CLIPBOARD"),
                             XFixesSetSelectionOwnerNotifyMask | XFixesSelectionWindowDestroyNotifyMask |
                                 XFixesSelectionClientCloseNotifyMask);
  // Waits until the server has processed the subscription, so an owner change that follows `open`
  // is not missed.
  XSync(x->display(), False);
  lock.unlock();
  std::unique_ptr<ClipboardCounter> counter(new ClipboardCounter);
  counter->connection_ = std::make_unique<Connection>();
  counter->connection_->x = std::move(x);
  counter->connection_->event_base = event_base;
  // Non-blocking, so draining it can never hang the waiter. If it cannot be created the value is
  // -1, and `wait_for_change` polls the socket alone.
  counter->connection_->wake = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  return counter;
}

ClipboardCounter::~ClipboardCounter() = default;

// Counts ownership notices, not differences in content: copying the same text twice still moves
// it. mutex_ is taken before the connection's lock, the same order as in the reader.
std::uint64_t ClipboardCounter::count() {
  std::lock_guard guard(mutex_);
  auto& x = *connection_->x;
  auto lock = x.lock();
  Display* d = x.display();
  const std::uint64_t before = count_;
  // XPending flushes and reads what the server has sent; the events are counted, never
  // waited for.
  while (XPending(d) > 0) {
    XEvent event;
    XNextEvent(d, &event);
    // Events of other types are taken off the queue and dropped.
    if (event.type == connection_->event_base + XFixesSelectionNotify) ++count_;
  }
  // A waiter blocked on the socket would not see the events this call took off it.
  if (count_ != before && connection_->wake >= 0) {
    const std::uint64_t one = 1;
    (void)::write(connection_->wake, &one, sizeof one);
  }
  return count_;
}

// Returns as soon as the count differs from `since`, in either direction, so a stale value returns
// at once. On time-out the result may equal `since`, which tells the caller that nothing changed.
std::uint64_t ClipboardCounter::wait_for_change(std::uint64_t since, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (auto now = count(); now != since) return now;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return count();
    // With no eventfd just the first entry is passed to poll, and the second keeps its zero
    // revents. The timeout below gets one millisecond more because `left` was rounded down: 5.7 ms
    // left becomes 5, and poll waits up to 6.
    std::array<pollfd, 2> fds{pollfd{ConnectionNumber(connection_->x->display()), POLLIN, 0},
                              pollfd{connection_->wake, POLLIN, 0}};
    // The socket is only watched here; the events are taken in by `count`, under the
    // locks, on the next turn.
    if (::poll(fds.data(), connection_->wake >= 0 ? 2 : 1, int(left.count()) + 1) > 0 && fds[1].revents) {
      // Reading resets the eventfd; left set, it would make every later poll return immediately. A
      // signal that `count` raised in an earlier call of this method may still be pending, which
      // costs one extra turn of the loop.
      std::uint64_t drained = 0;
      (void)::read(connection_->wake, &drained, sizeof drained);
    }
  }
}

// ---- reading ---------------------------------------------------------------------------

struct ClipboardReader::Connection {
  // `ClipboardReader::open` fills this struct by position, so the order of the fields must match
  // its initialiser.
  std::unique_ptr<x11::Connection> x;
  Window window = 0;  // our requestor window; conversions land in its property
  Atom property = 0;  // "QUORBIT_CLIPBOARD"
  ClipboardLimits limits;

  // Waits for an event matching `wanted` until the deadline; false on time-out.
  template <class Wanted>
  bool wait_for(XEvent& event, Clock::time_point deadline, Wanted&& wanted) {
    // Events that do not match are discarded, so a caller must not rely on seeing them later. On
    // success `event` holds the match.
    Display* d = x->display();
    for (;;) {
      while (XPending(d) > 0) {
        XNextEvent(d, &event);
        if (wanted(event)) return true;
      }
      auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
      // Tested after the queue has been emptied, so an answer that has already arrived counts even
      // if the deadline has passed.
      if (left <= 0) return false;
      // Sleeps at most 50 ms at a time. The result of poll is not needed, since the next turn
      // looks at the queue and the clock again.
      pollfd fd{ConnectionNumber(d), POLLIN, 0};
      ::poll(&fd, 1, int(std::min<long long>(left, 50)));
    }
  }

  // Reads and deletes the property: its type and bytes; none when it is missing or over
  // the transfer limit. Format 32 items come out as 32-bit values.
  std::optional<std::pair<Atom, std::string>> take_property() {
    Display* d = x->display();
    std::string bytes;
    Atom type = 0;
    long offset = 0;
    // Each turn reads one piece without deleting the property, which has to stay until its last
    // piece is in.
    for (;;) {
      int format = 0;
      unsigned long items = 0, after = 0;
      unsigned char* data = nullptr;
      constexpr long chunk = 1 << 18;  // 32-bit units: 1 MiB per request
      if (XGetWindowProperty(d, window, property, offset, chunk, False, AnyPropertyType, &type, &format, &items, &after,
                             &data) != Success) {
        return std::nullopt;
      }
      // A type of None means that the property does not exist. An existing but empty property
      // passes on with no bytes, which is how the end of an INCR transfer is told from a failure.
      if (type == 0) {
        if (data) XFree(data);
        return std::nullopt;
      }
      // On 64-bit systems each long takes eight bytes although it carries 32 bits. Storing four
      // bytes per item lets `targets` read the list in steps of four.
      if (format == 32) {
        // Xlib hands 32-bit items as longs.
        for (unsigned long i = 0; i < items; ++i) {
          auto value = std::uint32_t(reinterpret_cast<unsigned long*>(data)[i]);
          bytes.append(reinterpret_cast<const char*>(&value), 4);
        }
      } else {
        bytes.append(reinterpret_cast<const char*>(data), items * std::size_t(format / 8));
      }
      if (data) XFree(data);
      // The offset counts 32-bit units whatever the format: a full chunk of 1,048,576 eight-bit
      // items moves it by 1,048,576 × 8 / 32 = 262,144.
      offset += long(items * std::size_t(format) / 32);
      // Checked after each piece, so the buffer can pass the limit by at most one chunk before the
      // transfer is given up.
      if (bytes.size() > limits.max_transfer) {
        XDeleteProperty(d, window, property);
        return std::nullopt;
      }
      // The test for zero items ends the loop when a reply brings no progress although bytes are
      // said to remain.
      if (after == 0 || items == 0) break;
    }
    // The deletion is also a signal: in an INCR transfer it tells the owner to write the next
    // chunk, and for the INCR property itself it starts the transfer.
    XDeleteProperty(d, window, property);
    return std::pair{type, std::move(bytes)};
  }

  // The INCR transfer that follows a property of type INCR: chunks until an empty one.
  std::optional<std::string> take_incremental() {
    // `convert` has already taken the INCR property, and so started the owner. The time limit is
    // renewed for each chunk, so a long transfer may take longer than limits.conversion in total,
    // while one stalled chunk ends it.
    Display* d = x->display();
    std::string bytes;
    for (;;) {
      XEvent event;
      auto deadline = Clock::now() + limits.conversion;
      // Our own deletions raise PropertyNotify as well, with the state PropertyDelete; without the
      // test for PropertyNewValue they would pass for arriving chunks.
      bool arrived = wait_for(event, deadline, [&](const XEvent& e) {
        return e.type == PropertyNotify && e.xproperty.window == window && e.xproperty.atom == property &&
               e.xproperty.state == PropertyNewValue;
      });
      if (!arrived) return std::nullopt;
      auto chunk = take_property();
      if (!chunk) return std::nullopt;
      if (chunk->second.empty()) return bytes;
      bytes += chunk->second;
      // take_property bounds a single chunk; this bounds their sum.
      if (bytes.size() > limits.max_transfer) {
        // Stop listening: the owner's further chunks land in a property nobody reads.
        XSync(d, False);
        return std::nullopt;
      }
    }
  }

  // The owner's answer for one target, bounded in time and size; none when it refuses,
  // stays silent or sends too much.
  std::optional<std::string> convert(std::string_view target_name) {
    // The caller holds the connection's lock. One property serves all conversions, so they must
    // run one after another.
    Display* d = x->display();
    Atom clipboard = x->atom("CLIPBOARD");
    Atom target = x->atom(std::string(target_name).c_str());
    // Clears what an earlier conversion may have left, so that old bytes are not taken for this
    // answer.
    XDeleteProperty(d, window, property);
    XConvertSelection(d, clipboard, target, property, window, CurrentTime);
    XFlush(d);
    XEvent event;
    // Comparing the target as well drops a late answer to an earlier request for another target
    // that had timed out.
    bool answered = wait_for(event, Clock::now() + limits.conversion, [&](const XEvent& e) {
      return e.type == SelectionNotify && e.xselection.requestor == window && e.xselection.selection == clipboard &&
             e.xselection.target == target;
    });
    // An owner refuses a conversion by answering with the property None.
    if (!answered || event.xselection.property == 0) return std::nullopt;
    auto value = take_property();
    if (!value) return std::nullopt;
    // INCR means that the value was too large for one property: what was just read is only an
    // announcement, and the data follows in chunks.
    if (value->first == x->atom("INCR")) return take_incremental();
    return std::move(value->second);
  }

  // The names of the targets the owner offers, in its order; empty when there is no owner, no
  // answer or an unusable list.
  std::vector<std::string> targets() {
    std::vector<std::string> names;
    auto list = convert("TARGETS");
    if (!list) return names;
    std::vector<Atom> atoms;
    for (std::size_t i = 0; i + 4 <= list->size(); i += 4) {
      std::uint32_t value = 0;
      std::memcpy(&value, list->data() + i, 4);
      if (value != 0) atoms.push_back(value);
    }
    // The list comes from another program, so its length is bounded before the names are
    // requested.
    if (atoms.empty() || atoms.size() > 4096) return names;
    std::vector<char*> raw(atoms.size(), nullptr);
    // An atom that the server does not know raises an X error, and Xlib's default handler would
    // end the process.
    ErrorTrap trap(*x);
    if (XGetAtomNames(d(), atoms.data(), int(atoms.size()), raw.data())) {
      for (char* name : raw) {
        if (name) names.emplace_back(name);
        if (name) XFree(name);
      }
    }
    (void)trap.error();
    return names;
  }

  Display* d() const { return x->display(); }
};

std::unique_ptr<ClipboardReader> ClipboardReader::open(const char* display_name, ClipboardLimits limits) {
  auto x = x11::Connection::open(display_name);
  if (!x) return nullptr;
  auto lock = x->lock();
  Display* d = x->display();
  // The window is never mapped; it exists to receive the converted data as a property.
  Window window = XCreateSimpleWindow(d, x->root(), -10, -10, 1, 1, 0, 0, 0);
  // Without this mask no PropertyNotify would arrive, and every INCR transfer would time out.
  XSelectInput(d, window, PropertyChangeMask);
  Atom property = x->atom("QUORBIT_CLIPBOARD");
  XSync(d, False);
  lock.unlock();
  std::unique_ptr<ClipboardReader> reader(new ClipboardReader);
  reader->connection_ = std::make_unique<Connection>(Connection{std::move(x), window, property, limits});
  return reader;
}

ClipboardReader::~ClipboardReader() = default;

// False means that nobody owns CLIPBOARD; true does not promise that any target gave data, as
// those that fail are skipped. `each` runs while both mutex_ and the connection's lock are held,
// so it should not call back into this reader.
bool ClipboardReader::read_targets(const std::function<void(const std::string& name, std::string data)>& each) {
  std::lock_guard guard(mutex_);
  auto& c = *connection_;
  auto lock = c.x->lock();
  if (XGetSelectionOwner(c.d(), c.x->atom("CLIPBOARD")) == 0) return false;
  // These targets describe the selection or ask the owner to act, and hold no content. DELETE and
  // the INSERT ones have side effects, so converting them just to look could change the owner's
  // data.
  constexpr std::array<std::string_view, 7> bookkeeping{
      "TARGETS", "MULTIPLE", "TIMESTAMP", "SAVE_TARGETS", "INSERT_SELECTION", "INSERT_PROPERTY", "DELETE"};
  for (const auto& name : c.targets()) {
    if (std::ranges::find(bookkeeping, name) != bookkeeping.end()) continue;
    if (auto data = c.convert(name)) each(name, std::move(*data));
  }
  return true;
}

// One list of targets drives the whole read: first the markers, then one kind of content, then the
// owner. With no owner the list is empty and the snapshot has no content.
PasteboardSnapshot ClipboardReader::read() {
  std::lock_guard guard(mutex_);
  auto& c = *connection_;
  auto lock = c.x->lock();
  PasteboardSnapshot snapshot;
  auto names = c.targets();
  auto offered = [&](std::string_view name) { return std::ranges::find(names, name) != names.end(); };

  // For these markers the mere presence of the name counts; their data is not requested.
  for (const auto& name : names) {
    if (is_transient_marker(name)) snapshot.transient = true;
    if (name == "org.nspasteboard.AutoGeneratedType") snapshot.auto_generated = true;
    if (name == "org.nspasteboard.ConcealedType" || name == "com.agilebits.onepassword") snapshot.concealed = true;
  }
  // This hint needs its value read: just "secret" conceals, and a missing answer or another word
  // does not. The request is skipped when a marker above has already settled it.
  if (!snapshot.concealed && offered(kde_secret_hint)) {
    auto hint = c.convert(kde_secret_hint);
    snapshot.concealed = hint && trim(*hint) == "secret";
  }
  if (offered(source_marker)) {
    if (auto source = c.convert(source_marker); source && !trim(*source).empty())
      snapshot.source_bundle_id = valid_utf8(trim(*source));
  }

  // A URI list with no local file, such as one of web links, gives no paths; the next target is
  // tried, and in the end the caller goes on to other kinds.
  auto files = [&]() -> std::optional<PasteboardContent> {
    for (std::string_view target : {"text/uri-list", "x-special/gnome-copied-files"}) {
      if (!offered(target)) continue;
      auto body = c.convert(target);
      if (!body) continue;
      auto paths = uri_list_paths(*body);
      if (!paths.empty()) return PasteboardContent::of_files(std::move(paths));
    }
    return std::nullopt;
  };
  // PNG goes first because it can be kept without re-encoding; the other image types follow in the
  // owner's order. One that is empty, unreadable or over the limits does not stop the search.
  auto picture = [&]() -> std::optional<PasteboardContent> {
    std::vector<std::string> candidates;
    if (offered("image/png")) candidates.emplace_back("image/png");
    for (const auto& name : names)
      if (name.starts_with("image/") && name != "image/png") candidates.push_back(name);
    for (const auto& target : candidates) {
      auto bytes = c.convert(target);
      if (!bytes || bytes->empty()) continue;
      if (auto image = clipboard_picture(target, *bytes, c.limits)) return image;
    }
    return std::nullopt;
  };
  // The first target that answers wins, even with empty text. STRING is Latin-1 by convention and
  // is converted; the others are taken as UTF-8 and repaired where invalid.
  auto text = [&]() -> std::optional<PasteboardContent> {
    for (std::string_view target : {"UTF8_STRING", "text/plain;charset=utf-8", "STRING", "text/plain"}) {
      if (!offered(target)) continue;
      auto body = c.convert(target);
      if (!body) continue;
      return PasteboardContent::of_text(target == "STRING" ? latin1_to_utf8(*body) : valid_utf8(*body));
    }
    return std::nullopt;
  };
  if (offered(image_with_file)) {
    snapshot.content = picture();
    if (!snapshot.content) snapshot.content = files();
  } else {
    // Files normally win, so a copied file that also offers an image of itself is read as a file.
    // Text comes last, since file and picture copies often carry paths as text too.
    snapshot.content = files();
    if (!snapshot.content) snapshot.content = picture();
  }
  if (!snapshot.content) snapshot.content = text();
  // Looked up after the conversions, so it names the owner at this moment, and skipped when there
  // is no content to attribute.
  if (snapshot.content) snapshot.owner = owner_application(*c.x);
  return snapshot;
}

// ---- pure parts ---------------------------------------------------------------------

std::optional<std::pair<std::uint32_t, std::uint32_t>> png_header_size(std::string_view bytes) {
  // 33 bytes are the 8-byte signature and the whole IHDR chunk: 4 of length, 4 of type, 13 of data
  // and 4 of CRC. The type therefore stands at 12, the width at 16 and the height at 20.
  if (bytes.size() < 33 || !bytes.starts_with("\x89PNG\r\n\x1a\n") || bytes.substr(12, 4) != "IHDR")
    return std::nullopt;
  auto width = big_endian(bytes, 16), height = big_endian(bytes, 20);
  if (width == 0 || height == 0) return std::nullopt;
  return std::pair{width, height};
}

// Four bytes per pixel are assumed. The cast makes the product 64 bits wide: in 32 bits, 65,536 ×
// 65,536 would wrap to 0 and pass.
bool within_picture_limits(std::uint32_t width, std::uint32_t height, const ClipboardLimits& limits) {
  return width > 0 && height > 0 && width <= limits.max_side && height <= limits.max_side &&
         std::uint64_t(width) * height * 4 <= limits.max_pixel_bytes;
}

// The result is always offered as PNG. Data with a PNG header is passed through undecoded;
// anything else, including "image/png" without a valid header, is loaded by libvips and saved as
// PNG.
std::optional<PasteboardContent> clipboard_picture(std::string_view target, std::string_view bytes,
                                                   const ClipboardLimits& limits) {
  if (target == "image/png") {
    if (auto size = png_header_size(bytes)) {
      if (!within_picture_limits(size->first, size->second, limits)) return std::nullopt;
      return PasteboardContent::of_image(std::string(bytes), size->first, size->second);
    }
  }
  if (!desktop::vips::ready()) return std::nullopt;
  // The loader reads only the header here; the limits are checked before any pixel is
  // decoded.
  desktop::vips::Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr));
  // libvips collects messages in a buffer shared by the process; clearing it keeps this failure
  // out of a later error's text.
  if (!image) {
    vips_error_clear();
    return std::nullopt;
  }
  auto width = std::uint32_t(vips_image_get_width(image.get()));
  auto height = std::uint32_t(vips_image_get_height(image.get()));
  if (!within_picture_limits(width, height, limits)) return std::nullopt;
  void* png = nullptr;
  size_t size = 0;
  // Saving is what makes libvips decode the pixels. They are still read from `bytes`, which must
  // stay alive until this call is done.
  if (vips_pngsave_buffer(image.get(), &png, &size, nullptr) != 0) {
    vips_error_clear();
    return std::nullopt;
  }
  std::string out(static_cast<const char*>(png), size);
  g_free(png);
  return PasteboardContent::of_image(std::move(out), width, height);
}

std::vector<std::string> uri_list_paths(std::string_view body) {
  std::vector<std::string> paths;
  while (!body.empty()) {
    auto end = body.find('\n');
    // Trimming also removes the CR of the CRLF line ends. On a last line without a newline `end`
    // is npos, and substr takes the rest.
    auto line = trim(body.substr(0, end));
    body = end == std::string_view::npos ? std::string_view() : body.substr(end + 1);
    // Lines starting with '#' are comments in a URI list; "copy" and "cut" are the verb that heads
    // the GNOME format.
    if (line.empty() || line.starts_with('#') || line == "copy" || line == "cut") continue;
    std::string uri(line);
    // GLib gives null for a URI that is not a local file, and such lines are left out without
    // failing the rest.
    if (gchar* path = g_filename_from_uri(uri.c_str(), nullptr, nullptr)) {
      paths.emplace_back(path);
      g_free(path);
    }
  }
  return paths;
}

// The counterpart of `ClipboardReader::read`: the names and values written here are those it looks
// for, so both must change together.
std::vector<ClipboardTarget> clipboard_targets(const PasteboardContent& content, std::string_view source,
                                               bool concealed) {
  std::vector<ClipboardTarget> targets;
  auto text_targets = [&](const std::string& text) {
    for (const char* name : {"UTF8_STRING", "text/plain;charset=utf-8", "text/plain"}) targets.push_back({name, text});
  };
  switch (content.kind) {
    case PasteboardContent::Kind::text:
      text_targets(content.text);
      break;
    case PasteboardContent::Kind::files: {
      std::string uris, copied = "copy", paths;
      for (const auto& path : content.files) {
        auto uri = file_uri(path);
        uris.append(uri).append("\r\n");
        copied.append(1, '\n').append(uri);
        if (!paths.empty()) paths.append(1, '\n');
        paths.append(path);
      }
      targets.push_back({"text/uri-list", uris});
      targets.push_back({"x-special/gnome-copied-files", copied});
      text_targets(paths);
      break;
    }
    case PasteboardContent::Kind::image:
      targets.push_back({"image/png", content.png});
      // With a staged file the picture can also be pasted where a file or a path is expected. The
      // marker's value is not read back; its presence among the targets is enough.
      if (content.staged_path) {
        auto uri = file_uri(*content.staged_path);
        targets.push_back({"text/uri-list", std::string(uri).append("\r\n")});
        targets.push_back({"x-special/gnome-copied-files", std::string("copy\n").append(uri)});
        text_targets(*content.staged_path);
        targets.push_back({std::string(image_with_file), "1"});
      }
      break;
  }
  if (!source.empty()) targets.push_back({std::string(source_marker), std::string(source)});
  // `read` compares this value with "secret" after trimming, so a concealed copy of ours is
  // recognised as concealed again.
  if (concealed) targets.push_back({std::string(kde_secret_hint), "secret"});
  return targets;
}

}  // namespace quorbit::platform::x11
