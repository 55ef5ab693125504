// The video window's commands around a recording: sources, area selection, options,
// export, drag-out, reveal and discard, and the camera permission. See video.h.
#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <fstream>

#include "core/activity/lease.h"
#include "core/files/files.h"
#include "core/ids/ids.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"
#include "desktop/library_service/video.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/region_picker.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/records/file_names.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::desktop::video {

namespace fs = std::filesystem;

namespace {

// Runs the work on the blocking pool and waits: commands never hold a worker while the
// helper, a dialog or the disk is waited for.
template <class F>
auto on_blocking(F work) -> std::invoke_result_t<F> {
  // The calling thread blocks in get until the work is done, so the work may not depend on that
  // thread making progress.
  auto future = core::blocking_pool().submit(std::move(work));
  try {
    // get rethrows what the work threw; turning it into an error answer keeps a filesystem or JSON
    // exception from leaving the command.
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

Answer<Json> run_sources(const window_shell::AppHandle& app) {
  auto command = helper(app);
  if (!command) return std::unexpected(command.error());
  // An error here means the choice could not be found out; the choice itself is *hide, passed to
  // the helper as the word true or false after our process id.
  auto hide = hide_quorbit(app);
  if (!hide) return std::unexpected(hide.error());
  auto reply =
      cv::run_one_shot(*command, cv::Subcommand::sources, {std::to_string(::getpid()), *hide ? "true" : "false"},
                       cv::one_shot_time_limit(cv::Subcommand::sources));
  if (!reply) return std::unexpected(reply.error().message);
  return *reply;
}

// A missing or non-numeric field counts as 0, so a display without a width can hold at most an
// area one point wide at its left edge.
double number_or_zero(const Json& object, const char* key) {
  auto found = object.find(key);
  return found != object.end() && found->is_number() ? found->get<double>() : 0;
}

// The first display holding the area, with one point of slack on the right and bottom.
std::optional<Json> display_holding(const Json& sources, const core::geometry::Rect& area) {
  auto displays = sources.find("displays");
  if (displays == sources.end() || !displays->is_array()) return std::nullopt;
  for (const auto& d : *displays) {
    if (!d.is_object()) continue;
    double x = number_or_zero(d, "x"), y = number_or_zero(d, "y");
    double w = number_or_zero(d, "width"), h = number_or_zero(d, "height");
    // With a display at x 0 and width 1920, an area from 1000 with width 921 ends at 1921 and
    // still fits, while width 922 does not. The left and top edges get no slack. An area that
    // spreads well over two displays fits neither and gives nullopt.
    if (x <= area.x && y <= area.y && area.x + area.width <= x + w + 1 && area.y + area.height <= y + h + 1)
      return d.value("id", Json());
  }
  return std::nullopt;
}

// The library item's file copied to a fresh temporary folder: a drag can move what it
// carries, and the library's own file must stay.
Answer<fs::path> drag_copy(const fs::path& source) {
  std::error_code ec;
  auto folder = fs::temp_directory_path(ec) / ("quorbit-drag-" + core::new_uuid());
  // The shared temporary folder: the recording is the user's alone there as well.
  if (auto made = core::files::create_private_folders(folder); !made) return std::unexpected(made.error().message);
  // The copy keeps the recording's file name, so the place it is dropped on sees that name; the
  // fresh folder keeps copies of the same recording apart.
  auto copy = folder / source.filename();
  fs::copy_file(source, copy, ec);
  if (ec) return std::unexpected(ec.message());
  return copy;
}

// Compares the text of the paths without touching the disk, so it works for a destination that
// does not exist yet: /a/b/../c.mp4 equals /a/c.mp4.
bool same_file_path(const fs::path& a, const fs::path& b) {
  return fs::path(a).lexically_normal() == fs::path(b).lexically_normal();
}

Answer<void> flush_file(const fs::path& path) {
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  int synced = ::fsync(fd);
  // Saved before close, which can overwrite errno.
  int error = errno;
  ::close(fd);
  if (synced != 0) return std::unexpected(std::error_code(error, std::generic_category()).message());
  return {};
}

// The export's job, on the blocking pool: dialog, checks, the helper's export run, the
// library copy of a changed export, and the move onto the destination.
Answer<Json> export_job(const window_shell::AppHandle& app, const std::string& window,
                        const library_service::SavedVideo& original, double start, double end, bool muted,
                        const std::string& file_name) {
  // Held until the job returns, so the time the dialog is open counts as activity too.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto& programs = *app.state<platform::Shell>().programs;
  window_shell::DialogOptions dialog;
  dialog.parent = window;
  dialog.file_name = file_name;
  dialog.filters = {{"MP4 video", {"mp4"}}};
  // The dialog starts in the recordings folder, else in the screenshots folder, else wherever the
  // dialog itself chooses.
  if (auto videos = programs.default_recording_directory(app)) {
    dialog.directory = *videos;
  } else if (auto pictures = programs.default_screenshot_directory(app)) {
    dialog.directory = *pictures;
  }
  auto chosen = app.dialogs().save(std::move(dialog)).get();
  // Closing the dialog is not an error: the answer is JSON null, and nothing has been written so
  // far.
  if (!chosen) return nullptr;
  const fs::path destination(*chosen);
  // Both destination checks come before the first write, since the final rename would replace a
  // file that is already there.
  if (same_file_path(destination, original.path))
    return std::unexpected(std::string("Choose a new file to preserve the original recording."));
  if (auto allowed = library_service::protect_video_export(app, destination); !allowed)
    return std::unexpected(allowed.error());
  if (!destination.has_parent_path()) return std::unexpected(std::string("Invalid export destination."));
  std::error_code ec;
  // The work folder sits beside the destination so that the rename at the end stays within one
  // directory tree; a rename cannot move a file to another file system.
  const auto temp = destination.parent_path() / (".tmp" + core::new_uuid().substr(0, 8));
  // create_directory returns false without an error when the folder already exists. That is
  // refused as well, so the cleanup below is only ever set up for a folder made here.
  if (!fs::create_directory(temp, ec) || ec) return std::unexpected(ec ? ec.message() : std::string("File exists"));
  struct Cleanup {
    fs::path folder;
    // Runs on every return from here on. After a successful export the video has already been
    // moved out, so only the job file, the poster and other leftovers go.
    ~Cleanup() {
      std::error_code ignored;
      fs::remove_all(folder, ignored);
    }
  } cleanup{temp};
  cv::ExportJob job{original.path, (temp / "export.mp4").string(), start, end, muted, (temp / "poster.png").string()};
  if (auto written = cv::write_json(temp / "export.json", job.to_value()); !written)
    return std::unexpected(written.error());
  auto command = helper(app);
  if (!command) return std::unexpected(command.error());
  // The time limit is given the length of the trimmed range, not of the whole recording: 5 to 65
  // passes 60.
  auto reply = cv::run_one_shot(*command, cv::Subcommand::export_job, {(temp / "export.json").string()},
                                cv::one_shot_time_limit(cv::Subcommand::export_job, end - start));
  if (!reply) return std::unexpected(reply.error().message);
  Json basis = library_service::to_json(original);
  // Only a changed copy (muted, or trimmed at either end) becomes a library item of its
  // own; the whole recording unchanged is the original item.
  const bool changed = muted || start > 0 || end < original.duration_seconds - 0.001;
  // The millisecond of tolerance absorbs rounding in the end value. For a 60 second recording, an
  // end of 59.9995 counts as unchanged and 59.9 as trimmed.
  if (changed) {
    auto w = reply->find("width");
    auto h = reply->find("height");
    // The dimensions and the duration are checked before save_video, so a reply that lacks one of
    // them adds no library item.
    if (w == reply->end() || h == reply->end() || !w->is_number_unsigned() || !h->is_number_unsigned())
      return std::unexpected(std::string("Missing exported video dimensions."));
    auto d = reply->find("durationSeconds");
    if (d == reply->end() || !d->is_number()) return std::unexpected(std::string("Missing exported video duration."));
    // The exported file is still needed at its temporary path after this call, for the flush, the
    // mode change and the rename.
    auto saved = library_service::save_video(app, temp / "export.mp4", temp / "poster.png", d->get<double>(),
                                             w->get<std::uint32_t>(), h->get<std::uint32_t>(), "trim");
    if (!saved) return std::unexpected(saved.error());
    basis = library_service::to_json(*saved);
  }
  // Flushed before the rename, so the destination name does not appear before the video's contents
  // have been written out.
  if (auto flushed = flush_file(temp / "export.mp4"); !flushed) return std::unexpected(flushed.error());
  // The export is the user's file, with their own mode (the helper writes it private).
  fs::permissions(temp / "export.mp4", fs::perms(core::files::user_file_mode()), ec);
  if (ec) return std::unexpected(ec.message());
  // Within one file system the rename is a single step: the destination shows either what was
  // there before or the complete export, never a part of it.
  fs::rename(temp / "export.mp4", destination, ec);
  if (ec) return std::unexpected(ec.message());
  // The answer keeps the fields of the library item but gets an id and path of its own, so that
  // video_drag and video_reveal find the exported file instead of the library's.
  basis["id"] = "export-" + core::new_uuid();
  basis["path"] = core::process::replace_invalid_utf8(destination.string());
  // Registered last, so find_export cannot return an export whose file is not yet in place.
  app.state<VideoState>().add_export(basis["id"].get<std::string>(), basis);
  return basis;
}

}  // namespace

Answer<Json> video_sources(const window_shell::AppHandle& app, const std::string& window) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  return on_blocking([app] { return run_sources(app); });
}

Answer<Json> video_select_area(const window_shell::AppHandle& app, const std::string& window) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  if (is_active(app)) return std::unexpected(std::string("Finish recording before selecting another area."));
  // The input tests end before the window is hidden.
  app.state<VideoState>().stop_setup_tests();
  // The window is hidden before the picker starts, so that it does not cover what the user wants
  // to select. If hiding fails, no selection begins.
  auto hidden = platform::on_main(app, [app, window](platform::MainThreadToken) -> platform::Result<> {
    if (auto done = app.set_visible(window, false); !done)
      return std::unexpected(platform::PlatformError(done.error()));
    return {};
  });
  if (!hidden) return std::unexpected(hidden.error().display());
  auto result = on_blocking([app]() -> Answer<Json> {
    auto selected = app.state<platform::Shell>().region_picker->capture_text_region();
    if (!selected) {
      // A cancelled selection is answered with null, so the caller can tell it from a failure.
      if (selected.error().kind() == platform::PlatformError::Kind::cancelled) return nullptr;
      return std::unexpected(selected.error().display());
    }
    if (!selected->rect) return std::unexpected(std::string("The selected area is unavailable. Select an area again."));
    core::geometry::Rect area{selected->rect->x, selected->rect->y, selected->rect->width, selected->rect->height};
    if (!cv::valid_region(area))
      return std::unexpected(std::string("The selected area is unavailable. Select an area again."));
    // The displays are listed after the selection, so the area is compared with the layout at that
    // moment.
    auto sources = run_sources(app);
    if (!sources) return std::unexpected(sources.error());
    auto display = display_holding(*sources, area);
    if (!display) return std::unexpected(std::string("Select an area contained within one display."));
    return Json{{"region", Json(area)}, {"displayId", *display}};
  });
  (void)app.run_on_main([app, window] {
    (void)app.set_visible(window, true);
    (void)app.focus(window);
  });
  // Returned only after the window has been asked to show again, whether the selection succeeded,
  // failed or was cancelled.
  return result;
}

Answer<cv::Status> video_configure(const window_shell::AppHandle& app, const std::string& window,
                                   const cv::Options& options) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  if (auto valid = options.validate(false); !valid) return std::unexpected(valid.error());
  auto& state = app.state<VideoState>();
  if (state.is_active()) return std::unexpected(std::string("Recording options cannot change during a recording."));
  {
    auto held = state.lock();
    auto& s = state.session();
    // Asked again under the lock, because a recording can start between the first check and this
    // one.
    if (s.active()) return std::unexpected(std::string("Recording has already started."));
    auto config = window_shell::paths::config_dir();
    if (!config) return std::unexpected(config.error().message);
    // Written to disk before the status changes: if the write fails, the old options stay in force
    // and running tests go on.
    if (auto written = cv::write_json(cv::settings_path(*config), options); !written)
      return std::unexpected(written.error());
    state.stop_tests(s);
    s.status.options = options;
  }
  // video_status takes the session lock itself, so the block above has to end first.
  return video_status(app, window);
}

Answer<Json> video_export(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                          double start, double end, bool muted) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  auto original = library_service::video_result(app, id);
  if (!original) return std::unexpected(original.error());
  const double duration = original->duration_seconds;
  if (!std::isfinite(duration)) return std::unexpected(std::string("Invalid video duration."));
  // The finite checks are needed because comparisons with NaN are false and would let it through.
  // The end may exceed the duration by 0.05 to allow for rounding: for 10 seconds, 10.04 passes
  // and 10.06 is refused. An empty range, with start equal to end, is refused too.
  if (!std::isfinite(start) || start < 0 || !std::isfinite(end) || start >= end || end > duration + 0.05)
    return std::unexpected(std::string("Choose a trim range within the recording."));
  if (original->path.empty()) return std::unexpected(std::string("The original video is unavailable."));
  auto name = records::file_names::dated("Recording", "Recording", std::nullopt, "mp4");
  return on_blocking([=, original = *original] { return export_job(app, window, original, start, end, muted, name); });
}

Answer<Json> video_drag(const window_shell::AppHandle& app, const std::string& window, const std::string& id) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  return on_blocking([app, window, id]() -> Answer<Json> {
    fs::path file;
    // An export is the user's own file and is dragged as it is; a library item is dragged as a
    // copy.
    if (auto exported = app.state<VideoState>().find_export(id)) {
      file = exported->value("path", "");
    } else {
      auto saved = library_service::video_result(app, id);
      if (!saved) return std::unexpected(saved.error());
      std::error_code ec;
      if (!fs::is_regular_file(saved->path, ec))
        return std::unexpected(std::string("The video file has moved or was deleted."));
      auto copy = drag_copy(saved->path);
      if (!copy) return std::unexpected(copy.error());
      file = *copy;
    }
    std::error_code ec;
    // Covers both branches. An export entry without a path gives an empty one, which is refused
    // here.
    if (!fs::is_regular_file(file, ec)) return std::unexpected(std::string("The video file has moved or was deleted."));
    if (auto dragged = app.state<platform::Shell>().windows->drag_out(app, window, file.string()); !dragged)
      return std::unexpected(dragged.error().display());
    return nullptr;
  });
}

Answer<Json> video_reveal(const window_shell::AppHandle& app, const std::string& id) {
  return on_blocking([app, id]() -> Answer<Json> {
    fs::path file;
    if (auto exported = app.state<VideoState>().find_export(id)) {
      file = exported->value("path", "");
      if (auto shown = app.state<platform::Shell>().opener->reveal(file); !shown)
        return std::unexpected(std::string("The exported file could not be revealed."));
      return nullptr;
    }
    // Only the library lookup needs the lease; an export was found in the session state above.
    auto lease = core::activity::begin_activity();
    if (!lease) return std::unexpected(lease.error());
    auto saved = library_service::video_result(app, id);
    if (!saved) return std::unexpected(saved.error());
    if (auto shown = app.state<platform::Shell>().opener->reveal(saved->path); !shown)
      return std::unexpected(shown.error().display());
    return nullptr;
  });
}

Answer<cv::Status> video_discard(const window_shell::AppHandle& app, const std::string& window, const std::string& id) {
  if (window != setup_label) return std::unexpected(std::string(wrong_window));
  auto done = on_blocking([app, id]() -> Answer<cv::Status> {
    auto lease = core::activity::begin_activity();
    if (!lease) return std::unexpected(lease.error());
    auto& state = app.state<VideoState>();
    // Held from the check to the reset, so the result shown cannot change to another recording
    // while this one is being moved to the trash.
    auto held = state.lock();
    auto& s = state.session();
    const auto& result = s.status.result;
    // The id's type is tested before get, which throws on a value that is not a string.
    if (s.status.phase != "complete" || !result.is_object() || !result.contains("id") || !result["id"].is_string() ||
        result["id"].get<std::string>() != id)
      return std::unexpected(
          std::string("This recording preview has changed. Reopen the recording before deleting it."));
    library_service::SavedVideo saved;
    saved.id = id;
    saved.path = result.value("path", "");
    if (auto trashed = library_service::trash_saved_video(app, saved); !trashed)
      return std::unexpected(trashed.error());
    // Reset only after the file was trashed, so a failure leaves the preview usable. The result
    // reference points into the session and must not be read after this.
    state.reset_session(s);
    return s.status;
  });
  if (!done) return done;
  // Sent only on success, and after the work has returned and released the session lock.
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  update_tray(app);
  return done;
}

// Tries the video device nodes in turn and stops at the first that opens and can capture. Without
// one, a node refused for lack of rights gives denied; no node, or only nodes that fail otherwise
// or cannot capture, gives unavailable.
std::string get_camera_permission() {
  bool seen = false;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator("/dev", ec)) {
    const auto name = entry.path().filename().string();
    if (!name.starts_with("video")) continue;
    int fd = ::open(entry.path().c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
      // Only a refusal of access counts as denied; a node that is busy or has just gone does not.
      if (errno == EACCES || errno == EPERM) seen = true;
      continue;
    }
    v4l2_capability caps{};
    // When the driver fills device_caps, that field describes this node, while capabilities covers
    // the whole device. Reading the latter would let a camera's metadata node pass as a capture
    // node.
    bool capture = ::ioctl(fd, VIDIOC_QUERYCAP, &caps) == 0 &&
                   ((caps.capabilities & V4L2_CAP_DEVICE_CAPS ? caps.device_caps : caps.capabilities) &
                    V4L2_CAP_VIDEO_CAPTURE) != 0;
    ::close(fd);
    if (capture) return "granted";
  }
  return seen ? "denied" : "unavailable";
}

}  // namespace quorbit::desktop::video
