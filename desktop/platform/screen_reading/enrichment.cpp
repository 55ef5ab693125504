// Accessibility enrichment of capture sources; see enrichment.h.
#include "desktop/platform/screen_reading/enrichment.h"

#include <algorithm>
#include <cmath>
#include <deque>
#include <numeric>

#include <fmt/format.h>

#include "core/regex/text.h"
#include "core/url/url.h"
#include "desktop/platform/screen_reading/accessibility.h"
#include "library/validate.h"

namespace quorbit::platform::screen_reading {

namespace {

using namespace std::chrono_literals;

// One budget covers all sources of a call, while the two below are granted for each source. The
// address budget can be spent twice, on reading and on verifying, so one source may take about 250
// + 350 + 250 = 850 ms of the 1400.
constexpr std::chrono::nanoseconds kBudget = 1s + 400ms;
constexpr std::chrono::milliseconds kAddressBudget = 250ms;
constexpr std::chrono::milliseconds kWalkBudget = 350ms;
constexpr std::size_t kWalkLimit = 180;  // elements examined per walk or address search
constexpr int kQueueDepth = 14;          // children are queued only from shallower elements
// Counted in Unicode code points, not bytes. A longer text is left out whole, not shortened.
constexpr std::size_t kLongestText = 600;

constexpr std::string_view kTimeLimit =
    "Accessibility scan reached its time limit; some source details may be incomplete.";
constexpr std::string_view kWindowChanged = "The captured window changed; later page details were omitted.";
constexpr std::string_view kAppGone = "The captured application is no longer available.";
constexpr std::string_view kNoConnection = "The application accessibility connection is temporarily unavailable.";
constexpr std::string_view kNoWindow =
    "The captured window is not yet available in the application accessibility tree.";
constexpr std::string_view kVerifyFailed =
    "Page metadata changed or was temporarily unavailable during URL verification.";
constexpr std::string_view kNoFullUrl = "The browser accessibility tree did not expose a full page URL on this scan.";

constexpr std::string_view kFromDocument = "Accessibility · document";
constexpr std::string_view kFromWebArea = "Accessibility · web area";
constexpr std::string_view kFromAddressBar = "Accessibility · address bar";

// Taking the smaller and larger edge first lets a rectangle with a negative width or height
// compare correctly. Touching edges do not count: spans 0 to 10 and 10 to 20 give left 10 and
// right 10, which is no overlap.
bool overlaps(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  const double left = std::max(std::fmin(a.x, a.x + a.width), std::fmin(b.x, b.x + b.width));
  const double right = std::min(std::fmax(a.x, a.x + a.width), std::fmax(b.x, b.x + b.width));
  const double top = std::max(std::fmin(a.y, a.y + a.height), std::fmin(b.y, b.y + b.height));
  const double bottom = std::min(std::fmax(a.y, a.y + a.height), std::fmax(b.y, b.y + b.height));
  return left < right && top < bottom;
}

// Origin within 3 points and size within 5 points on each axis.
bool same_frame(const core::geometry::Rect& a, const core::geometry::Rect& b) {
  return std::fabs(a.x - b.x) < 3 && std::fabs(a.y - b.y) < 3 && std::fabs(a.width - b.width) < 5 &&
         std::fabs(a.height - b.height) < 5;
}

std::size_t scalar_count(std::string_view text) {
  // Counts the bytes that are not UTF-8 continuation bytes, so a two-byte letter such as é counts
  // once.
  return static_cast<std::size_t>(std::ranges::count_if(text, [](char c) { return (c & 0xC0) != 0x80; }));
}

std::string ascii_lower(std::string text) {
  for (auto& c : text)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return text;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

Instant at_most(Instant a, Instant b) { return std::min(a, b); }

// An element waiting in a breadth-first search, with its distance from the window, which is depth
// 0.
struct Queued {
  ElementRef element;
  int depth = 0;
};

// The accessibility window that shows the source: by number where the service has
// numbers, otherwise the one window whose frame matches.
ElementRef matching_window(const core::Clock& clock, Element& app, const desktop::records::CaptureSource& source,
                           Instant deadline) {
  struct Candidate {
    ElementRef window;
    std::optional<std::uint32_t> number;
    std::optional<core::geometry::Rect> frame;
  };
  // All windows are gathered before any is chosen, because a match by number must win over a
  // window earlier in the list that merely has the same frame.
  std::vector<Candidate> candidates;
  for (auto& window : children(clock, app, "AXWindows", deadline)) {
    if (clock.steady() >= deadline) break;
    window->set_timeout(kElementTimeout);
    auto number = window->window_number();
    // Zero counts as having no number, which leaves the window open to the match by frame.
    if (number == 0U) number.reset();
    auto frame = element_frame(clock, *window, deadline);
    candidates.push_back({std::move(window), number, frame});
  }
  for (const auto& c : candidates) {
    if (c.number != source.window_id) continue;
    // A matching number settles the search: if that window has moved, been resized or gives no
    // frame, the answer is null and no other window is tried by its frame.
    return c.frame && same_frame(*c.frame, source.bounds) ? c.window : nullptr;
  }
  ElementRef found;
  for (const auto& c : candidates) {
    // A window with a number of its own is known to be a different one by now, so only unnumbered
    // windows are compared by frame.
    if (c.number || !c.frame || !same_frame(*c.frame, source.bounds)) continue;
    if (found) return nullptr;  // two windows fit: neither is known to be the one
    found = c.window;
  }
  return found;
}

// The visible text of one element, or nothing.
std::optional<std::string> element_text(const core::Clock& clock, Element& element, Instant deadline) {
  auto text = string_attribute(clock, element, "AXValue", deadline);
  // An empty value falls through to the title, but the description is asked for only when the
  // title is missing, not when it is empty.
  if (!text || text->empty()) text = string_attribute(clock, element, "AXTitle", deadline);
  if (!text) text = string_attribute(clock, element, "AXDescription", deadline);
  if (!text || core::text::trim(*text).empty() || scalar_count(*text) > kLongestText) return std::nullopt;
  return text;
}

// Walks the window breadth-first, recording its text elements within the source's bounds.
void walk_elements(const core::Clock& clock, const ElementRef& window, desktop::records::CaptureSource& source,
                   Instant deadline) {
  // The walk gets its own share of the time, cut short if the overall deadline comes first.
  // Running out of time or elements is not an error: what was recorded so far stays.
  const Instant walk_deadline = at_most(clock.steady() + kWalkBudget, deadline);
  std::deque<Queued> queue{{window, 0}};
  std::size_t examined = 0;
  while (!queue.empty()) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    if (clock.steady() >= walk_deadline || examined >= kWalkLimit) break;
    element->set_timeout(kElementTimeout);
    const auto role = string_attribute(clock, *element, "AXRole", walk_deadline).value_or("");
    const auto subrole = string_attribute(clock, *element, "AXSubrole", walk_deadline);
    ++examined;
    // Skipping here, before the children are queued, leaves out everything beneath the field as
    // well.
    if (subrole == "AXSecureTextField") continue;  // password fields are never read
    if (role == "AXWebArea") source.web_page = true;
    const auto frame = element_frame(clock, *element, walk_deadline);
    // Containers only lead to their children; their own value or title is not recorded.
    const bool container = role == "AXGroup" || role == "AXWindow" || role == "AXWebArea" || role == "AXScrollArea";
    if (frame && overlaps(*frame, source.bounds) && !container) {
      if (auto text = element_text(clock, *element, walk_deadline))
        source.elements.push_back({role, std::move(*text), *frame});
    }
    // Children are queued even when the element lies outside the bounds or has no frame. An
    // element at depth 13 queues children at 14, which are examined but queue none of their own.
    if (depth < kQueueDepth)
      for (auto& child : children(clock, *element, "AXChildren", walk_deadline))
        queue.push_back({std::move(child), depth + 1});
  }
}

// Compares the application now running under the pid with the one captured, since a pid can pass
// to another program. An empty note means go on, which includes the case where neither side has an
// id. An id on one side only counts as gone.
std::string_view note_for_application(AccessibilityService& service, const desktop::records::CaptureSource& source) {
  const auto running = service.application_id(source.pid);
  if (!running || !*running) return source.bundle_id ? kAppGone : std::string_view{};
  return source.bundle_id != **running ? kAppGone : std::string_view{};
}

}  // namespace

std::optional<std::string> url_attribute(const core::Clock& clock, Element& element, std::string_view name,
                                         Instant deadline) {
  auto value = string_attribute(clock, element, name, deadline);
  if (!value) return std::nullopt;
  const bool web = value->starts_with("https://") || value->starts_with("http://");
  // File addresses are accepted only from a document attribute; any other scheme, or text without
  // one, is refused. An address bar that shows just a host name therefore gives nothing.
  if (!web && !(name == "AXDocument" && value->starts_with("file://"))) return std::nullopt;
  // A user name or password in an address is a secret: such an address is never kept.
  if (web) {
    const auto parsed = core::url::parse_url(*value);
    // A web address that cannot be parsed is dropped too, since it cannot be checked for a user
    // name or password.
    if (!parsed || !parsed->username.empty() || parsed->password) return std::nullopt;
  }
  return value;
}

std::optional<std::pair<std::string, std::string_view>> page_url(const core::Clock& clock, Element& window,
                                                                 Instant deadline) {
  // The sources are ranked: the window's document wins at once, then the first web area with an
  // address, and the address bar only if the search ends without either.
  if (auto document = url_attribute(clock, window, "AXDocument", deadline))
    return {{std::move(*document), kFromDocument}};
  std::optional<std::string> address_bar;
  std::deque<Queued> queue;
  for (auto& child : children(clock, window, "AXChildren", deadline)) queue.push_back({std::move(child), 1});
  std::size_t examined = 0;
  while (!queue.empty()) {
    auto [element, depth] = std::move(queue.front());
    queue.pop_front();
    if (clock.steady() >= deadline || examined >= kWalkLimit) break;
    ++examined;
    element->set_timeout(kElementTimeout);
    const auto role = string_attribute(clock, *element, "AXRole", deadline).value_or("");
    if (role == "AXTextField" || role == "AXComboBox") {
      const auto id = ascii_lower(string_attribute(clock, *element, "AXIdentifier", deadline).value_or(""));
      const auto description = ascii_lower(string_attribute(clock, *element, "AXDescription", deadline).value_or(""));
      const bool address_field = contains(id, "urlbar") || contains(id, "omnibox") || contains(id, "address") ||
                                 contains(description, "address") || contains(description, "url");
      // Only remembered, not returned, because a web area further on still takes precedence. A
      // field without an acceptable address leaves this empty, so a later address field is tried.
      if (address_field && !address_bar) address_bar = url_attribute(clock, *element, "AXValue", deadline);
    } else if (role == "AXWebArea") {
      if (auto address = url_attribute(clock, *element, "AXURL", deadline))
        return {{std::move(*address), kFromWebArea}};
      continue;  // a web area without address: its page's elements hold none either
    }
    if (depth < kQueueDepth)
      for (auto& child : children(clock, *element, "AXChildren", deadline))
        queue.push_back({std::move(child), depth + 1});
  }
  // Also reached when the time or element limit stops the search, so an address bar found by then
  // is still used.
  if (address_bar) return {{std::move(*address_bar), kFromAddressBar}};
  return std::nullopt;
}

// Fills in the source in place and returns a note when something is incomplete, or nothing when
// there is nothing to report. The early returns up to the window lookup leave the source
// untouched.
std::optional<std::string_view> enrich(AccessibilityService& service, const core::Clock& clock,
                                       desktop::records::CaptureSource& source, Instant deadline) {
  if (source.pid == service.own_pid()) return std::nullopt;
  if (auto note = note_for_application(service, source); !note.empty()) return note;
  const ElementRef app = service.application(source.pid);
  if (!app) return kNoConnection;
  app->set_timeout(kElementTimeout);
  const ElementRef window = matching_window(clock, *app, source, deadline);
  if (!window) return kNoWindow;

  const auto title_before = string_attribute(clock, *window, "AXTitle", deadline).value_or("");
  // Kept from before an empty title is filled in, so that the later window check compares against
  // the title the capture recorded and not the one just read.
  const std::string snapshot_title = source.window_title;
  if (source.window_title.empty()) source.window_title = title_before;

  // Cleared first, so that an address from an earlier reading does not survive when this one finds
  // none.
  source.url.reset();
  source.url_source.reset();
  if (auto page = page_url(clock, *window, at_most(clock.steady() + kAddressBudget, deadline))) {
    source.url = std::move(page->first);
    source.url_source = std::string(page->second);
  }

  walk_elements(clock, window, source, deadline);

  // Verify that the window is still the one that was read.
  const auto frame_now = element_frame(clock, *window, deadline);
  bool same_url = false;
  if (source.url) {
    // Repeats the whole search after the walk. Only the address has to agree, not the place it was
    // found in.
    const auto again = page_url(clock, *window, at_most(clock.steady() + kAddressBudget, deadline));
    same_url = again && again->first == *source.url;
  }
  // An unchanged address lets the window check skip the title, so a page that renames itself while
  // being read can still pass.
  bool verified = frame_now && same_frame(*frame_now, source.bounds) &&
                  service.window_is_unchanged(source.window_id, source.pid, snapshot_title, same_url);
  if (verified)
    verified =
        source.url ? same_url : string_attribute(clock, *window, "AXTitle", deadline).value_or("") == title_before;
  if (!verified) {
    // The address and the texts are dropped together, since they may describe different pages.
    source.url.reset();
    source.url_source.reset();
    source.elements.clear();
    return kVerifyFailed;
  }

  // An address that fails this validation stays in the source; it just does not mark the source as
  // a web page by itself. A web area seen during the walk still does.
  const bool valid = source.url && library::validate_bookmark_url(*source.url).has_value();
  source.web_page = source.web_page || valid;
  if (!source.url && source.web_page) return kNoFullUrl;
  return std::nullopt;
}

desktop::records::SourceContext enrich_sources(AccessibilityService& service, const core::Clock& clock,
                                               desktop::records::SourceContext context,
                                               const core::geometry::Rect& focus, bool after_preview) {
  if (!context.accessibility_trusted) return context;
  // One deadline is shared by all sources, which is why the order below matters: later sources may
  // get no time.
  const Instant deadline = clock.steady() + kBudget;
  const std::int32_t own = service.own_pid();
  std::vector<std::size_t> order(context.sources.size());
  std::iota(order.begin(), order.end(), 0);
  // Sorts indexes, so the sources keep their places in the context. False sorts before true: layer
  // 0 comes first, then other programs' windows, then those overlapping the focus. A source on
  // layer 3 thus comes after every layer 0 source, even if only it overlaps the focus.
  std::ranges::stable_sort(order, std::less<>{}, [&](std::size_t i) {
    const auto& s = context.sources[i];
    return std::tuple{s.layer != 0, s.pid == own, !overlaps(s.bounds, focus)};
  });
  for (const std::size_t i : order) {
    // Sources not reached stay as they came in, and a single note stands for all of them.
    if (clock.steady() >= deadline) {
      context.notes.emplace_back(kTimeLimit);
      break;
    }
    auto& source = context.sources[i];
    std::optional<std::string_view> note;
    if (!after_preview) {
      // After the preview, time has passed since the capture, so a source is read only if it has a
      // title and its window still carries it.
      note = enrich(service, clock, source, deadline);
    } else if (source.window_title.empty() ||
               !service.window_is_unchanged(source.window_id, source.pid, source.window_title, false)) {
      note = kWindowChanged;
    } else {
      // The copy allows everything the reading changed to be undone if the window turns out to
      // have changed meanwhile.
      const desktop::records::CaptureSource before = source;
      note = enrich(service, clock, source, deadline);
      if (!service.window_is_unchanged(before.window_id, before.pid, before.window_title, false)) {
        source = before;
        note = kWindowChanged;
      }
    }
    if (note) context.notes.push_back(fmt::format("{}: {}", source.app, *note));
  }
  return context;
}

}  // namespace quorbit::platform::screen_reading
