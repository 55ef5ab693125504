// The library window's commands. See commands.h.
#include "desktop/library_window/commands.h"

#include "core/ids/ids.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/thumbnails.h"
#include "desktop/library_service/video.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/shell.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::library_window {

namespace json = core::json;

using library_service::library_retry_saves;
using library_service::LibrarySlot;
using library_service::LibraryState;
using library_service::read_original;
using library_service::thumbnail_bytes;
using library_service::to_json;
using library_service::video_result;
using library_service::with_slot;

namespace {

// Carries the library window's requests to the library and turns the results into JSON. Most
// commands hand a small operation to frame, which opens the library in the slot, runs it and sends
// the change event according to Emit. Slow work that does not need the slot, such as icon lookups,
// file reads and base64, goes through on_blocking_pool after the slot has been released. Failures
// come back as sentences in the Answer.
enum class Emit { never, on_success, always };

// The frame: lease, blocking step with the slot and the open library, event.
template <class Operation>
Answer frame(const window_shell::AppHandle& app, Emit emit, Operation operation) {
  // The operation is moved into the task and runs after the library has opened; if opening fails
  // it is not called and the error becomes the answer.
  auto answer =
      with_slot(app, [operation = std::move(operation)](library_service::LibrarySlot& slot) mutable -> Answer {
        auto library = store(slot);
        if (!library) return std::unexpected(library.error());
        return operation(slot, **library);
      });
  // An Answer converts to true when it holds a value, even a JSON null, so on_success covers
  // commands without a result. With always, the event is also sent when with_slot refused to
  // start.
  if (emit == Emit::always || (emit == Emit::on_success && answer))
    window_shell::AppHandle(app).emit("library-changed", nullptr);
  return answer;
}

// A library result as JSON, or its sentence.
template <class T>
Answer json_of(library::Result<T> result) {
  // The error is handled first, because the branches below dereference the result. The branch is
  // picked at compile time: void gives null, numbers and booleans are stored directly, and other
  // types need a to_json in the library namespace.
  if (!result) return std::unexpected(result.error().message);
  if constexpr (std::is_void_v<T>) {
    return json::Value(nullptr);
  } else if constexpr (std::is_arithmetic_v<T>) {
    return json::Value(*result);
  } else {
    using library::to_json;
    return to_json(*result);
  }
}

// Separate from json_of because a vector has to be converted element by element. An empty list
// answers an empty array, not null.
template <class T>
Answer json_of_list(library::Result<std::vector<T>> result) {
  if (!result) return std::unexpected(result.error().message);
  json::Value list = json::Value::array();
  for (const auto& v : *result) list.push_back(library::to_json(v));
  return list;
}

// Runs work on the blocking pool without the slot or a lease; a task that fails or is
// dropped answers its own text.
template <class Work>
auto on_blocking_pool(Work work) -> std::invoke_result_t<Work&> {
  // The caller blocks in get until the work has ended, which is what lets library_facets pass a
  // lambda that refers to its local variables. The work must return an expected with a string
  // error, since a caught exception is returned in that form.
  auto future = core::blocking_pool().submit(std::move(work));
  try {
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// The facets with every source's application icon, from the icon cache (emptied when
// it holds more than 512 entries) or the platform.
Answer with_source_icons(const window_shell::AppHandle& app, const json::Value& facets,
                         const std::vector<library::SourceFacet>& in) {
  auto& state = app.state<LibraryState>();
  auto platform = app.state<platform::Shell>().applications;
  // Held for the whole loop, platform lookups included, so two facet requests cannot fill or clear
  // the cache at the same time.
  std::lock_guard lock(state.source_icons_mutex);
  // Checked once per call, before the loop, so the limit can be passed for a while: 512 entries
  // and 30 new sources leave 542, and the next call clears them. Clearing here also keeps the
  // iterators used in the loop valid.
  if (state.source_icons.size() > 512) state.source_icons.clear();
  json::Value sources = json::Value::array();
  for (const auto& source : in) {
    std::optional<std::string> icon;
    // A source without a bundle id has nothing to look up; it skips the cache and gets a null
    // icon.
    if (source.bundle_id) {
      auto cached = state.source_icons.find(*source.bundle_id);
      // The platform's answer is stored under the bundle id, so it is asked once per application
      // until the cache is cleared.
      if (cached == state.source_icons.end())
        cached = state.source_icons.emplace(*source.bundle_id, platform->library_source_icon(*source.bundle_id)).first;
      icon = cached->second;
    }
    sources.push_back({{"name", source.name},
                       {"bundle_id", source.bundle_id ? json::Value(*source.bundle_id) : json::Value(nullptr)},
                       {"count", source.count},
                       {"icon_data_url", icon ? json::Value(*icon) : json::Value(nullptr)}});
  }
  // Rebuilds the object instead of adding a key, which puts sources between collections and tags.
  // The other values are copied from the counted facets.
  return json::Value{{"total", facets["total"]},
                     {"collections", facets["collections"]},
                     {"sources", std::move(sources)},
                     {"tags", facets["tags"]},
                     {"types", facets["types"]}};
}

}  // namespace

Answer library_query(const window_shell::AppHandle& app, const library::Query& query) {
  return frame(app, Emit::never,
               [query](library_service::LibrarySlot&, library::Library& l) { return json_of(l.query(query)); });
}

// Works in two steps: the counts are read in the slot, then the icons are added without it, so
// slow icon lookups do not keep other commands from the library.
Answer library_facets(const window_shell::AppHandle& app, bool in_trash) {
  std::vector<library::SourceFacet> sources;
  auto counted =
      frame(app, Emit::never, [in_trash, &sources](library_service::LibrarySlot&, library::Library& l) -> Answer {
        auto facets = l.facets(in_trash);
        if (!facets) return std::unexpected(facets.error().message);
        // The raw facets are copied out to a local because the icon step needs the bundle ids
        // after the library call is over. Writing through the reference works because frame waits
        // for its task.
        sources = facets->sources;
        json::Value tags = json::Value::array();
        for (const auto& t : facets->tags) tags.push_back(library::to_json(t));
        return json::Value{{"total", facets->total},
                           {"collections", library::to_json(facets->collections)},
                           {"tags", std::move(tags)},
                           {"types", library::to_json(facets->types)}};
      });
  if (!counted) return counted;
  return on_blocking_pool([&] { return with_source_icons(app, *counted, sources); });
}

Answer library_get(const window_shell::AppHandle& app, const Text& id) {
  return frame(app, Emit::never,
               [id](library_service::LibrarySlot&, library::Library& l) { return json_of(l.get(id)); });
}

// The arguments are captured by value, so the operation owns its copies while it runs in the slot.
// The window's expected revision is handed to the library unchanged.
Answer library_update(const window_shell::AppHandle& app, const Text& id, const Text& expected_revision,
                      const Text& title, const Text& note, const std::vector<std::string>& tags) {
  return frame(app, Emit::on_success, [=](library_service::LibrarySlot&, library::Library& l) {
    return json_of(l.update(id, expected_revision, title, note, tags));
  });
}

Answer library_trash(const window_shell::AppHandle& app, const Text& id, const Text& expected_revision, bool trashed) {
  return frame(app, Emit::on_success, [=](library_service::LibrarySlot& slot, library::Library& l) -> Answer {
    auto item = l.set_trashed(id, expected_revision, trashed);
    if (!item) return std::unexpected(item.error().message);
    // The discarded set follows the item's state, and only after the library accepted the change:
    // trashing adds the id, restoring removes it. A refused change leaves the set as it was.
    if (trashed)
      slot.discarded.insert(id);
    else
      slot.discarded.erase(id);
    return library::to_json(*item);
  });
}

Answer library_empty_trash(const window_shell::AppHandle& app) {
  return frame(app, Emit::always, [](library_service::LibrarySlot& slot, library::Library& l) -> Answer {
    // The library answers the ids it removed, not just a count. They are needed to clear the
    // pending saves, and their number is the command's result.
    auto removed = l.empty_trash();
    if (!removed) return std::unexpected(removed.error().message);
    // A save still pending under a purged id would bring the item back: it is dropped.
    for (const auto& id : *removed) slot.pending.erase(id);
    return json::Value(removed->size());
  });
}

Answer library_rebuild(const window_shell::AppHandle& app) {
  return frame(app, Emit::on_success, [](library_service::LibrarySlot&, library::Library& l) -> Answer {
    auto count = l.rebuild();
    if (!count) return std::unexpected(count.error().message);
    return json::Value(fmt::format("Rebuilt the search index for {} items.", *count));
  });
}

Answer library_folders(const window_shell::AppHandle& app) {
  return frame(app, Emit::never,
               [](library_service::LibrarySlot&, library::Library& l) { return json_of_list(l.folders()); });
}

// A missing parent is passed on as an empty optional. The event is sent after a failure too, as
// for the other folder commands, so windows are told to refresh either way.
Answer library_create_folder(const window_shell::AppHandle& app, const Text& name, const OptionalText& parent_id) {
  return frame(app, Emit::always, [=](library_service::LibrarySlot&, library::Library& l) {
    return json_of(l.create_folder(name, parent_id));
  });
}

Answer library_rename_folder(const window_shell::AppHandle& app, const Text& id, const Text& name) {
  return frame(app, Emit::always,
               [=](library_service::LibrarySlot&, library::Library& l) { return json_of(l.rename_folder(id, name)); });
}

Answer library_move_folder(const window_shell::AppHandle& app, const Text& id, const OptionalText& parent_id) {
  return frame(app, Emit::always, [=](library_service::LibrarySlot&, library::Library& l) {
    return json_of(l.move_folder(id, parent_id));
  });
}

Answer library_delete_folder(const window_shell::AppHandle& app, const Text& id) {
  return frame(app, Emit::always,
               [=](library_service::LibrarySlot&, library::Library& l) { return json_of(l.delete_folder(id)); });
}

// The ids go to the library in one call, so the slot is held for the whole move and the command
// gives one answer for the list.
Answer library_move_items(const window_shell::AppHandle& app, const std::vector<std::string>& ids,
                          const OptionalText& folder_id) {
  return frame(app, Emit::always, [=](library_service::LibrarySlot&, library::Library& l) {
    return json_of(l.move_items(ids, folder_id));
  });
}

Answer library_last_import(const window_shell::AppHandle& app) {
  return frame(app, Emit::never, [](library_service::LibrarySlot&, library::Library& l) -> Answer {
    auto last = l.last_import();
    if (!last) return std::unexpected(last.error().message);
    // There are two layers here: the outer result says whether the lookup worked, the inner
    // optional whether an import exists. No import is a successful null, not an error.
    return *last ? library::to_json(**last) : json::Value(nullptr);
  });
}

Answer library_undo_import(const window_shell::AppHandle& app, const Text& id) {
  return frame(app, Emit::always,
               [=](library_service::LibrarySlot&, library::Library& l) { return json_of(l.undo_import(id)); });
}

// Uses with_slot directly, since the first step yields file paths and not an Answer. The slot is
// free again before the picture is read and encoded.
Answer library_asset(const window_shell::AppHandle& app, const Text& id, bool thumbnail) {
  auto source = with_slot(app, [id](library_service::LibrarySlot& slot) { return thumbnail_source(slot, id); });
  if (!source) return std::unexpected(source.error());
  return on_blocking_pool([thumbnail, source = std::move(*source)]() -> Answer {
    if (thumbnail) {
      auto picture = thumbnail_bytes(source.picture, source.thumbnail_cache);
      if (!picture) return std::unexpected(picture.error());
      // The thumbnail carries the media type reported with its bytes, so the data URL matches what
      // was produced.
      return json::Value(fmt::format("data:{};base64,{}", picture->media_type, core::base64_encode(picture->bytes)));
    }
    auto bytes = read_original(source.picture);
    if (!bytes) return std::unexpected(bytes.error());
    return json::Value("data:image/png;base64," + core::base64_encode(*bytes));
  });
}

// Does not go through frame: video_result locks the slot itself, and calling it from an operation
// would lock the slot twice. The handle and id are copied into the task.
Answer library_video(const window_shell::AppHandle& app, const Text& id) {
  return on_blocking_pool([app, id]() -> Answer {
    auto video = video_result(app, id);
    if (!video) return std::unexpected(video.error());
    return to_json(*video);
  });
}

// The retry itself has no value to report, so success becomes a JSON null.
Answer library_retry_saves_command(const window_shell::AppHandle& app) {
  if (auto retried = library_retry_saves(app); !retried) return std::unexpected(retried.error());
  return json::Value(nullptr);
}

// Needs neither the slot nor the library; the token is read from the state, so this works before a
// library is open.
Text library_media_base(const window_shell::AppHandle& app) { return media_base(app.state<LibraryState>()); }

Answer open_library(const window_shell::AppHandle& app) {
  if (auto shown = windows::show_window_on(app, "library"); !shown) return std::unexpected(shown.error());
  return json::Value(nullptr);
}

}  // namespace quorbit::desktop::library_window
