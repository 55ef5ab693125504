// Blocking steps of commands and background flows: each is one closure that may block
// (file reads, image work, dialogs, platform calls that wait on the system, work under
// the library service's slot) and is run on the blocking pool, never on the main loop
// or a worker of the task pool.
//
// clang-format off
//   | step                      | takes                                  | answers                                    |
//   |---------------------------|----------------------------------------|--------------------------------------------|
//   | hold_until_edited         | pending capture (its id)               | nothing, or the slot's sentence            |
//   | forget_held_capture       | capture id                             | nothing; not awaited; runs on a broken slot|
//   | quit_check                | patience over?                         | none while work runs, else unsaved count   |
//   | editor_items_of_item      | item id                                | capture ids of editors showing that item   |
//   |                           |                                        | in the active library, or the sentence     |
//   | read_image_for_item       | file path                              | PNG data URL, or "The original is          |
//   |                           |                                        | unavailable: {reason}"                     |
//   | read_unedited_image       | file path                              | PNG data URL, or "The original image is    |
//   |                           |                                        | unavailable: {reason}"                     |
//   | opened_edits              | file path, capture id, document        | EditorEdits, or "The picture beneath the   |
//   |                           |                                        | edits is unavailable: {reason}"            |
//   | restore_folders           | folder chooser, window                 | (backup, destination), none when cancelled,|
//   |                           |                                        | or the chooser's sentence                  |
//   | recognise_text            | PNG, platform                          | the platform's recognize_text answer       |
//   | read_selection            | platform                               | selected text, asked again after 120 ms    |
//   |                           |                                        | when none                                  |
//   | enrich_sources            | source context, captured area          | the enriched context                       |
//   | page_thumbnail            | display image and bounds, page bounds, | PageCapture, or one of four sentences /    |
//   |                           | URL, title                             | the image library's text                   |
//   | microphone_test_start     | microphone id or none                  | the recording, or the platform's sentence  |
//   | stop_recording            | recording                              | nothing; not awaited                       |
//   | capture_window_at_pointer | exclude-own flag, pointer              | (capture, source), or the sentence         |
//   | list_microphones          | platform                               | the devices, or the sentence               |
//   | choose_application        | file chooser, window, platform         | the application, none when cancelled, or   |
//   |                           |                                        | the sentence                               |
// clang-format on
//
// The library steps take the slot through with_slot (desktop/library_service/state.h):
// an activity lease taken before the work is queued, "The library worker is
// unavailable." once the slot is broken. The quit check answers none while saves or
// other counted work run, unless its patience is over (the quit then asks about what is
// still pending).
//
// The read steps take the file's bytes only when they are a PNG image: anything else
// is refused with the step's sentence ("… unavailable: the file is not a PNG image."),
// so the editor never gets a picture it cannot show. An opened edit whose picture
// cannot be read is an error, not "no edits": answering nothing there would let the
// next save of the editor drop the stored annotations.
//
// Data URLs are "data:image/png;base64," and the standard Base64 of the bytes as read.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/json/json.h"
#include "core/tasks/tasks.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/platform.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::dispatch::steps {

namespace fs = std::filesystem;
using platform::Platform;

template <class T>
using StepResult = std::expected<T, std::string>;

// Runs a step on the blocking pool and waits for its answer.
template <class F>
auto on_blocking_pool(F&& step) -> std::invoke_result_t<std::decay_t<F>> {
  return core::blocking_pool().submit(std::forward<F>(step)).get();
}

// ---- library -----------------------------------------------------------------------
// Keeps a capture in the slot's `held` table until its edits are saved, replacing one
// held under its id.
StepResult<void> hold_until_edited(const window_shell::AppHandle& app, library_service::PendingCapture capture);
// Drops a held capture unsaved, on the blocking pool, even from a broken slot; returns at once.
void forget_held_capture(const window_shell::AppHandle& app, const std::string& id);
// None while saves or other counted work run (unless patience_over), else the number of
// captures not yet saved.
StepResult<std::optional<std::size_t>> quit_check(const window_shell::AppHandle& app, bool patience_over);
// The capture ids of the editors that show the item of the active library (folders
// compared component by component, the id exactly).
StepResult<std::vector<std::string>> editor_items_of_item(const window_shell::AppHandle& app,
                                                          const std::string& item_id);

// ---- images -------------------------------------------------------------------------
struct EditorEdits {
  std::string capture_id;
  std::string base_data_url;
  core::json::Value document;
};
void to_json(core::json::Value& out, const EditorEdits& edits);

StepResult<std::string> read_image_for_item(const fs::path& path);
StepResult<std::string> read_unedited_image(const fs::path& path);
StepResult<EditorEdits> opened_edits(const fs::path& path, std::string capture_id, core::json::Value document);

// ---- dialogs ------------------------------------------------------------------------
// One native file or folder dialog, as the window shell opens it.
struct ChooserRequest {
  static ChooserRequest folder(std::string title, std::string parent_label) {
    ChooserRequest request;
    request.title = std::move(title);
    request.folders = true;
    request.parent_label = std::move(parent_label);
    return request;
  }
  std::string title;
  bool folders = false;                      // choose a folder rather than a file
  std::string filter_name;                   // e.g. "Applications"
  std::vector<std::string> filter_suffixes;  // e.g. {".desktop"}; empty: any file
  std::optional<fs::path> start_folder;
  std::string parent_label;  // the window it belongs to ("" for none)
};
// Opens the dialog and waits: the chosen path, none when cancelled, or a sentence.
using Chooser = std::function<StepResult<std::optional<fs::path>>(const ChooserRequest&)>;
// The window shell's dialogs as a chooser. Waits for the answer: call it on the
// blocking pool only, never on the main thread.
Chooser shell_chooser(const window_shell::AppHandle& app);

struct RestoreFolders {
  fs::path backup;
  fs::path destination;
};
StepResult<std::optional<RestoreFolders>> restore_folders(const Chooser& choose, const std::string& window);

// "Choose an Application": a .desktop file, starting in /usr/share/applications.
StepResult<std::optional<platform::InstalledApplication>> choose_application(const Chooser& choose,
                                                                             const std::string& window,
                                                                             Platform& platform);

// ---- platform -----------------------------------------------------------------------
StepResult<std::string> recognise_text(std::string_view png, Platform& platform);
// sleep: the pause before the second question (a seam for tests).
std::optional<std::string> read_selection(Platform& platform,
                                          const std::function<void(std::chrono::milliseconds)>& sleep = {});
platform::SourceContext enrich_sources(const platform::SourceContext& context, const platform::Rect& captured,
                                       Platform& platform);
StepResult<std::shared_ptr<platform::AudioRecording>> microphone_test_start(std::optional<std::string> microphone,
                                                                            Platform& platform);
// Stops the recording on the blocking pool and returns at once.
void stop_recording(std::shared_ptr<platform::AudioRecording> recording);
StepResult<std::pair<platform::Capture, platform::CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                            double y,
                                                                                            Platform& platform);
StepResult<std::vector<platform::MicrophoneDevice>> list_microphones(Platform& platform);

// ---- page thumbnail for a spoken bookmark --------------------------------------------
struct PageCapture {
  std::string id;
  std::string data_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string url;
  std::string title;
};
void to_json(core::json::Value& out, const PageCapture& page);

inline constexpr std::uint32_t thumbnail_max_width = 960;
inline constexpr std::uint32_t thumbnail_max_height = 640;

StepResult<PageCapture> page_thumbnail(std::string_view display_png, std::optional<platform::Rect> display_bounds,
                                       const platform::Rect& page_bounds, std::optional<std::string> url,
                                       const std::string& title);

}  // namespace quorbit::desktop::dispatch::steps
