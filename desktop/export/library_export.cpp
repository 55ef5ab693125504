// Exporting a library item (see library_export.h).
#include "desktop/export/library_export.h"

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/app/file_names.h"
#include "desktop/export/export_files.h"
#include "desktop/library_service/state.h"
#include "desktop/preview/actions.h"

namespace quorbit::desktop::export_files {
namespace {

// Writes one library item to a file the user picks in a save dialog. library_export_item checks
// the options, has transfer_of copy what is needed out of the library slot, and then runs the
// dialog, the destination check and the write as one job on the blocking pool. Because the job
// works from that copy, the slot is not held while the dialog is open. The answer is true once the
// file is written, false when no destination was chosen, and an error text otherwise.
enum class Kind { image, video, text };

// What the export needs of the item, read under the library slot.
struct Transfer {
  Kind kind = Kind::text;
  fs::path file;     // image and video: the stored file
  std::string text;  // text: the content
  std::string title;
  std::string created_at;
  fs::path library_root;
};

// Results are copied into the Transfer, so nothing in it refers to the library after the slot is
// released. An image or video contributes the path of its stored file, the other payloads a
// string.
std::expected<Transfer, std::string> transfer_of(const window_shell::AppHandle& app, const std::string& id) {
  return library_service::with_slot(
      app, [id](library_service::LibrarySlot& slot) -> std::expected<Transfer, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        auto item = (*library)->get(id);
        if (!item) return std::unexpected(item.error().message);
        Transfer t;
        t.title = item->title;
        t.created_at = item->created_at;
        t.library_root = (*library)->root();
        const auto& payload = item->payload.value;
        if (std::holds_alternative<library::ImagePayload>(payload) ||
            std::holds_alternative<library::VideoPayload>(payload)) {
          t.kind = std::holds_alternative<library::ImagePayload>(payload) ? Kind::image : Kind::video;
          auto path = (*library)->asset_path(id);
          if (!path) return std::unexpected(path.error().message);
          t.file = *path;
        } else if (const auto* text = std::get_if<library::TextPayload>(&payload)) {
          t.text = text->text;
        } else if (const auto* color = std::get_if<library::ColorPayload>(&payload)) {
          t.text = color->hex;
        } else {
          // What is left is taken to be a bookmark. Another payload type would need its own
          // branch, since std::get throws when the variant holds something else.
          t.text = std::get<library::BookmarkPayload>(payload).url;
        }
        return t;
      });
}

// Both paths are resolved first, so a symbolic link or ".." cannot disguise the location; the weak
// form accepts a destination that does not exist yet. The comparison goes by path component: with
// the root /data/library, /data/library/a.png is inside and /data/library-old/a.png is not. The
// root itself counts as inside.
bool inside(const fs::path& destination, const fs::path& folder) {
  std::error_code ec;
  auto root = fs::weakly_canonical(folder, ec);
  auto target = fs::weakly_canonical(destination, ec);
  auto [r, t] = std::mismatch(root.begin(), root.end(), target.begin(), target.end());
  return r == root.end();
}

// Binary mode keeps the bytes unchanged. The whole file is held in memory, and an empty one gives
// an empty string.
std::expected<std::string, std::string> read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::string("the file cannot be read"));
  std::stringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::expected<bool, std::string> library_export_item(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& id, const std::optional<std::string>& format,
                                                     std::optional<std::uint32_t> quality) {
  // Held until this function returns. As it waits for the job below, the lease spans the dialog
  // and the write.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  std::uint32_t q = quality.value_or(default_jpg_quality);
  // Checked whatever the format, and it keeps the later narrowing to std::uint8_t lossless.
  if (q < 1 || q > 100) return std::unexpected(std::string("JPG quality must be between 1% and 100%."));
  if (format && *format != "png" && *format != "jpg")
    return std::unexpected(std::string("Choose PNG or JPG and a quality between 1% and 100%."));
  auto transfer = transfer_of(app, id);
  if (!transfer) return std::unexpected(transfer.error());
  // This has to follow the lookup, because the item's kind is not known before it.
  if (format && transfer->kind != Kind::image)
    return std::unexpected(std::string("Image formats are only available for screenshots."));
  // An absent format compares unequal, so an image without one is exported as PNG.
  const bool jpg = format == "jpg";

  // Captures are by value, so the job owns its data; the item's text is moved in, not copied.
  auto work = [app, window, t = std::move(*transfer), jpg, q]() -> std::expected<bool, std::string> {
    auto folder = preview::save_directory(app);
    if (!folder) return std::unexpected(folder.error());
    window_shell::DialogOptions options;
    options.parent = window;
    // Just where the dialog opens; the user may go elsewhere, hence the checks on the chosen path.
    options.directory = folder->string();
    std::string extension;
    switch (t.kind) {
      case Kind::image:
        options.filters = {jpg ? window_shell::FileFilter{"JPG image", {"jpg", "jpeg"}}
                               : window_shell::FileFilter{"PNG image", {"png"}}};
        extension = jpg ? "jpg" : "png";
        break;
      case Kind::video:
        options.filters = {{"MP4 video", {"mp4"}}};
        extension = "mp4";
        break;
      case Kind::text:
        options.filters = {{"Plain text", {"txt"}}};
        extension = "txt";
        break;
    }
    options.file_name = file_names::dated(t.title, "Quorbit", t.created_at, extension);
    // Blocks this pool thread until the dialog is answered.
    auto chosen = app.dialogs().save(options).get();
    // Cancelling is an ordinary outcome, reported as false and not as an error.
    if (!chosen) return false;
    fs::path destination(*chosen);
    if (!destination.is_absolute()) return std::unexpected(std::string("The selected destination is not a file path."));
    // Tested before anything is written, so an export cannot replace a stored original.
    if (inside(destination, t.library_root))
      return std::unexpected(
          std::string("Choose a destination outside the library folder to preserve its original files."));
    Result<void> written;
    if (t.kind == Kind::text) {
      written = write_export(destination, t.text);
    } else {
      auto bytes = read_all(t.file);
      if (!bytes) {
        if (t.kind == Kind::image)
          return std::unexpected(fmt::format("The original image is unavailable: {}", bytes.error()));
        return std::unexpected(fmt::format("The original video is unavailable: {}", bytes.error()));
      }
      // Images go through their own writer, which takes the format and quality; a video's bytes
      // are passed on as read.
      written = t.kind == Kind::image ? write_image_export(destination, *bytes, jpg, static_cast<std::uint8_t>(q))
                                      : write_export(destination, *bytes);
    }
    if (!written) return std::unexpected(written.error().message);
    return true;
  };
  auto task = core::blocking_pool().submit(std::move(work));
  try {
    // An exception from the job resurfaces here and becomes an error text.
    return task.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

}  // namespace quorbit::desktop::export_files
