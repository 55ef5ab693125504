// Library window requests. See library_search.h.
#include "desktop/library_search/library_search.h"

#include "desktop/windows/windows.h"
#include "library/validate.h"

namespace quorbit::desktop::library_search {

// Hands a request to the library window through a single slot instead of inside the event. A
// sender fills the slot, notifies a window that already exists and then shows it; the page answers
// by calling take_library_search, which empties the slot.
void LibrarySearchState::put(records::LibraryRequest request) {
  std::lock_guard lock(mutex_);
  pending_ = std::move(request);
}

std::optional<records::LibraryRequest> LibrarySearchState::take() {
  std::lock_guard lock(mutex_);
  // The exchange reads and clears in one step under the lock, so two fetches can't both receive
  // the same request.
  return std::exchange(pending_, std::nullopt);
}

std::expected<void, std::string> send(const window_shell::AppHandle& app, records::LibraryRequest request) {
  // The request must be in the slot before the event goes out, or a page that reacts at once would
  // find nothing.
  app.state<LibrarySearchState>().put(std::move(request));
  if (app.window("library")) window_shell::AppHandle(app).emit_to("library", "library-search", nullptr);
  return windows::show_window_on(app, "library");
}

std::expected<void, std::string> open(const window_shell::AppHandle& app, std::string_view query) {
  return send(app, {records::LibraryRequest::Kind::search, library::trim_unicode(query)});
}

std::expected<core::json::Value, std::string> take_library_search(LibrarySearchState& state,
                                                                  const std::string& window) {
  // The window is checked before the slot is touched, so a refused caller does not use up the
  // request.
  if (window != "library") return std::unexpected(std::string("Expected the library window."));
  auto request = state.take();
  if (!request) return core::json::Value(nullptr);
  return to_json(*request);
}

}  // namespace quorbit::desktop::library_search
