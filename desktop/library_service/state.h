// The library service's state: where the active capture library lives, the one slot
// through which every use of it passes, and the count of saves and background work
// that keeps the updater from restarting the application under them.
//
// active-library.json (in the application data folder) names the active library:
//
//   key              JSON type    rule
//   format_version   u32          must be 1
//   path             string       absolute path of the library folder
//
// Written compactly, keys in that order, no trailing newline, by one atomic replace.
// Both keys are required, any other key makes the file damaged, only white space may
// follow the object. No file means the folder "Library" beside it. A file that cannot
// be used is never replaced at launch: its sentence is kept in the slot and every
// library operation answers it (see `store`) until a restored library is activated.
//
// Threading: LibraryState is thread-safe. The slot is reached only through SlotGuard,
// which holds the slot mutex; the lock order is the slot first, then the updater's
// installation gate (a lease is released after the slot), and the source-icon cache's
// mutex never while the slot is held. An operation that throws while it holds the slot
// breaks it for the rest of the run ("The library worker is unavailable."), the way a
// poisoned lock would: its tables may be half changed.
#pragma once

#include <atomic>
#include <cstddef>
#include <exception>
#include <expected>
#include <filesystem>
#include <future>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <stop_token>
#include <string>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/records/editor_capture.h"
#include "desktop/window_shell/app.h"
#include "library/library.h"

namespace quorbit::desktop::library_service {

namespace fs = std::filesystem;
inline constexpr std::string_view kWorkerUnavailable = "The library worker is unavailable.";
inline constexpr std::string_view kLibraryUnavailable = "The library is unavailable.";
inline constexpr std::string_view kFolderUnavailable =
    "The selected library is unavailable. Reconnect its drive or restore a backup.";
inline constexpr std::string_view kLocationDamaged =
    "The library location is damaged. Restore a backup to select a new library.";
inline constexpr std::string_view kLocationUnsupported = "This library location format is not supported.";
inline constexpr std::string_view kImportLibraryChanged =
    "The active library changed. Import stopped; completed images remain in the original library.";

// One capture on its way into the library: everything the store needs to keep it.
struct PendingCapture {
  library::NewItem item;                   // its id is the capture id and the item id
  std::shared_ptr<const std::string> png;  // the PNG of a picture, shared, never changed; null for text
  std::vector<std::string> labels;         // image labels found before it was stored: model labels after
  // A picture registered while its PNG is still being encoded (png null until then): the
  // store waits for it, and a failed encode is never stored.
  std::shared_ptr<const records::PendingPng> encoding = nullptr;
};

// Where a saved capture went.
struct CaptureReference {
  fs::path library_root;  // root folder of the library that holds the item
  std::string item_id;
};

// The active library and the capture tables. Touched only with the slot lock held.
struct LibrarySlot {
  fs::path path;                                       // folder of the active library
  std::optional<library::Library> library;             // open once the first store succeeded
  std::optional<std::string> location_error;           // the location file's sentence from launch
  std::map<std::string, PendingCapture> pending;       // saves registered and not yet stored
  std::map<std::string, PendingCapture> held;          // pictures kept until their edits are saved
  std::set<std::string> discarded;                     // ids whose item must end up in Trash
  std::map<std::string, CaptureReference> references;  // capture id → its library and item
  // capture id → the library item an editor shows, one for every editor opened on a
  // library item (recorded by the command that opens it)
  std::map<std::string, CaptureReference> editor_items;
};

// One raise of the busy count, lowered exactly once when the guard goes.
class BusyGuard {
 public:
  explicit BusyGuard(std::shared_ptr<std::atomic<std::size_t>> count) : count_(std::move(count)) { ++*count_; }
  BusyGuard(BusyGuard&& other) noexcept = default;
  BusyGuard& operator=(BusyGuard&&) = delete;
  BusyGuard(const BusyGuard&) = delete;
  ~BusyGuard() { release(); }
  void release() noexcept {
    if (count_) --*std::exchange(count_, nullptr);
  }

 private:
  std::shared_ptr<std::atomic<std::size_t>> count_;
};

class LibraryState;

// The slot, locked. poisoned() tells whether an earlier holder broke it.
class SlotGuard {
 public:
  LibrarySlot& operator*() const { return *slot_; }
  LibrarySlot* operator->() const { return slot_; }
  bool poisoned() const { return *broken_; }
  // An operation ended abnormally while holding the slot.
  void poison() const { *broken_ = true; }

 private:
  friend class LibraryState;
  SlotGuard(std::unique_lock<std::mutex> lock, LibrarySlot* slot, bool* broken)
      : lock_(std::move(lock)), slot_(slot), broken_(broken) {}
  std::unique_lock<std::mutex> lock_;
  LibrarySlot* slot_;
  bool* broken_;
};

class LibraryState {
 public:
  // The application data folder: active-library.json, "Library" and "Test Library" live there.
  explicit LibraryState(const fs::path& data_folder);

  const fs::path& location() const { return location_; }
  // A random version 4 UUID made once per launch; the media scheme checks it.
  const std::string& media_token() const { return media_token_; }

  // Counts one save, edit save, analysis, backfill step or import while the guard lives.
  BusyGuard count_busy() const { return BusyGuard(busy_); }
  std::size_t busy() const { return busy_->load(); }

  SlotGuard lock_slot();
  std::optional<SlotGuard> try_lock_slot();

  // False while anything is counted busy, while the slot is held (never waits for it)
  // or broken, or while a save is pending. Held captures do not count.
  bool ready_for_update();

  // Stopped at exit: background enrichment and the backfill end their waits.
  std::stop_source background_stop;
  // A background thread of the service (the backfill), ready once it has ended. It runs
  // detached, so that its own last handle on the application never has to join it.
  void add_background_thread(std::shared_future<void> ended);
  // Exit: stops the background waits, then waits for each background thread to finish
  // the step it is in (a step never waits for the main thread).
  void stop_background();

  // True while a look for the library's common words runs in the background
  // (keep_common_words_soon); set and cleared with the slot held.
  bool common_words_running = false;

  // The source-icon cache: application id → icon data URL, or none. Own mutex.
  std::mutex source_icons_mutex;
  std::map<std::string, std::optional<std::string>> source_icons;  // guarded by source_icons_mutex

 private:
  fs::path location_;
  std::string media_token_;
  std::mutex background_mutex_;
  std::vector<std::shared_future<void>> background_threads_;  // guarded by background_mutex_
  std::shared_ptr<std::atomic<std::size_t>> busy_ = std::make_shared<std::atomic<std::size_t>>(0);
  std::mutex slot_mutex_;  // guards slot_ and broken_
  LibrarySlot slot_;
  bool broken_ = false;
};

// The active library named by the location file: nothing when there is no file, else
// the folder or the sentence of why it cannot be used.
std::expected<std::optional<fs::path>, std::string> read_location(const fs::path& location);
// Writes the location file by one atomic replace; the old file stays on any failure.
std::expected<void, std::string> write_location(const fs::path& location, const fs::path& library_folder);

// The open active library, opening it on first use; the sentence of why not. A failed
// open is not remembered: the next call tries again. The location sentence from launch
// is answered on every call until a restored library is activated, also for a library
// folder that was missing and has come back: it is used from the next launch on.
std::expected<library::Library*, std::string> store(LibrarySlot& slot);

// Whether the folder is the test library ("Test Library" beside the location file).
bool is_test(const fs::path& location, const fs::path& library_folder);

struct ActiveLibrary {
  std::string path;  // the active library folder (invalid UTF-8 replaced)
  bool test = false;
};
std::expected<ActiveLibrary, std::string> active_library(const window_shell::AppHandle& app);

// Where drag-out copies of the library's files go when the runtime folder is on another
// volume: "cache/drag" inside it. Its copies are removed when the library is first
// opened after launch and at exit (clear_drag_copies), never between drags.
fs::path library_drag_root(const fs::path& library_root);
void clear_drag_copies(const window_shell::AppHandle& app);

// Now as UTC RFC 3339 text with milliseconds and "Z".
std::string now();

// ---- the slot frame --------------------------------------------------------------------

// With the slot held: when the open library has a look for its search's common words
// due (after it opened, or a save grew it past the mark) and none runs, starts one in
// the background. Its steps take the slot one at a time, so a capture or a command
// waits for one step (at 100,000 items about 10 ms, at most about 50 ms), never for the
// whole look (about 1.5 s); it ends at exit, with the library, or when the updater
// refuses a lease.
void keep_common_words_soon(const std::shared_ptr<LibraryState>& state, LibrarySlot& slot);

// Runs the operation with the slot locked, on the blocking pool, under an activity lease
// taken before the work is queued and released after the slot. The operation takes the
// LibrarySlot& and returns std::expected<T, std::string>. Answers the lease's refusal,
// kWorkerUnavailable for a broken slot, "The library operation stopped: {}" when the
// work threw (the slot is then broken) or was dropped unrun. Waits for the work.
template <class Operation>
auto with_slot_of(std::shared_ptr<LibraryState> state, Operation operation)
    -> std::invoke_result_t<Operation&, LibrarySlot&> {
  using R = std::invoke_result_t<Operation&, LibrarySlot&>;
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto work = [state = std::move(state), operation = std::move(operation), lease = std::move(*lease)]() mutable -> R {
    std::optional<R> result;
    std::exception_ptr failure;
    {
      auto slot = state->lock_slot();
      if (slot.poisoned()) {
        result.emplace(std::unexpected(std::string(kWorkerUnavailable)));
      } else {
        try {
          result.emplace(operation(*slot));
          keep_common_words_soon(state, *slot);
        } catch (...) {
          slot.poison();
          failure = std::current_exception();
        }
      }
    }
    lease.release();  // after the slot, on every path
    if (failure) std::rethrow_exception(failure);
    return std::move(*result);
  };
  auto future = core::blocking_pool().submit(std::move(work));
  try {
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(fmt::format("The library operation stopped: {}", e.what()));
  } catch (...) {
    return std::unexpected(std::string("The library operation stopped: unknown failure"));
  }
}

template <class Operation>
auto with_slot(const window_shell::AppHandle& app, Operation operation)
    -> std::invoke_result_t<Operation&, LibrarySlot&> {
  auto state = app.try_state<LibraryState>();
  assert(state && "the library service is managed at launch");
  return with_slot_of(std::move(state), std::move(operation));
}

// Opens the active library ahead of the first command; a failure is one stderr line
// "Library startup preparation deferred: {}" and the next command tries again.
void prepare(const window_shell::AppHandle& app);

// ---- imports ------------------------------------------------------------------------

// Binds an import job to the library active when it began; holds the busy count.
struct ImportLibraryLease {
  fs::path path;  // root of the library the import writes into
  BusyGuard busy;
};
std::expected<ImportLibraryLease, std::string> begin_import(const window_shell::AppHandle& app);

// Whether two folders are the same, compared component by component.
bool same_path(const fs::path& a, const fs::path& b);

// Runs one import step on the lease's library, the slot held on the calling thread.
// The operation takes the Library& and returns std::expected<T, std::string>. Answers
// kLibraryUnavailable for a broken slot and kImportLibraryChanged once another library
// became active.
template <class Operation>
auto with_import_library(const window_shell::AppHandle& app, const ImportLibraryLease& lease, Operation operation)
    -> std::invoke_result_t<Operation&, library::Library&> {
  auto slot = app.state<LibraryState>().lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kLibraryUnavailable));
  if (!same_path(slot->path, lease.path)) return std::unexpected(std::string(kImportLibraryChanged));
  auto library = store(*slot);
  if (!library) return std::unexpected(library.error());
  try {
    auto result = operation(**library);
    keep_common_words_soon(app.try_state<LibraryState>(), *slot);
    return result;
  } catch (...) {
    slot.poison();
    throw;
  }
}

}  // namespace quorbit::desktop::library_service
