// The library service's state and the active library. See state.h.
#include "desktop/library_service/state.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>

#include "core/files/files.h"
#include "core/ids/ids.h"
#include "core/json/json.h"
#include "core/process/process.h"
#include "core/time/time.h"
#include "desktop/files/export_files.h"

namespace quorbit::desktop::library_service {

namespace json = core::json;

namespace {

// The content of the location file.
struct LibraryLocation {
  std::uint32_t format_version = 0;
  std::string path;
};

json::Result<void> decode(const json::Value& v, LibraryLocation& out) {
  return json::Fields("struct LibraryLocation")
      .required("format_version", out.format_version)
      .required("path", out.path)
      .read(v);
}

bool has_library_file(const fs::path& folder) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(folder / "library.json", ec)) && !ec;
}

}  // namespace

LibraryState::LibraryState(const fs::path& data_folder)
    : location_(data_folder / "active-library.json"), media_token_(core::new_uuid()) {
  auto folder = read_location(location_);
  slot_.path = data_folder / "Library";
  if (!folder)
    slot_.location_error = folder.error();
  else if (*folder)
    slot_.path = **folder;
}

SlotGuard LibraryState::lock_slot() { return SlotGuard(std::unique_lock(slot_mutex_), &slot_, &broken_); }

std::optional<SlotGuard> LibraryState::try_lock_slot() {
  std::unique_lock lock(slot_mutex_, std::try_to_lock);
  if (!lock.owns_lock()) return std::nullopt;
  return SlotGuard(std::move(lock), &slot_, &broken_);
}

void LibraryState::add_background_thread(std::shared_future<void> ended) {
  std::lock_guard lock(background_mutex_);
  std::erase_if(background_threads_, [](const auto& thread) {
    return thread.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
  });
  background_threads_.push_back(std::move(ended));
}

void LibraryState::stop_background() {
  background_stop.request_stop();
  std::vector<std::shared_future<void>> threads;
  {
    std::lock_guard lock(background_mutex_);
    threads.swap(background_threads_);
  }
  for (const auto& thread : threads) thread.wait();
}

bool LibraryState::ready_for_update() {
  if (busy() != 0) return false;
  auto slot = try_lock_slot();
  if (!slot || slot->poisoned()) return false;
  return (*slot)->pending.empty();
}

std::expected<std::optional<fs::path>, std::string> read_location(const fs::path& location) {
  std::ifstream in(location, std::ios::binary);
  if (!in) {
    int err = errno;
    std::error_code ec;
    if (!fs::exists(fs::symlink_status(location, ec))) return std::nullopt;
    return std::unexpected(fmt::format("Could not read the library location: {}", std::strerror(err)));
  }
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::unexpected(fmt::format("Could not read the library location: {}", std::strerror(errno)));
  LibraryLocation parsed;
  if (!json::read(bytes, parsed)) return std::unexpected(std::string(kLocationDamaged));
  fs::path folder(parsed.path);
  if (parsed.format_version != 1 || !folder.is_absolute()) return std::unexpected(std::string(kLocationUnsupported));
  if (!has_library_file(folder)) return std::unexpected(std::string(kFolderUnavailable));
  return folder;
}

std::expected<void, std::string> write_location(const fs::path& location, const fs::path& library_folder) {
  if (!location.has_parent_path()) return std::unexpected(std::string("Invalid library location path."));
  if (auto made = core::files::create_private_folders(location.parent_path()); !made)
    return std::unexpected(made.error().message);
  json::Value record = {{"format_version", 1}, {"path", library_folder.string()}};
  if (auto written = core::files::atomic_replace(location, json::to_compact(record)); !written)
    return std::unexpected(written.error().message);
  return {};
}

std::expected<library::Library*, std::string> store(LibrarySlot& slot) {
  // The launch's answer holds for the whole run, even once a missing library's drive is
  // back: a library that came and went under the running program would have captures of
  // this run on both sides of the gap, in two catalogues.
  if (slot.location_error) return std::unexpected(*slot.location_error);
  if (slot.library) return &*slot.library;
  // A library an earlier version left open to others is narrowed before its catalogue
  // opens, so the catalogue's new log files take the database file's private mode.
  core::files::tighten_private_tree(slot.path);
  auto opened = library::Library::open(fs::path(slot.path));
  if (!opened) return std::unexpected(opened.error().message);
  slot.path = opened->root();
  slot.library.emplace(std::move(*opened));
  return &*slot.library;
}

bool same_path(const fs::path& a, const fs::path& b) { return a == b; }

bool is_test(const fs::path& location, const fs::path& library_folder) {
  std::error_code ec;
  auto test = fs::canonical(location.parent_path() / "Test Library", ec);
  return !ec && same_path(test, library_folder);
}

std::expected<ActiveLibrary, std::string> active_library(const window_shell::AppHandle& app) {
  auto& state = app.state<LibraryState>();
  auto slot = state.lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kLibraryUnavailable));
  return ActiveLibrary{core::process::replace_invalid_utf8(slot->path.string()), is_test(state.location(), slot->path)};
}

fs::path library_drag_root(const fs::path& library_root) { return library_root / "cache" / "drag"; }

void clear_drag_copies(const window_shell::AppHandle& app) {
  auto state = app.try_state<LibraryState>();
  if (!state) return;
  // Never waits at exit for a library operation that is still running.
  auto slot = state->try_lock_slot();
  if (!slot || slot->poisoned() || !(*slot)->library) return;
  export_files::clear_drag_folder(library_drag_root((*slot)->library->root()));
}

std::string now() { return core::format_rfc3339(core::system_clock().now()); }

namespace {

// One step of the look for the common words, with the slot held; the next is queued
// behind whatever else waits for the pool meanwhile (a capture's save, a command), so
// that it takes the slot between two steps. The steps go on with whichever library the
// slot holds: a library made active between them has its own look due.
void keep_common_words_step(const std::shared_ptr<LibraryState>& state,
                            const std::shared_ptr<std::promise<void>>& ended) {
  bool done = true;
  {
    auto lease = core::activity::begin_activity();
    auto held = state->lock_slot();
    try {
      done = state->background_stop.stop_requested() || !lease || held.poisoned() || !held->library ||
             held->library->keep_common_words_step();
    } catch (const std::exception& e) {
      std::fprintf(stderr, "Could not keep the library's common words for searching: %s\n", e.what());
    }
    if (!done) done = !core::blocking_pool().post([state, ended] { keep_common_words_step(state, ended); });
    if (done) state->common_words_running = false;
  }
  if (done) ended->set_value();
}

}  // namespace

void keep_common_words_soon(const std::shared_ptr<LibraryState>& state, LibrarySlot& slot) {
  if (!state || state->common_words_running || !slot.library || !slot.library->common_words_due()) return;
  state->common_words_running = true;
  auto ended = std::make_shared<std::promise<void>>();
  state->add_background_thread(ended->get_future().share());
  if (!core::blocking_pool().post([state, ended] { keep_common_words_step(state, ended); })) {
    state->common_words_running = false;
    ended->set_value();
  }
}

void prepare(const window_shell::AppHandle& app) {
  auto opened = with_slot(app, [](LibrarySlot& slot) -> std::expected<void, std::string> {
    auto library = store(slot);
    if (!library) return std::unexpected(library.error());
    // Drag-out copies of an earlier run are no longer being dragged anywhere.
    export_files::clear_drag_folder(library_drag_root((*library)->root()));
    return {};
  });
  if (!opened) std::fprintf(stderr, "Library startup preparation deferred: %s\n", opened.error().c_str());
}

std::expected<ImportLibraryLease, std::string> begin_import(const window_shell::AppHandle& app) {
  auto& state = app.state<LibraryState>();
  auto busy = state.count_busy();
  auto slot = state.lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kLibraryUnavailable));
  auto library = store(*slot);
  if (!library) return std::unexpected(library.error());
  return ImportLibraryLease{(*library)->root(), std::move(busy)};
}

}  // namespace quorbit::desktop::library_service
