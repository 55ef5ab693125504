// Saving the editor's picture. See save_image.h.
#include "desktop/export/save_image.h"

#include <cctype>
#include <exception>
#include <filesystem>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"
#include "desktop/files/export_files.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/editors.h"

namespace quorbit::desktop::export_files {

namespace {

namespace fs = std::filesystem;
// The suffix has to be given in lower case, because only the text is lowered before comparing:
// ".PNG" at the end of "Shot.PNG" matches ".png".
bool ends_with_ignoring_case(std::string_view text, std::string_view suffix) {
  // Without this check the subtraction below would wrap around for a text shorter than the suffix,
  // and substr would throw.
  if (text.size() < suffix.size()) return false;
  auto tail = text.substr(text.size() - suffix.size());
  // std::tolower is undefined for negative values, which a plain char holds for bytes above 127
  // where char is signed; hence the cast.
  for (std::size_t i = 0; i < suffix.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(tail[i])) != suffix[i]) return false;
  return true;
}

// Runs the step on the blocking pool and waits for it; what the task threw becomes its
// sentence through `failed`.
template <class T, class Step, class Failed>
std::expected<T, std::string> on_blocking_pool(Step step, Failed failed) {
  // get() rethrows what the step threw, so the catch sees it on the calling thread. An error the
  // step returns passes through unchanged, without going through `failed`. T cannot be deduced
  // from the arguments, so callers name it.
  try {
    return core::blocking_pool().submit(std::move(step)).get();
  } catch (const std::exception& e) {
    return std::unexpected(failed(e.what()));
  }
}

// The name to save the editor's picture under; the platform's default name without the
// capture feature.
std::string editor_file_name(const window_shell::AppHandle& app, const std::string& window) {
  // An editors port, when there is one, decides the name for this window. The fallback needs
  // platform::Shell to be managed by the app.
  if (auto editors = app.try_state<ports::Editors>()) return editors->editor_file_name(app, window);
  return app.state<platform::Shell>().programs->screenshot_file_name();
}

// Without the capture feature there is no editor to mark.
ports::Editors::Outcome mark_editor_saved(const window_shell::AppHandle& app, const std::string& window,
                                          const std::string& data_url) {
  auto editors = app.try_state<ports::Editors>();
  if (!editors) return {};
  return editors->mark_editor_saved(app, window, data_url);
}

}  // namespace

core::json::Result<void> decode(const core::json::Value& value, ImageExportFormat& out) {
  return core::json::decode_enum(value, out, image_export_format_names);
}

// The extension comes without its dot. Only the two known endings are cut, not whatever follows
// the last dot: in "Quorbit 2026-12-17 at 13.10.56" that would lose the seconds. So "notes.gif"
// with "jpg" becomes "notes.gif.jpg".
std::string with_extension(std::string_view name, std::string_view extension) {
  std::string base(name);
  for (std::string_view known : {".png", ".jpg"})
    if (ends_with_ignoring_case(base, known)) base.resize(base.size() - known.size());
  return fmt::format("{}.{}", base, extension);
}

// The dialog, the write and the marking run in this order inside one step, and each failure ends
// it. Cancelling or a failed write therefore leaves the editor unmarked, while a failure to mark
// is returned as an error although the file is already on disk.
std::expected<bool, std::string> save_image(const window_shell::AppHandle& app, const std::string& window,
                                            const std::string& data_url, std::optional<ImageExportFormat> format,
                                            std::optional<std::uint8_t> quality) {
  // The lease is a local of this function, which waits for the step to end, so it covers the
  // dialog and the write too.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  const std::uint8_t jpg_quality = quality.value_or(default_jpg_quality);
  if (jpg_quality < 1 || jpg_quality > 100)
    return std::unexpected(std::string("JPG quality must be between 1% and 100%."));
  const bool jpg = format.value_or(ImageExportFormat::png) == ImageExportFormat::jpg;
  const std::string name = with_extension(editor_file_name(app, window), jpg ? "jpg" : "png");
  // The step captures by value, so it owns its data and does not refer to the caller's arguments
  // from the pool thread.
  auto step = [app, window, data_url, jpg, jpg_quality, name]() -> std::expected<bool, std::string> {
    // Decoding comes before the dialog, so a bad picture is refused without first asking the user
    // for a file.
    auto png = decode_png(data_url);
    if (!png) return std::unexpected(png.error().message);
    auto folder = export_files::save_directory(app);
    if (!folder) return std::unexpected(folder.error());
    window_shell::DialogOptions options;
    options.parent = window;
    options.title = "Save Image";
    options.directory = folder->string();
    options.file_name = name;
    options.filters = {jpg ? window_shell::FileFilter{"JPG image", {"jpg", "jpeg"}}
                           : window_shell::FileFilter{"PNG image", {"png"}}};
    // This holds a pool thread until the user answers. An empty answer means cancelled and is
    // reported as false, not as an error.
    auto chosen = app.dialogs().save(std::move(options)).get();
    if (!chosen) return false;
    // The filter does not settle the name the user ends up with; a name whose extension does not
    // fit the format is refused by this write, with a sentence for the user.
    if (auto written = write_image_export(fs::path(*chosen), *png, jpg, jpg_quality); !written)
      return std::unexpected(written.error().message);
    if (auto marked = mark_editor_saved(app, window, data_url); !marked) return std::unexpected(marked.error());
    return true;
  };
  return on_blocking_pool<bool>(std::move(step),
                                [](const char* what) { return fmt::format("Image export failed: {}", what); });
}

// Nothing is asked here: the picture goes out as PNG, and the path returned is the one actually
// written, which can carry a number the requested name did not have.
std::expected<std::string, std::string> save_image_to_folder(const window_shell::AppHandle& app,
                                                             const std::string& window, const std::string& data_url) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto step = [app, window, data_url]() -> std::expected<std::string, std::string> {
    auto png = decode_png(data_url);
    if (!png) return std::unexpected(png.error().message);
    auto folder = export_files::save_directory(app);
    if (!folder) return std::unexpected(folder.error());
    // The extension is passed apart from the name so that a free name can be numbered before it:
    // "name 2.png", not "name.png 2".
    auto written = save_unique_with_extension(*folder, editor_file_name(app, window), "png", *png);
    if (!written) return std::unexpected(written.error().message);
    if (auto marked = mark_editor_saved(app, window, data_url); !marked) return std::unexpected(marked.error());
    // Paths are bytes on Linux; the page gets text, with anything not UTF-8 replaced.
    return core::process::replace_invalid_utf8(written->string());
  };
  // The exception's text is returned as it is, without the prefix save_image adds.
  return on_blocking_pool<std::string>(std::move(step), [](const char* what) { return std::string(what); });
}

}  // namespace quorbit::desktop::export_files
