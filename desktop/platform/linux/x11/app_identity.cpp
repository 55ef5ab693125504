// Window owners, application ids, names and icons on X11. See app_identity.h.
#include "desktop/platform/linux/x11/app_identity.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XRes.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gio/gdesktopappinfo.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>

#include <fmt/format.h>

#include "core/png/encode.h"
#include "core/process/process.h"

namespace quorbit::platform::x11 {

// ---- connections and the error handler ----------------------------------------------

namespace {

// Our connections by display, for the process-wide error handler. Never destroyed: a
// connection held in a function's static (the focus connection) is closed at exit after
// a static map made later would already be gone, and its erase would free freed memory.
std::mutex registry_mutex;
// The pointer is a function-local static, so the map exists from first use whatever the order of
// static initialisation. Callers hold registry_mutex while they use the returned reference.
std::map<Display*, Connection*>& registry() {
  static auto* connections = new std::map<Display*, Connection*>;
  return *connections;
}
// The handler that was installed before ours, when it was not Xlib's own (a toolkit's
// handler installed later is chained for displays that are not ours).
XErrorHandler previous_handler = nullptr;

}  // namespace

// Errors on our connections are kept for the trap; they never end the program.
int trap_x_error(Display* display, XErrorEvent* event) {
  Connection* connection = nullptr;
  {
    // The lock covers just the lookup, so the chained handler below runs without registry_mutex
    // held.
    std::lock_guard lock(registry_mutex);
    auto it = registry().find(display);
    if (it != registry().end()) connection = it->second;
  }
  if (!connection) {
    if (previous_handler) return previous_handler(display, event);
    std::fprintf(stderr, "Could not complete an X request: error %d on request %d\n", event->error_code,
                 event->request_code);
    return 0;
  }
  // The handler runs inside an Xlib call made by the thread that holds the lock.
  if (!connection->first_error_)
    connection->first_error_ = XError{event->error_code, event->request_code, event->resourceid};
  // Xlib ignores the returned value; returning at all is what lets the program go on. An error
  // that follows the first one in the same trap is dropped, as first_error_ is already set.
  return 0;
}

namespace {

// Runs its body once per process, however many connections are opened and from whichever threads.
// A second run would find trap_x_error already installed.
void install_handler() {
  static std::once_flag once;
  std::call_once(once, [] {
    XErrorHandler old = XSetErrorHandler(trap_x_error);
    // XSetErrorHandler(nullptr) installs Xlib's own handler and returns ours; setting
    // ours again returns Xlib's, to compare the old one against. Xlib's own exits the
    // program, so it is never chained; a toolkit's handler installed earlier is.
    XSetErrorHandler(nullptr);
    XErrorHandler xlib_default = XSetErrorHandler(trap_x_error);
    if (old != xlib_default && old != trap_x_error) previous_handler = old;
  });
}

}  // namespace

// The handler goes in before the display is opened, so a connection is never in use while Xlib's
// exiting handler is still the active one. The constructor is private, which is why make_unique
// cannot be used here.
std::unique_ptr<Connection> Connection::open(const char* display_name) {
  install_handler();
  Display* display = XOpenDisplay(display_name);
  if (!display) return nullptr;
  return std::unique_ptr<Connection>(new Connection(display));
}

// Registers the connection under its display so that trap_x_error can find it. The map holds a
// bare pointer, so the object must stay at one address until its destructor removes the entry;
// copying is deleted for the same reason.
Connection::Connection(Display* display)
    : display_(display), root_(DefaultRootWindow(display)), screen_(DefaultScreen(display)) {
  std::lock_guard lock(registry_mutex);
  registry()[display_] = this;
}

Connection::~Connection() {
  {
    // The entry is removed before the display is closed. Once closed, the Display address may be
    // handed out again to a connection opened on another thread, and a late erase would remove
    // that one's entry.
    std::lock_guard lock(registry_mutex);
    registry().erase(display_);
  }
  XCloseDisplay(display_);
}

// The lock guards both the cache and the request. Atoms keep their value for as long as the X
// server runs, so a cached one needs no refresh.
Atom Connection::atom(const char* name) {
  auto guard = lock();
  auto it = atoms_.find(name);
  if (it != atoms_.end()) return it->second;
  // False means the server creates the atom when it does not exist yet, so asking for a name no
  // program has used still gives a usable atom.
  Atom a = XInternAtom(display_, name, False);
  atoms_.emplace(name, a);
  return a;
}

ErrorTrap::ErrorTrap(Connection& connection) : connection_(connection), lock_(connection.lock()) {
  // Requests sent before the trap must not count against it.
  if (connection_.trap_depth_ == 0) XSync(connection_.display_, False);
  // The outer trap's error is set aside and the slot emptied, so error() on this trap cannot
  // report a failure from before it began.
  saved_ = connection_.first_error_;
  connection_.first_error_.reset();
  ++connection_.trap_depth_;
}

// Example: an inner trap meets a BadWindow while the outer one had no error. Then saved_ is empty
// and the depth drops from 2 to 1, so first_error_ stays for the outer trap to report. When the
// outermost trap ends the depth is 0 and the slot is cleared. The lock is released after this
// body, when lock_ is destroyed.
ErrorTrap::~ErrorTrap() {
  // Waits for errors of requests made inside the trap, so they arrive while it still owns the slot
  // and not after the outer state is restored.
  XSync(connection_.display_, False);
  --connection_.trap_depth_;
  // The outer trap sees its own earlier error first, else this one's.
  if (saved_) connection_.first_error_ = saved_;
  if (connection_.trap_depth_ == 0 && !saved_) connection_.first_error_.reset();
}

std::optional<XError> ErrorTrap::error() {
  // Xlib buffers requests and the server reports errors later, so without this round trip a
  // request that failed could still look successful.
  XSync(connection_.display_, False);
  return connection_.first_error_;
}

// ---- properties ---------------------------------------------------------------------

namespace {

// A property copied out of Xlib's memory. For format 32, bytes holds four bytes per item in host
// order, so its size is a multiple of 4.
struct RawProperty {
  Atom type = None;
  int format = 0;
  std::vector<unsigned char> bytes;  // 8-bit data as is; 32-bit data as uint32 values
};

// The readers below all fetch through here. The trap also holds the connection's lock until the
// return. A property that exists but is empty gives a value with no bytes, while a missing one
// gives nothing.
std::optional<RawProperty> read_raw(Connection& c, Window w, Atom property, std::size_t max_bytes) {
  ErrorTrap trap(c);
  Atom type = None;
  int format = 0;
  unsigned long count = 0, after = 0;
  unsigned char* data = nullptr;
  // XGetWindowProperty takes its length in 32-bit units, so the byte limit is rounded up: 6 bytes
  // ask for 2 units, which can bring back 8 bytes. The copies below cut that to the limit again,
  // to 6 bytes for format 8 or one whole item for format 32.
  const long longs = static_cast<long>((max_bytes + 3) / 4);
  int status = XGetWindowProperty(c.display(), w, property, 0, longs, False, AnyPropertyType, &type, &format, &count,
                                  &after, &data);
  // Takes ownership before the checks, so the early returns free the buffer too; a null pointer is
  // not passed to XFree.
  std::unique_ptr<unsigned char, int (*)(void*)> owned(data, XFree);
  // A property the window does not have is not an X error: the call succeeds and leaves type as
  // None.
  if (status != Success || trap.error() || type == None || !data) return std::nullopt;
  RawProperty raw{type, format, {}};
  if (format == 8) {
    raw.bytes.assign(data, data + std::min<std::size_t>(count, max_bytes));
  } else if (format == 32) {
    // Xlib hands 32-bit items as longs.
    const std::size_t n = std::min<std::size_t>(count, max_bytes / 4);
    raw.bytes.resize(n * 4);
    // On 64-bit systems a long is 8 bytes, so the items lie 8 bytes apart and the buffer cannot be
    // copied as packed 32-bit data. The cast in the loop keeps the low 32 bits of each.
    auto* values = reinterpret_cast<const unsigned long*>(data);
    for (std::size_t i = 0; i < n; ++i) {
      auto v = static_cast<std::uint32_t>(values[i]);
      std::memcpy(raw.bytes.data() + i * 4, &v, 4);
    }
  } else {
    // The remaining format, 16-bit items, has no reader here and counts as nothing.
    return std::nullopt;
  }
  return raw;
}

// Latin-1 codes equal the first 256 Unicode code points, so a byte from 0x80 up becomes exactly
// two UTF-8 bytes. For example 0xE9 (é) gives 0xC0 | 3 = 0xC3 and 0x80 | 0x29 = 0xA9.
std::string latin1_to_utf8(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (unsigned char ch : text) {
    if (ch < 0x80) {
      out.push_back(static_cast<char>(ch));
    } else {
      out.push_back(static_cast<char>(0xC0 | (ch >> 6)));
      out.push_back(static_cast<char>(0x80 | (ch & 0x3F)));
    }
  }
  return out;
}

// Lowers byte by byte. The lambda takes an unsigned char because tolower is undefined for negative
// values, which a plain char above 0x7F may have.
std::string lower(std::string_view text) {
  std::string out(text);
  std::ranges::transform(out, out.begin(), [](unsigned char ch) { return static_cast<char>(std::tolower(ch)); });
  return out;
}

}  // namespace

std::optional<std::string> read_text(Connection& c, Window w, Atom property) {
  auto raw = read_raw(c, w, property, max_property_bytes);
  if (!raw || raw->format != 8) return std::nullopt;
  std::string_view bytes(reinterpret_cast<const char*>(raw->bytes.data()), raw->bytes.size());
  // A list of strings is NUL separated; the first one is the text.
  bytes = bytes.substr(0, bytes.find('\0'));
  // The type the window declared picks the decoding. Other 8-bit types are taken as UTF-8 with bad
  // sequences replaced, which also covers a character cut in two by the size limit.
  if (raw->type == XA_STRING) return latin1_to_utf8(bytes);
  return core::process::replace_invalid_utf8(bytes);
}

std::vector<std::uint32_t> read_cardinals(Connection& c, Window w, Atom property, std::size_t max_bytes) {
  auto raw = read_raw(c, w, property, max_bytes);
  if (!raw || raw->format != 32) return {};
  std::vector<std::uint32_t> values(raw->bytes.size() / 4);
  // An empty property gives an empty vector, whose data may be null: memcpy must not see it.
  if (!values.empty()) std::memcpy(values.data(), raw->bytes.data(), values.size() * 4);
  return values;
}

std::optional<std::uint32_t> read_cardinal(Connection& c, Window w, Atom property) {
  // Four bytes are exactly one 32-bit item, so a long list costs no more to read than a single
  // value.
  auto values = read_cardinals(c, w, property, 4);
  if (values.empty()) return std::nullopt;
  return values.front();
}

std::string window_title(Connection& c, Window w) {
  // A _NET_WM_NAME that is present but empty still wins, and the title is then empty; WM_NAME is
  // consulted when the first property cannot be read as text.
  if (auto title = read_text(c, w, c.atom("_NET_WM_NAME"))) return *title;
  return read_text(c, w, XA_WM_NAME).value_or("");
}

std::optional<WmClass> wm_class(Connection& c, Window w) {
  auto raw = read_raw(c, w, XA_WM_CLASS, max_property_bytes);
  if (!raw || raw->format != 8) return std::nullopt;
  std::string_view bytes(reinterpret_cast<const char*>(raw->bytes.data()), raw->bytes.size());
  // The property holds two strings, each ended by NUL: "navigator\0Firefox\0" gives instance
  // "navigator" and class "Firefox". Without a NUL the whole text is the instance and the class
  // stays empty.
  auto cut = bytes.find('\0');
  WmClass cls;
  cls.instance = core::process::replace_invalid_utf8(bytes.substr(0, cut));
  if (cut != std::string_view::npos) {
    auto rest = bytes.substr(cut + 1);
    cls.name = core::process::replace_invalid_utf8(rest.substr(0, rest.find('\0')));
  }
  // Callers rely on this: a returned WmClass has at least one non-empty string, so
  // window_application can use one in place of the other.
  if (cls.instance.empty() && cls.name.empty()) return std::nullopt;
  return cls;
}

std::optional<std::int32_t> window_pid(Connection& c, Window w) {
  // The value is set by the client itself, so 0 and numbers that do not fit a positive int32 are
  // passed over and the X-Resource answer is tried instead.
  if (auto pid = read_cardinal(c, w, c.atom("_NET_WM_PID")); pid && *pid > 0 && *pid <= 0x7fffffff)
    return static_cast<std::int32_t>(*pid);
  // Held across the steps below, so no other thread's requests come between the check that the
  // window exists and the query about its client. The traps inside lock again, which the recursive
  // mutex allows.
  auto guard = c.lock();
  {
    // X-Resource names the client that made the id even after the window closed.
    ErrorTrap trap(c);
    XWindowAttributes attributes;
    if (!XGetWindowAttributes(c.display(), w, &attributes) || trap.error()) return std::nullopt;
  }
  int event_base = 0, error_base = 0;
  // Without the extension on the server there is nobody else to ask, so the pid stays unknown.
  if (!XResQueryExtension(c.display(), &event_base, &error_base)) return std::nullopt;
  ErrorTrap trap(c);
  XResClientIdSpec spec{w, XRES_CLIENT_ID_PID_MASK};
  long count = 0;
  XResClientIdValue* ids = nullptr;
  if (XResQueryClientIds(c.display(), 1, &spec, &count, &ids) != Success || trap.error()) return std::nullopt;
  std::optional<std::int32_t> pid;
  // Takes the first positive pid; a value of zero or less means that entry carries none. The array
  // is released after the loop because the values are read from it.
  for (long i = 0; i < count && !pid; ++i) {
    pid_t value = XResGetClientPid(&ids[i]);
    if (value > 0) pid = static_cast<std::int32_t>(value);
  }
  XResClientIdsDestroy(count, ids);
  return pid;
}

// ---- desktop entries ----------------------------------------------------------------

namespace {

// The file name of a process's executable; nothing when it cannot be read (another
// user's process, one that has ended).
std::optional<std::string> executable_name(std::int32_t pid) {
  std::error_code ec;
  auto target = std::filesystem::read_symlink("/proc/" + std::to_string(pid) + "/exe", ec);
  if (ec || target.filename().empty()) return std::nullopt;
  return target.filename().string();
}

// The installed desktop entries, kept in memory so that looking up a window does not read the
// desktop files each time. Both loaded and entries are touched with the mutex held.
struct EntryIndex {
  std::mutex mutex;
  bool loaded = false;
  struct Entry {
    std::string id;  // without ".desktop"
    std::string name;
    std::string wm_class;  // StartupWMClass, may be empty
  };
  std::vector<Entry> entries;  // under mutex
};

EntryIndex& index() {
  static EntryIndex instance;
  return instance;
}

// A name that is nothing but ".desktop" is left as it is, so stripping never turns a non-empty id
// into an empty one.
std::string strip_desktop(std::string_view id) {
  constexpr std::string_view suffix = ".desktop";
  if (id.size() > suffix.size() && id.ends_with(suffix)) id.remove_suffix(suffix.size());
  return std::string(id);
}

// The caller holds idx.mutex. The list is read once per process, so entries installed later do not
// show up in lookups. The flag is set first, so an empty result is not tried again either.
void load_index(EntryIndex& idx) {
  if (idx.loaded) return;
  idx.loaded = true;
  GList* all = g_app_info_get_all();
  for (GList* item = all; item; item = item->next) {
    auto* info = G_APP_INFO(item->data);
    const char* id = g_app_info_get_id(info);
    const char* name = g_app_info_get_name(info);
    // GLib may give no id for an entry, and one without an id could not be looked up or used as an
    // application id.
    if (!id || !name) continue;
    EntryIndex::Entry entry{strip_desktop(id), core::process::replace_invalid_utf8(name), {}};
    if (G_IS_DESKTOP_APP_INFO(info)) {
      if (const char* cls = g_desktop_app_info_get_startup_wm_class(G_DESKTOP_APP_INFO(info))) entry.wm_class = cls;
    }
    idx.entries.push_back(std::move(entry));
  }
  // Frees the list and drops the reference on each item. The id, name and class pointers belong to
  // the items, so they are copied into strings before this.
  g_list_free_full(all, g_object_unref);
}

// Turns "org.gnome.nautilus" into "nautilus"; an id without a dot comes back whole.
std::string last_dotted_part(std::string_view id) {
  auto dot = id.rfind('.');
  return std::string(dot == std::string_view::npos ? id : id.substr(dot + 1));
}

}  // namespace

std::optional<DesktopEntry> desktop_entry(std::string_view app_id) {
  if (app_id.empty()) return std::nullopt;
  auto& idx = index();
  std::lock_guard lock(idx.mutex);
  load_index(idx);
  // The index stores ids without the suffix, so the wanted id is stripped too before comparing.
  // The match is case-sensitive, unlike the one by window class.
  const std::string id = strip_desktop(app_id);
  for (const auto& entry : idx.entries)
    if (entry.id == id) return DesktopEntry{entry.id, entry.name};
  return std::nullopt;
}

std::optional<DesktopEntry> desktop_entry_for_class(const WmClass& cls) {
  auto& idx = index();
  std::lock_guard lock(idx.mutex);
  load_index(idx);
  // The class comes before the instance in both passes, as it usually names the application while
  // the instance may name one of its windows.
  const std::string names[] = {lower(cls.name), lower(cls.instance)};
  // StartupWMClass is searched through the whole index before an id is considered, because it is
  // the entry's explicit statement of its class. A chance id match earlier in the list therefore
  // cannot win over it.
  for (const auto& wanted : names) {
    if (wanted.empty()) continue;
    for (const auto& entry : idx.entries)
      if (!entry.wm_class.empty() && lower(entry.wm_class) == wanted) return DesktopEntry{entry.id, entry.name};
  }
  // Example: the class "Nautilus" is lowered to "nautilus" and matches the entry
  // "org.gnome.Nautilus" by its last part. If several entries match, the first in the index is
  // returned.
  for (const auto& wanted : names) {
    if (wanted.empty()) continue;
    for (const auto& entry : idx.entries) {
      const std::string id = lower(entry.id);
      if (id == wanted || last_dotted_part(id) == wanted) return DesktopEntry{entry.id, entry.name};
    }
  }
  return std::nullopt;
}

WindowApplication window_application(Connection& c, Window w) {
  WindowApplication app;
  app.pid = window_pid(c, w);
  auto cls = wm_class(c, w);
  // The application id: the toolkit's own, else the desktop entry the class names.
  std::optional<DesktopEntry> entry;
  if (auto gtk_id = read_text(c, w, c.atom("_GTK_APPLICATION_ID")); gtk_id && !gtk_id->empty()) {
    app.app_id = *gtk_id;
    entry = desktop_entry(*gtk_id);
  }
  // Also reached when the GTK id has no installed entry. The class may then supply the name, while
  // app_id keeps the toolkit's id, since it is filled in below only when still unset.
  if (!entry && cls) entry = desktop_entry_for_class(*cls);
  if (entry) {
    if (!app.app_id) app.app_id = entry->id;
    app.name = entry->name;
  } else if (cls) {
    const std::string& best = cls->name.empty() ? cls->instance : cls->name;
    if (!app.app_id) app.app_id = best;
    app.name = best;
  }
  core::dictation::terminals::Identity identity;
  // The entry's id goes first because app_id may be a toolkit id with no desktop file, or just the
  // window class.
  identity.desktop_id = entry ? std::optional(entry->id) : app.app_id;
  if (cls) {
    identity.wm_instance = cls->instance;
    identity.wm_class = cls->name;
  }
  if (app.pid) identity.executable = executable_name(*app.pid);
  app.terminal = core::dictation::terminals::terminal_of(identity);
  if (app.name.empty()) app.name = app.app_id.value_or("Unknown app");
  return app;
}

// ---- icons --------------------------------------------------------------------------

std::optional<desktop::records::RgbaImage> pick_icon(std::span<const std::uint32_t> data, std::uint32_t edge) {
  std::size_t best_at = 0;
  std::uint32_t best_w = 0, best_h = 0;
  // Example with edge 32 and icons 16, 48, 128, 64: 16 is taken as the first, 48 replaces it
  // because 16 is too small, then 128 and 64 lose because 48 is already big enough and smaller. Of
  // two equal sizes the earlier one stays.
  auto better = [&](std::uint32_t w, std::uint32_t h) {
    const std::uint32_t size = std::max(w, h), best = std::max(best_w, best_h);
    if (best == 0) return true;
    if (best < edge) return size > best;  // still too small: take anything larger
    return size >= edge && size < best;   // big enough: take the smallest that is
  };
  for (std::size_t at = 0; at + 2 <= data.size();) {
    const std::uint32_t w = data[at], h = data[at + 1];
    // Widened to 64 bits, since two 32-bit sides multiplied could wrap to a small count and pass
    // the check below. The subtraction there cannot wrap, as the loop condition guarantees two
    // header values.
    const std::uint64_t count = std::uint64_t{w} * h;
    // After a false length the start of the next icon is unknown, so the search ends and the best
    // one so far is used. An icon cut short by the property limit ends up here as well.
    if (count > data.size() - at - 2) break;  // claims more than the data holds
    if (w > 0 && h > 0 && w <= max_icon_edge && h <= max_icon_edge && better(w, h)) {
      best_at = at;
      best_w = w;
      best_h = h;
    }
    // Also steps over icons that were not chosen. A zero-sized one has a count of 0 but still
    // moves on by its two header values, so the loop always advances.
    at += 2 + count;
  }
  if (best_w == 0) return std::nullopt;
  desktop::records::RgbaImage image{best_w, best_h, std::vector<std::uint8_t>(std::size_t{best_w} * best_h * 4)};
  const std::uint32_t* argb = data.data() + best_at + 2;
  for (std::size_t i = 0; i < std::size_t{best_w} * best_h; ++i) {
    // The value is 0xAARRGGBB whatever the byte order of the machine, so shifts take it apart:
    // 0x80FF0000 becomes R 255, G 0, B 0, A 128.
    const std::uint32_t v = argb[i];
    image.pixels[i * 4] = static_cast<std::uint8_t>(v >> 16);
    image.pixels[i * 4 + 1] = static_cast<std::uint8_t>(v >> 8);
    image.pixels[i * 4 + 2] = static_cast<std::uint8_t>(v);
    image.pixels[i * 4 + 3] = static_cast<std::uint8_t>(v >> 24);
  }
  return image;
}

desktop::records::RgbaImage fit_within(const desktop::records::RgbaImage& image, std::uint32_t edge) {
  if (edge == 0 || (image.width <= edge && image.height <= edge)) return image;
  // The smaller ratio makes both sides fit: 1024 × 512 into 256 gives min(0.25, 0.5) = 0.25, so
  // 256 × 128. The maximum with 1 below keeps a very thin image from losing a side altogether.
  const double scale = std::min(double(edge) / image.width, double(edge) / image.height);
  const auto out_w = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.width * scale + 0.5));
  const auto out_h = std::max<std::uint32_t>(1, static_cast<std::uint32_t>(image.height * scale + 0.5));
  desktop::records::RgbaImage out{out_w, out_h, std::vector<std::uint8_t>(std::size_t{out_w} * out_h * 4)};
  for (std::uint32_t y = 0; y < out_h; ++y) {
    // Each output row covers source rows y0 up to but not including y1, and columns work the same
    // way. Shrinking 3 to 2 gives the ranges 0 to 1 and 1 to 3, which touch without a gap. A range
    // holds at least one pixel, so n is never 0. The product is 64-bit to avoid overflow.
    const std::uint32_t y0 = std::uint64_t{y} * image.height / out_h;
    const std::uint32_t y1 = std::max<std::uint32_t>(y0 + 1, std::uint64_t{y + 1} * image.height / out_h);
    for (std::uint32_t x = 0; x < out_w; ++x) {
      const std::uint32_t x0 = std::uint64_t{x} * image.width / out_w;
      const std::uint32_t x1 = std::max<std::uint32_t>(x0 + 1, std::uint64_t{x + 1} * image.width / out_w);
      // Average with alpha weighting, so transparent pixels lend no colour.
      std::uint64_t sum[4] = {0, 0, 0, 0}, n = 0;
      for (std::uint32_t sy = y0; sy < y1; ++sy) {
        for (std::uint32_t sx = x0; sx < x1; ++sx) {
          const std::uint8_t* p = &image.pixels[(std::size_t{sy} * image.width + sx) * 4];
          for (int k = 0; k < 3; ++k) sum[k] += std::uint64_t{p[k]} * p[3];
          sum[3] += p[3];
          ++n;
        }
      }
      std::uint8_t* q = &out.pixels[(std::size_t{y} * out_w + x) * 4];
      // Dividing by the summed alpha undoes the weighting and gives straight colour again. Opaque
      // red beside a fully transparent pixel stays red 255 with alpha 127. Where the whole box is
      // transparent the sum is 0, and the colour is set to 0 instead of dividing.
      for (int k = 0; k < 3; ++k) q[k] = sum[3] ? static_cast<std::uint8_t>(sum[k] / sum[3]) : 0;
      q[3] = static_cast<std::uint8_t>(sum[3] / n);
    }
  }
  return out;
}

// A window without the property gives an empty list, for which pick_icon returns nothing. With an
// edge of 0 the smallest icon is picked and keeps its own size, since fit_within does not scale to
// 0.
std::optional<std::string> window_icon_png(Connection& c, Window w, std::uint32_t edge) {
  auto data = read_cardinals(c, w, c.atom("_NET_WM_ICON"), max_icon_property_bytes);
  auto icon = pick_icon(data, edge);
  if (!icon) return std::nullopt;
  auto png = core::png::encode(fit_within(*icon, edge), core::png::Encoding::rgba);
  if (!png) return std::nullopt;
  return std::move(*png);
}

namespace {

// The icon sizes to look for, best first: the smallest at least `edge`, then larger
// ones, then smaller ones from the largest down.
std::vector<std::uint32_t> size_preference(std::uint32_t edge) {
  std::vector<std::uint32_t> sizes{16, 22, 24, 32, 48, 64, 96, 128, 256, 512};
  std::vector<std::uint32_t> out;
  for (auto s : sizes)
    if (s >= edge) out.push_back(s);
  for (auto it = sizes.rbegin(); it != sizes.rend(); ++it)
    if (*it < edge) out.push_back(*it);
  return out;
}

// Where an icon name may live: the hicolor theme every application installs into,
// then the pixmaps folder. Names with a slash are files.
std::optional<std::string> find_icon_file(const std::string& name, std::uint32_t edge) {
  namespace fs = std::filesystem;
  // Passing an error code keeps is_regular_file from throwing, so a folder that cannot be read
  // counts as not having the icon.
  std::error_code ec;
  if (name.find('/') != std::string::npos)
    return fs::is_regular_file(name, ec) ? std::optional<std::string>(name) : std::nullopt;
  std::vector<std::string> dirs{g_get_user_data_dir()};
  for (const char* const* d = g_get_system_data_dirs(); d && *d; ++d) dirs.emplace_back(*d);
  // Size is the outer loop, so a better size in a system folder beats a worse one in the user's.
  // For the same size the user's folder comes first.
  for (auto size : size_preference(edge)) {
    for (const auto& dir : dirs) {
      auto path = fmt::format("{}/icons/hicolor/{}x{}/apps/{}.png", dir, size, size, name);
      if (fs::is_regular_file(path, ec)) return path;
    }
  }
  // Tried after the sized PNG files, folder by folder, with the scalable icon ahead of the
  // pixmaps.
  for (const auto& dir : dirs) {
    for (auto path :
         {fmt::format("{}/icons/hicolor/scalable/apps/{}.svg", dir, name), fmt::format("{}/pixmaps/{}.png", dir, name),
          fmt::format("{}/pixmaps/{}.svg", dir, name), fmt::format("{}/pixmaps/{}.xpm", dir, name)})
      if (fs::is_regular_file(path, ec)) return path;
  }
  return std::nullopt;
}

// Gives the candidates in the order they should be tried: a single path for a file icon, or the
// names of a themed icon. The desktop file is opened directly, not through the index, so no lock
// is needed.
std::vector<std::string> icon_names(std::string_view app_id) {
  std::vector<std::string> names;
  const std::string file = strip_desktop(app_id) + ".desktop";
  GDesktopAppInfo* info = g_desktop_app_info_new(file.c_str());
  if (!info) return names;
  if (GIcon* icon = g_app_info_get_icon(G_APP_INFO(info))) {
    if (G_IS_FILE_ICON(icon)) {
      // A file icon may have no local path, and then there is no candidate. The path is allocated
      // for the caller, hence the g_free.
      if (char* path = g_file_get_path(g_file_icon_get_file(G_FILE_ICON(icon)))) {
        names.emplace_back(path);
        g_free(path);
      }
    } else if (G_IS_THEMED_ICON(icon)) {
      for (const char* const* n = g_themed_icon_get_names(G_THEMED_ICON(icon)); n && *n; ++n) names.emplace_back(*n);
    }
  }
  // The icon is borrowed from info, so this release waits until the names have been copied.
  g_object_unref(info);
  return names;
}

// Loads an icon file: at its own size when it fits, else scaled to fit.
std::optional<desktop::records::RgbaImage> load_icon(const std::string& path, std::uint32_t edge) {
  int width = 0, height = 0;
  if (!gdk_pixbuf_get_file_info(path.c_str(), &width, &height)) return std::nullopt;
  GError* error = nullptr;
  // Loading at a given size would also enlarge a small image, so one that fits is loaded plainly:
  // 32 × 32 with an edge of 48 stays 32 × 32.
  const bool fits = width > 0 && height > 0 && std::uint32_t(width) <= edge && std::uint32_t(height) <= edge;
  GdkPixbuf* pixbuf = fits ? gdk_pixbuf_new_from_file(path.c_str(), &error)
                           : gdk_pixbuf_new_from_file_at_size(path.c_str(), int(edge), int(edge), &error);
  if (!pixbuf) {
    g_clear_error(&error);
    return std::nullopt;
  }
  const int w = gdk_pixbuf_get_width(pixbuf), h = gdk_pixbuf_get_height(pixbuf);
  const int channels = gdk_pixbuf_get_n_channels(pixbuf), stride = gdk_pixbuf_get_rowstride(pixbuf);
  const bool alpha = gdk_pixbuf_get_has_alpha(pixbuf);
  const guchar* src = gdk_pixbuf_read_pixels(pixbuf);
  std::optional<desktop::records::RgbaImage> image;
  if (w > 0 && h > 0 && gdk_pixbuf_get_bits_per_sample(pixbuf) == 8 && channels >= 3) {
    image = desktop::records::RgbaImage{std::uint32_t(w), std::uint32_t(h),
                                        std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
    for (int y = 0; y < h; ++y) {
      for (int x = 0; x < w; ++x) {
        // Rows are found by the stride, not by width × channels, because GdkPixbuf may pad the end
        // of a row.
        const guchar* p = src + std::size_t(y) * stride + std::size_t(x) * channels;
        std::uint8_t* q = &image->pixels[(std::size_t(y) * w + x) * 4];
        q[0] = p[0];
        q[1] = p[1];
        q[2] = p[2];
        // Without an alpha channel a pixel has three bytes and p[3] would belong to the next one,
        // so it is made opaque.
        q[3] = alpha ? p[3] : 255;
      }
    }
  }
  g_object_unref(pixbuf);
  return image;
}

}  // namespace

std::optional<std::string> application_icon_png(std::string_view app_id, std::uint32_t edge) {
  if (app_id.empty() || edge == 0) return std::nullopt;
  // A name with no file, or a file that cannot be loaded or encoded, passes the turn to the next
  // name, so one broken icon does not hide a usable fallback.
  for (const auto& name : icon_names(app_id)) {
    auto path = find_icon_file(name, edge);
    if (!path) continue;
    auto image = load_icon(*path, edge);
    if (!image) continue;
    auto png = core::png::encode(fit_within(*image, edge), core::png::Encoding::rgba);
    if (png) return std::move(*png);
  }
  return std::nullopt;
}

}  // namespace quorbit::platform::x11
