// The AT-SPI binding of screen reading; see reader.h.
#include "desktop/platform/linux/screen_reading/atspi/reader.h"

#include <atspi/atspi.h>
#include <gio/gio.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <thread>

#include "core/process/process.h"
#include "desktop/platform/linux/screen_reading/atspi/owned.h"
#include "desktop/platform/linux/screen_reading/atspi/roles.h"
#include "desktop/platform/screen_reading/enrichment.h"

namespace quorbit::platform::atspi {

namespace {

using namespace std::chrono_literals;
using screen_reading::ElementRef;

// Reads other programs' accessible trees through libatspi on one owner thread: the owner given in
// the options, or a worker thread started here. A Reader call passes a job to Worker::run, which
// starts libatspi once the bus answers, sets the messaging time-out, builds a Service for the job
// and waits for the result. Service finds applications, windows and the element at a point, and
// wraps accessibles in Elements that own their reference and answer to AX names. Without a bus the
// Service says it is not trusted. The free functions at the end use GDBus directly.
constexpr std::chrono::milliseconds kEnrichTimeout = 60ms;
constexpr std::chrono::milliseconds kHitTimeout = 250ms;
constexpr int kBusCheckTimeoutMs = 500;
constexpr int kLongestValue = 65536;         // characters read of a text; longer texts are never recorded whole
constexpr int kDeepestHit = 32;              // children descended at a point
constexpr int kScrollLevels = 64;            // parents walked up to a scroll pane
constexpr std::size_t kScrollChildren = 32;  // a scroll pane's children looked at for its bar
// Limits a single message, while kScrollTimeout limits the whole walk: five replies of 60 ms each
// use up its 300 ms.
constexpr std::chrono::milliseconds kScrollMessageTimeout = 60ms;
constexpr std::chrono::milliseconds kScrollTimeout = 300ms;

// Takes over both the text and the error of a libatspi call and frees them. An empty text counts
// as no value, which lets a caller fall through to its next source.
std::optional<std::string> taken(gchar* text, GError* error) {
  if (error) g_error_free(error);
  if (!text) return std::nullopt;
  std::string out = text;
  g_free(text);
  if (out.empty()) return std::nullopt;
  return out;
}

// Compares with a tolerance, since the two frames come from different sources and one has been
// divided by the scale. With x at 100, 102.5 still matches and 103 does not; with a width of 800,
// 804 matches and 805 does not.
bool same_frame(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::fabs(a.x - b.x) < 3 && std::fabs(a.y - b.y) < 3 && std::fabs(a.width - b.width) < 5 &&
         std::fabs(a.height - b.height) < 5;
}

// The right and bottom edges are outside: a window at x 0 with width 100 holds 99.9 but not 100,
// so two windows side by side don't both claim their common edge.
bool contains(const core::geometry::Rect& r, double x, double y) {
  return x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height;
}

// The page address a document interface holds: "DocURL", else "URI".
std::optional<std::string> document_url(AtspiAccessible* accessible) {
  Owned<AtspiDocument> document(atspi_accessible_get_document_iface(accessible));
  if (!document) return std::nullopt;
  // An attribute that is missing, empty or failed gives no value from taken, so an empty "DocURL"
  // still lets "URI" be tried. The error variable is new in each round, as GLib wants it null
  // before a call.
  for (const char* name : {"DocURL", "URI"}) {
    GError* error = nullptr;
    if (auto url =
            taken(atspi_document_get_document_attribute_value(document.get(), const_cast<gchar*>(name), &error), error))
      return url;
  }
  return std::nullopt;
}

// The first web document inside a window, found with one collection request.
Owned<AtspiAccessible> first_web_document(AtspiAccessible* window) {
  Owned<AtspiCollection> collection(atspi_accessible_get_collection_iface(window));
  if (!collection) return nullptr;
  GArray* roles = g_array_new(FALSE, FALSE, sizeof(AtspiRole));
  const AtspiRole web = ATSPI_ROLE_DOCUMENT_WEB;
  g_array_append_val(roles, web);
  Owned<AtspiMatchRule> rule(atspi_match_rule_new(nullptr, ATSPI_Collection_MATCH_ALL, nullptr,
                                                  ATSPI_Collection_MATCH_ALL, roles, ATSPI_Collection_MATCH_ANY,
                                                  nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
  g_array_unref(roles);
  GError* error = nullptr;
  // Asks for one match at most, so the application does the search in one round trip instead of
  // answering for every element. first_match takes the array over and accepts null, which covers a
  // failed request.
  GArray* found = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                               TRUE, &error);
  if (error) g_error_free(error);
  return first_match(found);
}

// Presents one accessible under the AX attribute names that the shared screen-reading code asks
// for. It adopts the reference passed to the constructor, so the caller must own that reference
// and must not release it afterwards. The scale is handed on to children and parents, which keeps
// their frames in the same units.
class Element final : public screen_reading::Element {
 public:
  Element(AtspiAccessible* accessible, double scale) : accessible_(accessible), scale_(scale) {}

  void set_timeout(std::chrono::milliseconds) override {}  // set for the whole job

  std::optional<std::string> text(std::string_view name) override {
    const auto role = role_name();
    // The AX role of a "text" element depends on whether it is single-line, so its state set is
    // asked for as well; for other roles that question costs no message.
    if (name == "AXRole") return role ? std::optional(ax_role(*role, single_line(*role))) : std::nullopt;
    if (name == "AXSubrole") return role ? ax_subrole(*role) : std::nullopt;
    GError* error = nullptr;
    if (name == "AXTitle") return taken(atspi_accessible_get_name(accessible_.get(), &error), error);
    if (name == "AXDescription") return taken(atspi_accessible_get_description(accessible_.get(), &error), error);
    if (name == "AXIdentifier") return taken(atspi_accessible_get_accessible_id(accessible_.get(), &error), error);
    if (name == "AXURL") return document_url(accessible_.get());
    if (name == "AXDocument") return document(role);
    // A password field's content is never read, whoever asks.
    if (name == "AXValue") return role == "password text" ? std::nullopt : value();
    return std::nullopt;
  }

  std::vector<ElementRef> children(std::string_view name, std::size_t limit) override {
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(accessible_.get(), &error);
    if (error) g_error_free(error);
    const bool windows = name == "AXWindows";
    std::vector<ElementRef> out;
    // The limit counts the elements kept, not those looked at: for "AXWindows" with a limit of 2,
    // a child that is no window is passed over and the search goes on to the second window. Names
    // other than "AXWindows" give the children unfiltered.
    for (gint i = 0; i < count && out.size() < limit; ++i) {
      error = nullptr;
      AtspiAccessible* child = atspi_accessible_get_child_at_index(accessible_.get(), i, &error);
      if (error) g_error_free(error);
      if (!child) continue;
      auto element = std::make_shared<Element>(child, scale_);
      if (windows) {
        const auto role = element->role_name();
        if (!role || !is_window_role(*role)) continue;
      }
      out.push_back(std::move(element));
    }
    return out;
  }

  // A null parent ends an upward walk; a failed request looks the same to the caller.
  ElementRef parent() override {
    GError* error = nullptr;
    AtspiAccessible* up = atspi_accessible_get_parent(accessible_.get(), &error);
    if (error) g_error_free(error);
    if (!up) return nullptr;
    return std::make_shared<Element>(up, scale_);
  }

  std::optional<core::geometry::Rect> frame() override {
    Owned<AtspiComponent> component(atspi_accessible_get_component_iface(accessible_.get()));
    if (!component) return std::nullopt;
    GError* error = nullptr;
    AtspiRect* extents = atspi_component_get_extents(component.get(), ATSPI_COORD_TYPE_SCREEN, &error);
    if (error) g_error_free(error);
    if (!extents) return std::nullopt;
    // AT-SPI's extents are divided by the scale to get the units of the window list: at scale 2,
    // an extent of x 200 and width 800 becomes x 100 and width 400. deepest_at multiplies by the
    // same scale on the way back.
    const core::geometry::Rect r{extents->x / scale_, extents->y / scale_, extents->width / scale_,
                                 extents->height / scale_};
    g_boxed_free(ATSPI_TYPE_RECT, extents);
    return r;
  }

  // No number is offered for an AT-SPI window; deepest_at pairs windows by process and frame
  // instead.
  std::optional<std::uint32_t> window_number() override { return std::nullopt; }

  AtspiAccessible* get() const { return accessible_.get(); }

  std::optional<std::string> role_name() {
    GError* error = nullptr;
    return taken(atspi_accessible_get_role_name(accessible_.get(), &error), error);
  }

 private:
  // Only the role "text" can be multi-line here. If its state set can't be had, it counts as
  // single-line.
  bool single_line(std::string_view role) {
    if (role != "text") return true;
    Owned<AtspiStateSet> states(atspi_accessible_get_state_set(accessible_.get()));
    return !states || !atspi_state_set_contains(states.get(), ATSPI_STATE_MULTI_LINE);
  }

  // The Text interface comes first and settles the answer, even when its text is empty or can't be
  // read; the numeric Value interface is asked only if there is no Text.
  std::optional<std::string> value() {
    GError* error = nullptr;
    if (Owned<AtspiText> text{atspi_accessible_get_text_iface(accessible_.get())}) {
      const gint count = atspi_text_get_character_count(text.get(), &error);
      if (error) {
        g_error_free(error);
        return std::nullopt;
      }
      // The offsets count characters, not bytes, so a text of 100000 characters is cut to its
      // first 65536 and may still take more bytes than that.
      return taken(atspi_text_get_text(text.get(), 0, std::min(count, kLongestValue), &error), error);
    }
    if (Owned<AtspiValue> value{atspi_accessible_get_value_iface(accessible_.get())}) {
      const double current = atspi_value_get_current_value(value.get(), &error);
      if (error) {
        g_error_free(error);
        return std::nullopt;
      }
      return fmt_number(current);
    }
    return std::nullopt;
  }

  static std::string fmt_number(double v) {
    // g_ascii_formatd writes a point whatever the locale, so 0.5 is "0.5" even where a comma is
    // usual. "%g" keeps six significant digits, making 1234567 into "1.23457e+06", and its longest
    // output fits the buffer.
    char buffer[32];
    g_ascii_formatd(buffer, sizeof buffer, "%g", v);
    return buffer;
  }

  // A window's document: its own, else the first web document inside it.
  std::optional<std::string> document(const std::optional<std::string>& role) {
    // The element's own address wins. The search inside is made for window roles only, so asking
    // an ordinary element doesn't start a search of everything below it.
    if (auto own = document_url(accessible_.get())) return own;
    if (!role || !is_window_role(*role)) return std::nullopt;
    if (auto web = first_web_document(accessible_.get())) return document_url(web.get());
    return std::nullopt;
  }

  Owned<AtspiAccessible> accessible_;
  double scale_;
};

// Built anew for each job and used on the thread that runs it. It refers to the Worker's options
// without copying them, so it must not outlive the Worker, and its bus flag stays fixed for the
// length of the job.
class Service final : public screen_reading::AccessibilityService {
 public:
  Service(const Reader::Options& options, bool bus) : options_(options), bus_(bus) {}

  bool trusted() override { return bus_; }

  ElementRef application(std::int32_t pid) override {
    // Our own process is refused along with pids that can't be valid, so no lookup here leads back
    // into our own accessible tree.
    if (pid <= 0 || pid == own_pid()) return nullptr;
    Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
    if (!desktop) return nullptr;
    GError* error = nullptr;
    const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
    if (error) g_error_free(error);
    for (gint i = 0; i < count; ++i) {
      error = nullptr;
      Owned<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
      if (error) g_error_free(error);
      if (!app) continue;
      error = nullptr;
      const guint app_pid = atspi_accessible_get_process_id(app.get(), &error);
      if (error) {
        g_error_free(error);
        continue;
      }
      if (static_cast<std::int32_t>(app_pid) != pid) continue;
      // Names are read fresh (a title that changed must be seen as changed); the rest
      // stays cached: without a cached state set, libatspi's own event handlers ask the
      // application while they dispatch, and the connection deadlocks.
      atspi_accessible_set_cache_mask(
          app.get(), static_cast<AtspiCache>(ATSPI_CACHE_DEFAULT & ~(ATSPI_CACHE_NAME | ATSPI_CACHE_DESCRIPTION)));
      // Ownership of the reference moves to the Element; without release() both holders would drop
      // it.
      return std::make_shared<Element>(app.release(), options_.scale);
    }
    return nullptr;
  }

  ElementRef element_at(double x, double y, std::chrono::milliseconds) override {
    if (!options_.windows) return nullptr;
    // The first listed window that holds the point and isn't ours decides. If its application has
    // no matching AT-SPI window the answer is null, and windows further down the list are not
    // tried.
    for (const auto& w : options_.windows->windows()) {
      if (!contains(w.frame, x, y)) continue;
      if (w.pid == own_pid()) continue;  // our own windows are looked through
      return deepest_at(w, x, y);
    }
    return nullptr;
  }

  // The outer optional is empty when there is no window source to ask; otherwise the answer of
  // that source is passed on.
  std::optional<std::optional<std::string>> application_id(std::int32_t pid) override {
    if (!options_.windows) return std::nullopt;
    return options_.windows->application_id(pid);
  }

  // The number alone is not enough, so the process must match too, and the title as well unless
  // skip_title is set. A window that is gone, or a missing window source, counts as changed.
  bool window_is_unchanged(std::uint32_t number, std::int32_t pid, std::string_view title, bool skip_title) override {
    if (!options_.windows) return false;
    const auto now = options_.windows->window(number);
    return now && now->pid == pid && (skip_title || now->title == title);
  }

  // A pid of 0 in the options means that the real process id is used.
  std::int32_t own_pid() override { return options_.own_pid ? options_.own_pid : static_cast<std::int32_t>(getpid()); }

  // Starts at the deepest element under the point and climbs until a scroll pane with a vertical
  // bar is found; that bar decides. A pane without one among the children looked at is passed
  // over, so an outer pane can still answer. The result is unknown when the deadline passes, the
  // levels run out or no bar is found.
  ScrollEnd scroll_end(std::int32_t pid, const core::geometry::Rect& window, const desktop::records::Point& point,
                       std::chrono::steady_clock::time_point deadline) {
    auto passed = [&] { return std::chrono::steady_clock::now() >= deadline; };
    // Only the process and the frame matter to deepest_at, so the number and the other fields are
    // left as fillers.
    auto current = deepest_at(ScreenWindow{0, pid, window, {}, {}}, point.x, point.y);
    for (int level = 0; current && level < kScrollLevels; ++level) {
      if (passed()) return ScrollEnd::unknown;
      // The cast holds because every ElementRef this Service and its Elements hand out is an
      // Element; a second implementation among them would break it.
      auto* element = static_cast<Element*>(current.get());
      // An element of another process can sit in the tree, and its scroll position says nothing
      // about the process asked for. A failed lookup gives -1, which can't match, since
      // application() has already refused pids of 0 and below.
      if (process_of(element->get()) != pid) return ScrollEnd::unknown;
      if (element->role_name() == "scroll pane") {
        for (auto& child : element->children("", kScrollChildren)) {
          auto* bar = static_cast<Element*>(child.get());
          if (bar->role_name() != "scroll bar" || !vertical(bar->get())) continue;
          if (process_of(bar->get()) != pid) return ScrollEnd::unknown;
          return read_scrollbar(bar->get(), passed);
        }
      }
      current = element->parent();
    }
    return ScrollEnd::unknown;
  }

 private:
  static std::int32_t process_of(AtspiAccessible* accessible) {
    GError* error = nullptr;
    const guint pid = atspi_accessible_get_process_id(accessible, &error);
    if (error) {
      g_error_free(error);
      return -1;
    }
    return static_cast<std::int32_t>(pid);
  }

  static bool vertical(AtspiAccessible* accessible) {
    Owned<AtspiStateSet> states(atspi_accessible_get_state_set(accessible));
    return states && atspi_state_set_contains(states.get(), ATSPI_STATE_VERTICAL);
  }

  template <class Passed>
  static ScrollEnd read_scrollbar(AtspiAccessible* bar, const Passed& passed) {
    Owned<AtspiValue> value(atspi_accessible_get_value_iface(bar));
    if (!value) return ScrollEnd::unknown;
    GError* error = nullptr;
    // Clears the error after each failed read, so that the next read starts with a null error as
    // GLib requires.
    auto read = [&](double (*get)(AtspiValue*, GError**)) -> std::optional<double> {
      const double v = get(value.get(), &error);
      if (error) {
        g_clear_error(&error);
        return std::nullopt;
      }
      return v;
    };
    const auto current = read(atspi_value_get_current_value);
    if (!current) return ScrollEnd::unknown;
    const auto minimum = read(atspi_value_get_minimum_value);
    const auto maximum = read(atspi_value_get_maximum_value);
    // The reads may have outlasted the deadline, so a late answer is dropped instead of reported.
    if (passed()) return ScrollEnd::unknown;
    // Without a range the value is read on 0 to 1; half a range is no range.
    double low = 0, high = 1;
    if (minimum && maximum) {
      low = *minimum;
      high = *maximum;
    } else if (minimum || maximum) {
      return ScrollEnd::unknown;
    }
    // Rejects what can't be placed on the range. With no range reported, a current value of 5 lies
    // outside 0 to 1 and gives unknown. The test on high and low also keeps the division below
    // from dividing by zero.
    if (!std::isfinite(*current) || !std::isfinite(low) || !std::isfinite(high) || high <= low || *current < low ||
        *current > high)
      return ScrollEnd::unknown;
    // Allows for rounding at the end of the range: on 0 to 1000, a value of 999.5 gives 0.9995 and
    // is at the end, while 990 gives 0.99 and is not.
    return (*current - low) / (high - low) >= 0.999 ? ScrollEnd::at_end : ScrollEnd::not_at_end;
  }

  // The AT-SPI window of w (by frame), then the deepest child at the point.
  ElementRef deepest_at(const ScreenWindow& w, double x, double y) {
    auto app = application(w.pid);
    if (!app) return nullptr;
    std::shared_ptr<Element> current;
    for (auto& candidate : app->children("AXWindows", 100)) {
      const auto frame = candidate->frame();
      // The window is matched by frame because the two sides share no window number. If several
      // match, the first is taken; if none does, the result is null.
      if (frame && same_frame(*frame, w.frame)) {
        current = std::static_pointer_cast<Element>(candidate);
        break;
      }
    }
    for (int depth = 0; current && depth < kDeepestHit; ++depth) {
      Owned<AtspiComponent> component(atspi_accessible_get_component_iface(current->get()));
      if (!component) break;
      GError* error = nullptr;
      // Each step asks the current element for its child at the point, in AT-SPI's units: at scale
      // 1.5, x 101 becomes 151.5 and is rounded to 152. The walk ends at an element without a
      // Component interface, without a child there, or at the depth limit, and the last element
      // reached is the answer.
      AtspiAccessible* child = atspi_component_get_accessible_at_point(
          component.get(), static_cast<gint>(std::lround(x * options_.scale)),
          static_cast<gint>(std::lround(y * options_.scale)), ATSPI_COORD_TYPE_SCREEN, &error);
      if (error) g_error_free(error);
      // An element may name itself as the one at the point. That would repeat until the depth
      // limit, so the walk stops and releases the extra reference that came with the reply.
      if (!child || child == current->get()) {
        if (child) g_object_unref(child);
        break;
      }
      current = std::make_shared<Element>(child, options_.scale);
    }
    return current;
  }

  const Reader::Options& options_;
  bool bus_;
};

// Whether the session bus answers for the accessibility bus. Asked before libatspi is
// started, which gives up the whole process when it finds no bus.
bool accessibility_bus_reachable() {
  GError* error = nullptr;
  gchar* address = g_dbus_address_get_for_bus_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!address) {
    if (error) g_error_free(error);
    return false;
  }
  // Opens a connection of its own for this one question instead of the shared one. The message-bus
  // flag makes GDBus introduce itself to the bus, which is needed before calls are routed.
  GDBusConnection* session = g_dbus_connection_new_for_address_sync(
      address,
      static_cast<GDBusConnectionFlags>(G_DBUS_CONNECTION_FLAGS_AUTHENTICATION_CLIENT |
                                        G_DBUS_CONNECTION_FLAGS_MESSAGE_BUS_CONNECTION),
      nullptr, nullptr, &error);
  g_free(address);
  if (!session) {
    if (error) g_error_free(error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.a11y.Bus", "GetAddress", nullptr,
                                  G_VARIANT_TYPE("(s)"), G_DBUS_CALL_FLAGS_NONE, kBusCheckTimeoutMs, nullptr, &error);
  g_object_unref(session);
  if (!reply) {
    if (error) g_error_free(error);
    return false;
  }
  // Only the fact of a well-formed reply counts; the address in it is not used.
  g_variant_unref(reply);
  return true;
}

}  // namespace

// Owns the thread side of a Reader: the queue, the main context and the state of libatspi. With an
// owner in the options there is no thread, and the queue and the context stay unused.
struct Reader::Worker {
  explicit Worker(Options o) : options(std::move(o)) {
    if (!options.clock) options.clock = &core::system_clock();
    // Started in the body, when the members that loop uses have been constructed.
    if (!options.owner) thread = std::jthread([this](std::stop_token stop) { loop(stop); });
  }
  ~Worker() = default;  // the thread is asked to stop and joined first

  // Runs job on the owner thread with the messaging time-out set, and waits for its
  // answer. A job the owner refuses, or drops unrun (its loop ended with the job still
  // queued), is answered here as without a bus.
  template <class T>
  T run(std::chrono::milliseconds timeout, std::function<T(Service&)> job) {
    // Shared, because a packaged_task can't be copied and std::function needs a copyable callable.
    // The job is held by reference, which works because run doesn't return before the task has run
    // or been destroyed. For the same reason a job must not call run on its own worker: it would
    // wait for itself.
    auto task = std::make_shared<std::packaged_task<T()>>([this, timeout, &job] {
      const bool up = started();
      Service service(options, up);
      // The time-out applies to libatspi as a whole, so each job sets its own; otherwise it would
      // inherit the one of the job before.
      if (up) atspi_set_timeout(static_cast<gint>(timeout.count()), static_cast<gint>(timeout.count()));
      return job(service);
    });
    auto answer = task->get_future();
    if (options.owner) {
      if (!options.owner([task] { (*task)(); })) return without_bus(job);
    } else {
      {
        std::lock_guard lock(mutex);
        jobs.emplace_back([task] { (*task)(); });
      }
      wake.notify_one();
    }
    // Gives up this side's share of the task. If the owner then drops its closure unrun, the task
    // is destroyed and get() throws a broken promise; with the share kept here, get() would wait
    // forever.
    task.reset();
    try {
      return answer.get();
    } catch (const std::future_error&) {
      return without_bus(job);
    }
  }

  // Runs the job on the calling thread, not the owner thread, with a Service that says it isn't
  // trusted. A job must therefore check that and leave libatspi alone.
  template <class T>
  T without_bus(const std::function<T(Service&)>& job) {
    Service service(options, false);
    return job(service);
  }

  void loop(std::stop_token stop) {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(mutex);
        // A stop request ends the wait, but the loop ends only with the queue empty: jobs already
        // queued are still run, and their callers get an answer.
        wake.wait(lock, stop, [&] { return !jobs.empty(); });
        if (jobs.empty()) break;
        job = std::move(jobs.front());
        jobs.pop_front();
      }
      // Handles the bus messages that came in since the last job, without blocking, so event
      // listeners and cached states are up to date before the job reads. It runs outside the lock,
      // so callers can go on queueing.
      if (context)
        while (g_main_context_iteration(context, FALSE)) {
        }
      job();
    }
    if (context) {
      g_main_context_pop_thread_default(context);
      g_main_context_unref(context);
    }
  }

  // Starts libatspi on the owner thread the first time the bus is reachable. Given an
  // owner, its connection stays on GTK's main context, where the bridge set it up; the
  // worker dispatches it on a context of its own.
  bool started() {
    if (bus_up) return true;
    // While the bus is away, each job asks again, so accessibility that comes up later is picked
    // up without a new Reader. Once it is up, the question is not repeated.
    if (!accessibility_bus_reachable()) return false;
    if (!options.owner) {
      context = g_main_context_new();
      // Made the thread's default before libatspi starts, and then named to it as well, so its
      // messages arrive on the context that loop dispatches.
      g_main_context_push_thread_default(context);
    }
    atspi_init();
    if (!options.owner) atspi_set_main_context(context);
    bus_up = atspi_get_a11y_bus() != nullptr;
    return bus_up;
  }

  Options options;
  GMainContext* context = nullptr;  // the worker's own; only the worker touches it
  bool bus_up = false;              // owner thread only
  std::mutex mutex;                 // guards jobs
  // The _any form is the one whose wait accepts a stop token.
  std::condition_variable_any wake;
  std::deque<std::function<void()>> jobs;
  std::jthread thread;  // last: stopped and joined first
};

Reader::Reader(Options options) : worker_(std::make_unique<Worker>(std::move(options))) {}
Reader::~Reader() = default;

bool Reader::available() {
  return worker_->run<bool>(kEnrichTimeout, [](Service& service) { return service.trusted(); });
}

desktop::records::SourceContext Reader::enrich(desktop::records::SourceContext context,
                                               const core::geometry::Rect& focus, bool after_preview) {
  return worker_->run<desktop::records::SourceContext>(kEnrichTimeout, [&](Service& service) {
    // Trust can only be withdrawn here: a context that came in untrusted stays so even when the
    // bus is up.
    context.accessibility_trusted = context.accessibility_trusted && service.trusted();
    return screen_reading::enrich_sources(service, *worker_->options.clock, std::move(context), focus, after_preview);
  });
}

AccessibilityObservations Reader::analyze(const std::vector<desktop::records::Point>& probes,
                                          const core::geometry::Rect& capture, double width, double height) {
  return worker_->run<AccessibilityObservations>(kHitTimeout, [&](Service& service) {
    return screen_reading::analyze(service, *worker_->options.clock, probes, capture, width, height);
  });
}

ScrollEnd Reader::scroll_end(std::int32_t pid, const core::geometry::Rect& window,
                             const desktop::records::Point& point) {
  // Taken before the job is queued, so time spent waiting behind other jobs counts against the 300
  // ms.
  const auto deadline = std::chrono::steady_clock::now() + kScrollTimeout;
  return worker_->run<ScrollEnd>(kScrollMessageTimeout, [&](Service& service) {
    // Stops before Service::scroll_end, which would call libatspi without asking whether it was
    // started.
    if (!service.trusted()) return ScrollEnd::unknown;
    return service.scroll_end(pid, window, point, deadline);
  });
}

// Lets other code of this folder use libatspi on the owner thread. The job has finished when this
// returns, so it may capture the caller's locals by reference. When bus_up is false it must make
// no libatspi call. The true it returns only gives run a value to carry.
void Reader::run_job(std::chrono::milliseconds timeout, const std::function<void(bool bus_up)>& job) {
  worker_->run<bool>(timeout, [&](Service& service) {
    job(service.trusted());
    return true;
  });
}

bool accessibility_enabled() {
  GError* error = nullptr;
  GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
  if (!session) {
    g_clear_error(&error);
    return false;
  }
  GVariant* reply =
      g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Get",
                                  g_variant_new("(ss)", "org.a11y.Status", "IsEnabled"), G_VARIANT_TYPE("(v)"),
                                  G_DBUS_CALL_FLAGS_NONE, kBusCheckTimeoutMs, nullptr, &error);
  g_object_unref(session);
  if (!reply) {
    g_clear_error(&error);
    return false;
  }
  GVariant* value = nullptr;
  g_variant_get(reply, "(v)", &value);
  // The property comes wrapped in a variant, so its type is checked before it is read as a
  // boolean; another type counts as not enabled.
  bool enabled = value && g_variant_is_of_type(value, G_VARIANT_TYPE_BOOLEAN) && g_variant_get_boolean(value);
  if (value) g_variant_unref(value);
  g_variant_unref(reply);
  return enabled;
}

Result<> open_accessibility_settings() {
  GError* error = nullptr;
  if (GDBusConnection* session = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error)) {
    // Turns accessibility on for the session before any settings window is shown. A failure here
    // is not reported: the error is cleared below and the settings program is still tried.
    GVariant* reply =
        g_dbus_connection_call_sync(session, "org.a11y.Bus", "/org/a11y/bus", "org.freedesktop.DBus.Properties", "Set",
                                    g_variant_new("(ssv)", "org.a11y.Status", "IsEnabled", g_variant_new_boolean(TRUE)),
                                    nullptr, G_DBUS_CALL_FLAGS_NONE, kBusCheckTimeoutMs, nullptr, &error);
    if (reply) g_variant_unref(reply);
    g_object_unref(session);
  }
  if (error) g_clear_error(&error);
  gchar* program = g_find_program_in_path("gnome-control-center");
  // A desktop without this program is not an error; the call then succeeds with no window opened.
  if (!program) return {};
  core::process::Command command;
  command.program = program;
  g_free(program);
  command.args = {"universal-access"};
  command.stdout_mode = core::process::Stdio::inherit;
  // The settings program is the user's, not part of us: launch gives it a session of its
  // own and the user's file-creation mask.
  if (auto launched = core::process::launch(command); !launched) {
    const int reason = launched.error().error;
    // Only "not found" and "no permission" keep their own code; a failure such as ENOMEM is
    // reported as EIO.
    const int code = reason == ENOENT || reason == EACCES ? reason : EIO;
    return std::unexpected(PlatformError(std::error_code(code, std::generic_category())));
  }
  return {};
}

}  // namespace quorbit::platform::atspi
