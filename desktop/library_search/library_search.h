// Requests that open the library window for a purpose: a search for spoken words or one
// item to show. The page may not exist yet, may still be loading or may be busy, so the
// request is parked here and the page fetches it with `take_library_search`, right after
// it starts listening and again on every "library-search" event.
//
// LibraryRequest (records/library_request.h) gives the request's wire form.
//
// Threading: thread-safe. The slot's mutex is held only to put or take the request;
// events and window presentation happen after it is released.
#pragma once

#include <expected>
#include <mutex>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/records/library_request.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::library_search {

// At most one pending request; a newer one replaces one never fetched.
class LibrarySearchState {
 public:
  void put(records::LibraryRequest request);
  std::optional<records::LibraryRequest> take();

 private:
  std::mutex mutex_;
  std::optional<records::LibraryRequest> pending_;  // guarded by mutex_
};

// Stores the request, tells an existing library window ("library-search") and shows the
// library window, creating it when missing; the shell's error text otherwise (the
// request then stays for the next fetch).
std::expected<void, std::string> send(const window_shell::AppHandle& app, records::LibraryRequest request);
// A search for the query, trimmed of white space at both ends.
std::expected<void, std::string> open(const window_shell::AppHandle& app, std::string_view query);

// The command: the pending request, or null; only the window "library" may take it.
std::expected<core::json::Value, std::string> take_library_search(LibrarySearchState& state, const std::string& window);

}  // namespace quorbit::desktop::library_search
