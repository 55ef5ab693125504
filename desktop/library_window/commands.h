// The library window's commands. Every one runs in the same frame: an activity lease
// first (its refusal is the answer), one blocking task with the slot locked and the
// active library opened by `store`, a library error answered as its sentence, and then,
// for the commands that change the library, "library-changed" (null) to every window:
//
//   command                  event "library-changed"
//   library_update, library_trash, library_rebuild      after success
//   library_create_folder, library_rename_folder,
//   library_move_folder, library_delete_folder,
//   library_move_items, library_undo_import,
//   library_empty_trash                                  after every attempt, a refused
//                                                        lease and a failure included
//   the others                                           never
//
// Results are JSON in the compact layout: a Page is {"items", "next_cursor", "total"}
// ("total" left out when the search did not count); facets add the source icons.
//
// Threading: the command bodies run on the task pool and wait for their blocking step.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "desktop/library_service/state.h"
#include "library/query_types.h"

namespace quorbit::desktop::library_window {

using Answer = std::expected<core::json::Value, std::string>;
using Text = std::string;
using OptionalText = std::optional<std::string>;

Answer library_query(const window_shell::AppHandle& app, const library::Query& query);
Answer library_facets(const window_shell::AppHandle& app, bool in_trash);
Answer library_get(const window_shell::AppHandle& app, const Text& id);
Answer library_update(const window_shell::AppHandle& app, const Text& id, const Text& expected_revision,
                      const Text& title, const Text& note, const std::vector<std::string>& tags);
Answer library_trash(const window_shell::AppHandle& app, const Text& id, const Text& expected_revision, bool trashed);
Answer library_empty_trash(const window_shell::AppHandle& app);
Answer library_rebuild(const window_shell::AppHandle& app);
Answer library_folders(const window_shell::AppHandle& app);
Answer library_create_folder(const window_shell::AppHandle& app, const Text& name, const OptionalText& parent_id);
Answer library_rename_folder(const window_shell::AppHandle& app, const Text& id, const Text& name);
Answer library_move_folder(const window_shell::AppHandle& app, const Text& id, const OptionalText& parent_id);
Answer library_delete_folder(const window_shell::AppHandle& app, const Text& id);
Answer library_move_items(const window_shell::AppHandle& app, const std::vector<std::string>& ids,
                          const OptionalText& folder_id);
Answer library_last_import(const window_shell::AppHandle& app);
Answer library_undo_import(const window_shell::AppHandle& app, const Text& id);
Answer library_asset(const window_shell::AppHandle& app, const Text& id, bool thumbnail);
Answer library_video(const window_shell::AppHandle& app, const Text& id);
Answer library_retry_saves_command(const window_shell::AppHandle& app);
Text library_media_base(const window_shell::AppHandle& app);
Answer open_library(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::library_window
