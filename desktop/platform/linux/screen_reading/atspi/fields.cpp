// The focused text field over AT-SPI. See fields.h.
#include "desktop/platform/linux/screen_reading/atspi/fields.h"

#include <atspi/atspi.h>

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "desktop/platform/linux/screen_reading/atspi/owned.h"
#include "desktop/platform/linux/screen_reading/atspi/roles.h"

namespace quorbit::platform::atspi {

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

constexpr auto kMessageTimeout = 500ms;
constexpr auto kDeadline = 1500ms;
constexpr int kOwnerLevels = 7;             // ancestors looked at for a selection owner
constexpr std::size_t kSearchLimit = 4000;  // elements visited without a collection interface

// The text a libatspi call returned, freed, and its error cleared: the next call may then
// report into the same variable (GLib refuses to overwrite an error, and freeing a stale
// one again would free it twice).
std::string taken(gchar* text, GError*& error) {
  g_clear_error(&error);
  if (!text) return {};
  std::string out = text;
  g_free(text);
  return out;
}

bool has_state(AtspiAccessible* a, AtspiStateType state) {
  Owned<AtspiStateSet> states(atspi_accessible_get_state_set(a));
  return states && atspi_state_set_contains(states.get(), state);
}

AtspiRole role_of(AtspiAccessible* a) {
  GError* error = nullptr;
  auto role = atspi_accessible_get_role(a, &error);
  if (error) {
    g_error_free(error);
    return ATSPI_ROLE_INVALID;
  }
  return role;
}

Owned<AtspiAccessible> application(std::int32_t pid) {
  Owned<AtspiAccessible> desktop(atspi_get_desktop(0));
  if (!desktop) return nullptr;
  GError* error = nullptr;
  const gint count = atspi_accessible_get_child_count(desktop.get(), &error);
  if (error) g_clear_error(&error);
  for (gint i = 0; i < count; ++i) {
    Owned<AtspiAccessible> app(atspi_accessible_get_child_at_index(desktop.get(), i, &error));
    if (error) g_clear_error(&error);
    if (!app) continue;
    const guint app_pid = atspi_accessible_get_process_id(app.get(), &error);
    if (error) {
      g_clear_error(&error);
      continue;
    }
    if (std::int32_t(app_pid) == pid) return app;
  }
  return nullptr;
}

Owned<AtspiAccessible> child(AtspiAccessible* a, gint index) {
  GError* error = nullptr;
  Owned<AtspiAccessible> out(atspi_accessible_get_child_at_index(a, index, &error));
  if (error) g_error_free(error);
  return out;
}

gint child_count(AtspiAccessible* a) {
  GError* error = nullptr;
  gint count = atspi_accessible_get_child_count(a, &error);
  if (error) {
    g_error_free(error);
    return 0;
  }
  return count;
}

// The first focused descendant of the window: one collection request, else a bounded
// walk for toolkits without the collection interface.
Owned<AtspiAccessible> focused_in(AtspiAccessible* window, Clock::time_point deadline) {
  if (Owned<AtspiCollection> collection{atspi_accessible_get_collection_iface(window)}) {
    GArray* wanted = g_array_new(FALSE, FALSE, sizeof(AtspiStateType));
    const AtspiStateType focused = ATSPI_STATE_FOCUSED;
    g_array_append_val(wanted, focused);
    Owned<AtspiStateSet> states(atspi_state_set_new(wanted));
    g_array_unref(wanted);
    Owned<AtspiMatchRule> rule(atspi_match_rule_new(states.get(), ATSPI_Collection_MATCH_ALL, nullptr,
                                                    ATSPI_Collection_MATCH_ALL, nullptr, ATSPI_Collection_MATCH_ALL,
                                                    nullptr, ATSPI_Collection_MATCH_ALL, FALSE));
    GError* error = nullptr;
    GArray* found = atspi_collection_get_matches(collection.get(), rule.get(), ATSPI_Collection_SORT_ORDER_CANONICAL, 1,
                                                 TRUE, &error);
    if (error) g_clear_error(&error);
    if (found) return first_match(found);
  }
  std::deque<Owned<AtspiAccessible>> queue;
  queue.emplace_back(Owned<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(window))));
  for (std::size_t seen = 0; !queue.empty() && seen < kSearchLimit && Clock::now() < deadline; ++seen) {
    auto current = std::move(queue.front());
    queue.pop_front();
    if (seen > 0 && has_state(current.get(), ATSPI_STATE_FOCUSED)) return current;
    for (gint i = 0, n = child_count(current.get()); i < n; ++i)
      if (auto c = child(current.get(), i)) queue.push_back(std::move(c));
  }
  return nullptr;
}

Owned<AtspiAccessible> focused_element(AtspiAccessible* app, Clock::time_point deadline) {
  std::vector<Owned<AtspiAccessible>> windows;
  for (gint i = 0, n = child_count(app); i < n; ++i)
    if (auto w = child(app, i)) windows.push_back(std::move(w));
  // The active window first: a focused element there is the one the keyboard reaches.
  std::stable_partition(windows.begin(), windows.end(),
                        [](const Owned<AtspiAccessible>& w) { return has_state(w.get(), ATSPI_STATE_ACTIVE); });
  for (auto& window : windows) {
    if (Clock::now() >= deadline) break;
    if (auto found = focused_in(window.get(), deadline)) return found;
  }
  return nullptr;
}

// For each application, the element that last gained the focus in it, kept from the
// focus events. A key grab of ours takes the focus from the application while a voice
// chord is held (GTK then drops every element's focused state), so at the press the field
// the user was typing in is only known from before. Kept per application: our own
// windows and other programs gain the focus too, and the grab's press may come after
// them. Losses are not followed: the loss our own grab causes would wipe it, and a real
// move of the focus within the application brings a gain there.
// Set on a Reader's worker: the listener runs while the worker dispatches the bus's
// messages. The mutex is for processes with more than one Reader.
constexpr std::size_t kAppsFollowed = 32;  // the least recently focused application goes first

struct AppFocus {
  std::string bus_name;  // the application's bus name
  Owned<AtspiAccessible> element;
};
std::mutex focus_mutex;
// Under focus_mutex; the most recent last. Never destroyed: its elements are libatspi's,
// which must not be released after the worker has ended, at the program's exit.
auto& last_focus = *new std::vector<AppFocus>;
bool following_focus = false;  // under focus_mutex

const char* bus_name_of(AtspiAccessible* a) {
  const auto* object = ATSPI_OBJECT(a);
  return object->app != nullptr ? object->app->bus_name : nullptr;
}

void remember(AtspiAccessible* element) {
  const char* bus = bus_name_of(element);
  if (bus == nullptr) return;
  Owned<AtspiAccessible> held(static_cast<AtspiAccessible*>(g_object_ref(element)));
  std::lock_guard lock(focus_mutex);
  std::erase_if(last_focus, [&](const AppFocus& f) { return f.bus_name == bus; });
  if (last_focus.size() >= kAppsFollowed) last_focus.erase(last_focus.begin());
  last_focus.push_back({bus, std::move(held)});
}

void focus_changed(AtspiEvent* event, void*) {
  if (event->detail1 != 0 && event->source != nullptr) remember(event->source);
  g_boxed_free(ATSPI_TYPE_EVENT, event);
}

void listen_for_focus() {
  std::lock_guard lock(focus_mutex);
  if (following_focus) return;
  AtspiEventListener* listener = atspi_event_listener_new(focus_changed, nullptr, nullptr);
  GError* error = nullptr;
  following_focus = atspi_event_listener_register(listener, "object:state-changed:focused", &error);
  if (error) g_error_free(error);
  if (!following_focus) g_object_unref(listener);  // registered, the listener lives as long as the process
}

// The application's last focused element while it is still on screen.
Owned<AtspiAccessible> remembered_focus(AtspiAccessible* app) {
  const char* bus = bus_name_of(app);
  if (bus == nullptr) return nullptr;
  Owned<AtspiAccessible> element;
  {
    std::lock_guard lock(focus_mutex);
    for (const auto& f : last_focus)
      if (f.bus_name == bus) element.reset(static_cast<AtspiAccessible*>(g_object_ref(f.element.get())));
  }
  if (!element || has_state(element.get(), ATSPI_STATE_DEFUNCT) || !has_state(element.get(), ATSPI_STATE_SHOWING))
    return nullptr;
  return element;
}

bool text_role(AtspiRole role) {
  return role == ATSPI_ROLE_ENTRY || role == ATSPI_ROLE_TEXT || role == ATSPI_ROLE_PASSWORD_TEXT ||
         role == ATSPI_ROLE_COMBO_BOX || role == ATSPI_ROLE_EDITBAR;
}

bool takes_text(AtspiAccessible* a) {
  if (Owned<AtspiEditableText> editable{atspi_accessible_get_editable_text_iface(a)}) return true;
  if (has_state(a, ATSPI_STATE_EDITABLE)) return true;
  return text_role(role_of(a));
}

Owned<AtspiAccessible> parent_of(AtspiAccessible* a) {
  GError* error = nullptr;
  Owned<AtspiAccessible> up(atspi_accessible_get_parent(a, &error));
  if (error) g_error_free(error);
  return up;
}

// The element's bus name and object path: libatspi keeps both in the object itself.
void identify(AtspiAccessible* a, std::string& bus, std::string& path) {
  const auto* object = ATSPI_OBJECT(a);
  bus = object->app != nullptr && object->app->bus_name != nullptr ? object->app->bus_name : "";
  path = object->path != nullptr ? object->path : "";
}

FocusedField describe(AtspiAccessible* element, Clock::time_point deadline) {
  FocusedField out;
  identify(element, out.bus_name, out.path);
  const auto role = role_of(element);
  GError* error = nullptr;
  auto role_name = taken(atspi_accessible_get_role_name(element, &error), error);
  if (!role_name.empty()) {
    bool single = role != ATSPI_ROLE_TEXT || !has_state(element, ATSPI_STATE_MULTI_LINE);
    out.role = ax_role(role_name, single);
  }
  out.password = role == ATSPI_ROLE_PASSWORD_TEXT;
  out.accepts_text = takes_text(element);
  if (out.password) return out;  // its text is never read
  // The selection owner: the element or an ancestor with a Text interface.
  Owned<AtspiAccessible> owner(static_cast<AtspiAccessible*>(g_object_ref(element)));
  for (int level = 0; owner && level <= kOwnerLevels && Clock::now() < deadline; ++level) {
    if (Owned<AtspiText> text{atspi_accessible_get_text_iface(owner.get())}) {
      identify(owner.get(), out.owner_bus_name, out.owner_path);
      if (level > 0) out.accepts_text = out.accepts_text || takes_text(owner.get());
      if (atspi_text_get_n_selections(text.get(), &error) > 0) {
        AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error);
        if (range) {
          out.selection = std::pair{range->start_offset, range->end_offset};
          out.selected_text =
              taken(atspi_text_get_text(text.get(), range->start_offset, range->end_offset, &error), error);
          g_boxed_free(ATSPI_TYPE_RANGE, range);
        }
      }
      if (error) g_clear_error(&error);
      break;
    }
    owner = parent_of(owner.get());
  }
  return out;
}

// Whether the element takes text and holds a non-empty selection.
bool holds_selection(AtspiAccessible* a) {
  if (!takes_text(a)) return false;
  Owned<AtspiText> text{atspi_accessible_get_text_iface(a)};
  if (!text) return false;
  GError* error = nullptr;
  bool held = false;
  if (atspi_text_get_n_selections(text.get(), &error) > 0) {
    if (AtspiRange* range = atspi_text_get_selection(text.get(), 0, &error)) {
      held = range->end_offset > range->start_offset;
      g_boxed_free(ATSPI_TYPE_RANGE, range);
    }
  }
  if (error) g_clear_error(&error);
  return held;
}

// The first editable element holding a selection, in a bounded walk of the windows.
Owned<AtspiAccessible> selecting_element(AtspiAccessible* app, Clock::time_point deadline) {
  std::deque<Owned<AtspiAccessible>> queue;
  queue.emplace_back(Owned<AtspiAccessible>(static_cast<AtspiAccessible*>(g_object_ref(app))));
  for (std::size_t seen = 0; !queue.empty() && seen < kSearchLimit && Clock::now() < deadline; ++seen) {
    auto current = std::move(queue.front());
    queue.pop_front();
    if (seen > 0 && holds_selection(current.get())) return current;
    for (gint i = 0, n = child_count(current.get()); i < n; ++i)
      if (auto c = child(current.get(), i)) queue.push_back(std::move(c));
  }
  return nullptr;
}

}  // namespace

std::optional<FocusedField> focused_field(Reader& reader, std::int32_t pid, bool focus_grabbed) {
  std::optional<FocusedField> out;
  if (pid <= 0) return out;
  reader.run_job(kMessageTimeout, [&](bool bus_up) {
    if (!bus_up) return;
    auto deadline = Clock::now() + kDeadline;
    auto app = application(pid);
    if (!app) return;
    listen_for_focus();
    auto element = focused_element(app.get(), deadline);
    if (element) remember(element.get());
    if (!element && focus_grabbed) element = remembered_focus(app.get());
    if (!element && focus_grabbed) element = selecting_element(app.get(), deadline);
    if (!element) return;
    out = describe(element.get(), deadline);
  });
  return out;
}

void follow_focus(Reader& reader) {
  reader.run_job(kMessageTimeout, [](bool bus_up) {
    if (bus_up) listen_for_focus();
  });
}

void wake(Reader& reader, std::int32_t pid) {
  if (pid <= 0) return;
  reader.run_job(kMessageTimeout, [&](bool bus_up) {
    if (!bus_up) return;
    if (auto app = application(pid)) (void)child_count(app.get());
  });
}

}  // namespace quorbit::platform::atspi
