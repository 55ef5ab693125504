// Items leaving the library as files, copies and exports. See transfer.h.
#include "desktop/library_window/transfer.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <iterator>
#include <random>
#include <set>

#include "core/activity/lease.h"
#include "core/files/files.h"
#include "desktop/feedback/feedback.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/file_names.h"
#include "desktop/library_service/support.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/window_shell/clock.h"
#include "library/validate.h"

namespace quorbit::desktop::library_window {

namespace json = core::json;
namespace support = library_service::support;

using library_service::item_file_name;
using library_service::kLibraryUnavailable;
using library_service::kWorkerUnavailable;
using library_service::library_drag_root;
using library_service::LibraryState;
using library_service::with_slot;

namespace {

// Neither list names an enumerator, so position is what ties a name to its value: keep the order
// in step with the enums.
constexpr std::array<std::string_view, 2> color_format_names = {"hex", "rgb"};
constexpr std::array<std::string_view, 2> image_format_names = {"png", "jpg"};

// Takes the number as an argument so that a caller can save errno before another call changes it.
std::string error_text(int error) { return std::error_code(error, std::generic_category()).message(); }

// Adds six of 62 characters to the prefix, about 56.8 billion names. A clash is unlikely but
// possible, so export_video_file creates the file exclusively and tries again. Each thread has its
// own engine, so no lock is needed.
std::string temporary_name() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  thread_local std::mt19937_64 engine{std::random_device{}()};
  std::string name = ".tmp";
  for (int i = 0; i < 6; ++i) name += alphabet[engine() % alphabet.size()];
  return name;
}

// Copies every byte of in to out (the kernel clones where the file system can).
std::expected<void, std::string> copy_stream(int in, int out) {
  for (;;) {
    // The null offsets make the kernel read and advance both descriptors' own positions. Each
    // round therefore goes on where the last one stopped, and so does the fallback below. One call
    // moves at most 1 GiB: a 2.5 GiB file takes at least three calls plus one that returns 0.
    ssize_t n = ::copy_file_range(in, nullptr, out, nullptr, 1 << 30, 0);
    if (n == 0) return {};
    if (n > 0) continue;
    if (errno == EINTR) continue;
    // These codes mean that the call does not work for this pair of files, for instance across
    // file systems. Other errors, such as a full disk, would hit plain writes as well and are
    // returned.
    if (errno != EXDEV && errno != ENOSYS && errno != EOPNOTSUPP && errno != EINVAL)
      return std::unexpected(error_text(errno));
    break;  // not offered between these files: plain reads and writes
  }
  std::array<char, 1 << 16> buffer;
  for (;;) {
    ssize_t n = ::read(in, buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::unexpected(error_text(errno));
    if (n == 0) return {};
    // A write may take less than it was given. With 65536 bytes read and 40000 taken, done is
    // 40000 and the next write offers the remaining 25536. An interrupted write leaves done as it
    // is and is repeated.
    for (ssize_t done = 0; done < n;) {
      ssize_t w = ::write(out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0 && errno == EINTR) continue;
      if (w < 0) return std::unexpected(error_text(errno));
      done += w;
    }
  }
}

// The folders of libraries an export must stay out of; "The library is unavailable."
// for a broken slot.
std::expected<std::vector<fs::path>, std::string> library_roots(const window_shell::AppHandle& app,
                                                                const fs::path& item_root) {
  auto slot = app.state<LibraryState>().lock_slot();
  if (slot.poisoned()) return std::unexpected(std::string(kLibraryUnavailable));
  // Two roots, because the active library can change while the save dialog is open: the one the
  // item was read from and the one the slot holds now.
  return std::vector<fs::path>{item_root, slot->path};
}

}  // namespace

json::Result<void> decode(const json::Value& value, ColorCopyFormat& out) {
  return json::decode_enum(value, out, color_format_names);
}

json::Result<void> decode(const json::Value& value, ImageExportFormat& out) {
  return json::decode_enum(value, out, image_format_names);
}

// Gathers what a later copy or export needs while the caller holds the slot. The result owns its
// item, text and paths, so it can be used after the lock is gone; file contents are not read here.
std::expected<ItemTransfer, std::string> prepare_item_transfer(library_service::LibrarySlot& slot,
                                                               const std::string& id) {
  auto library = store(slot);
  if (!library) return std::unexpected(library.error());
  auto item = (*library)->get(id);
  if (!item) return std::unexpected(item.error().message);
  TransferContent content;
  const auto& payload = item->payload.value;
  // Pictures and recordings are passed on by path and have an empty text. The other kinds are the
  // reverse.
  if (std::holds_alternative<library::ImagePayload>(payload) ||
      std::holds_alternative<library::VideoPayload>(payload)) {
    auto path = (*library)->asset_path(id);
    if (!path) return std::unexpected(path.error().message);
    bool image = std::holds_alternative<library::ImagePayload>(payload);
    content = {image ? TransferContent::Kind::image_file : TransferContent::Kind::recording_file, *path, {}};
  } else if (const auto* bookmark = std::get_if<library::BookmarkPayload>(&payload)) {
    content.text = bookmark->url;
  } else if (const auto* text = std::get_if<library::TextPayload>(&payload)) {
    content.text = text->text;
  } else {
    // Colour is the one kind left, so std::get throws if a new payload type is added without a
    // branch above.
    content.text = std::get<library::ColorPayload>(payload).hex;
  }
  // The item is moved last, since payload and the pointers taken from it refer to its inside.
  return ItemTransfer{std::move(*item), std::move(content), (*library)->root()};
}

std::expected<std::string, std::string> transfer_bytes(const TransferContent& content) {
  switch (content.kind) {
    case TransferContent::Kind::image_file: {
      std::ifstream in(content.path, std::ios::binary);
      std::string bytes(std::istreambuf_iterator<char>(in), {});
      // A failed open also leaves bytes empty, so this check is what separates a missing file from
      // one that has no content.
      if (!in.is_open() || in.bad())
        return std::unexpected(fmt::format("The original image is unavailable: {}", error_text(errno)));
      return bytes;
    }
    case TransferContent::Kind::recording_file:
      // A recording can be very large, so it is never loaded into memory; export_video_file copies
      // it between descriptors instead.
      return std::unexpected(std::string("Recordings must be streamed directly to an export file."));
    case TransferContent::Kind::text:
      return content.text;
  }
  return content.text;
}

// There are three outcomes: true when the copy was made, false when nothing was copied and the
// source should be used in its place, and an error when either side is unusable.
std::expected<bool, std::string> clone_or_copy(const fs::path& source, const fs::path& destination) {
  struct stat from {};
  if (::stat(source.c_str(), &from) != 0)
    return std::unexpected(fmt::format("The original is unavailable: {}", error_text(errno)));
  if (!destination.has_parent_path() || !destination.has_filename())
    return std::unexpected(std::string("Invalid drag location."));
  struct stat folder {};
  // The destination does not exist yet, so its folder is asked which file system the copy would
  // land on.
  if (::stat(destination.parent_path().c_str(), &folder) != 0) return std::unexpected(error_text(errno));
  // Both conditions are needed. Within one file system even a large file is copied, as cloning may
  // be possible there, and a file exactly at the limit is still copied to another one.
  if (std::uint64_t(from.st_size) > max_copied_elsewhere && from.st_dev != folder.st_dev) return false;
  if (auto copied = export_files::clone_or_copy(source, destination); !copied)
    return std::unexpected(copied.error().message);
  return true;
}

// Puts the sources into folder under the wanted names and returns one path per pair, in the same
// order. Where a source was too large to copy, its own path is returned, so that entry keeps the
// library's file name and not the wanted one. An error ends the call, but copies already placed
// stay.
std::expected<std::vector<fs::path>, std::string> named_copies(
    const fs::path& folder, const std::vector<std::pair<fs::path, std::string>>& pairs) {
  std::vector<export_files::DragItem> items;
  for (const auto& [source, name] : pairs) items.push_back({source, name});
  std::set<fs::path> not_copied;  // destinations standing for their source
  // A skipped copy is reported as success, because an error would make place_drag_copies stop. The
  // destination is noted so that it can be swapped afterwards.
  auto copy = [&not_copied](const fs::path& source, const fs::path& destination) -> export_files::Result<void> {
    auto copied = clone_or_copy(source, destination);
    if (!copied)
      return std::unexpected(export_files::ExportError(export_files::ExportErrorKind::failed, copied.error()));
    if (!*copied) not_copied.insert(destination);
    return {};
  };
  auto placed = export_files::place_drag_copies(folder, items, copy);
  if (!placed) return std::unexpected(placed.error().message);
  // This relies on placed and items having the same order. Without the swap the caller would be
  // handed a path at which no file was made.
  for (std::size_t i = 0; i < placed->size(); ++i)
    if (not_copied.contains((*placed)[i])) (*placed)[i] = items[i].source;
  return std::move(*placed);
}

// Looks up paths and names under the lock, then copies after releasing it, so a long copy does not
// block other users of the library. One id that cannot be found fails the whole call, while items
// of other kinds are passed over.
std::expected<std::vector<fs::path>, std::string> drag_paths(const window_shell::AppHandle& app,
                                                             const std::vector<std::string>& ids) {
  std::vector<std::pair<fs::path, std::string>> pairs;
  fs::path root;
  {
    auto slot = app.state<LibraryState>().lock_slot();
    if (slot.poisoned()) return std::unexpected(std::string(kWorkerUnavailable));
    auto library = store(*slot);
    if (!library) return std::unexpected(library.error());
    root = (*library)->root();
    for (const auto& id : ids) {
      auto item = (*library)->get(id);
      if (!item) return std::unexpected(item.error().message);
      bool image = std::holds_alternative<library::ImagePayload>(item->payload.value);
      if (!image && !std::holds_alternative<library::VideoPayload>(item->payload.value)) continue;
      auto path = (*library)->asset_path(id);
      if (!path) return std::unexpected(path.error().message);
      pairs.emplace_back(*path, item_file_name(*item, image ? "png" : "mp4"));
    }
  }
  // Covers an empty list as well as a list with only notes, colours or bookmarks, and comes before
  // a folder is created.
  if (pairs.empty()) return std::unexpected(std::string("Only screenshots and recordings can be dragged out."));
  auto drag_root = export_files::drag_root_near(library_drag_root(root));
  if (!drag_root) return std::unexpected(drag_root.error().message);
  // A fresh folder for each call keeps the names of one drag from clashing with those of another.
  auto folder = export_files::new_drag_folder_in(*drag_root);
  if (!folder) return std::unexpected(folder.error().message);
  return named_copies(*folder, pairs);
}

// Refuses a destination whose folder is a library root or lies below one. If a path cannot be
// resolved, the export is refused as well, so an unknown location never counts as outside.
std::expected<void, std::string> protect_library_destination(const fs::path& destination,
                                                             const std::vector<fs::path>& library_roots) {
  if (!destination.has_parent_path() || !destination.has_filename())
    return std::unexpected(std::string("The selected destination is not a file path."));
  std::error_code ec;
  // The parent is resolved and not the file, which may not exist yet. Resolving follows symbolic
  // links, so a link that leads into the library is compared by where it really points.
  auto folder = fs::canonical(destination.parent_path(), ec);
  if (ec) return std::unexpected(ec.message());
  for (const auto& root : library_roots) {
    auto canonical_root = fs::canonical(root, ec);
    if (ec) return std::unexpected(ec.message());
    // Compares whole path components. For the root /data/Library, the folder /data/Library/sub
    // uses up the root and is refused, as is the root itself. The folder "/data/Library copy"
    // differs at the second name, so the root is not used up and the export may go on. Passing
    // both ends lets either path be the shorter one.
    auto [r, f] = std::mismatch(canonical_root.begin(), canonical_root.end(), folder.begin(), folder.end());
    if (r == canonical_root.end())
      return std::unexpected(
          std::string("Choose a destination outside the library folder to preserve its original files."));
  }
  return {};
}

// Writes to a temporary file next to the destination and renames it at the end. Readers see the
// old file or the complete new one, and a failure on the way leaves the old one in place. Being in
// the same folder keeps the rename within one file system, where it replaces the target in one
// step.
std::expected<void, std::string> export_video_file(const fs::path& source, const fs::path& destination) {
  if (!destination.has_parent_path()) return std::unexpected(std::string("The export folder is unavailable."));
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(error_text(errno));
  fs::path temporary;
  int out = -1;
  for (int attempt = 0; attempt < 100 && out < 0; ++attempt) {
    temporary = destination.parent_path() / temporary_name();
    // Exclusive and without following links: a planted name is never written through.
    out = ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    // Only a name that is already taken is worth another try. Errors such as a missing folder or
    // no permission would come back each time.
    if (out < 0 && errno != EEXIST) break;
  }
  if (out < 0) {
    // Saved first because close may overwrite errno.
    int error = errno;
    ::close(in);
    return std::unexpected(error_text(error));
  }
  // The exported recording is the user's: their own file mode.
  std::expected<void, std::string> copied;
  // The file starts as 0600 and gets its final mode through the descriptor, which the umask does
  // not reduce. From here on each step runs only while copied holds no error, so the first failure
  // is the one reported.
  if (::fchmod(out, core::files::user_file_mode()) != 0) copied = std::unexpected(error_text(errno));
  if (copied) copied = copy_stream(in, out);
  ::close(in);
  // The data is flushed before the rename. Otherwise a crash could leave the destination's name on
  // a file whose contents never reached the disk.
  if (copied && ::fsync(out) != 0) copied = std::unexpected(error_text(errno));
  // close stands first in the condition so that it also runs after an earlier failure. Its own
  // error counts only if nothing failed before.
  if (::close(out) != 0 && copied) copied = std::unexpected(error_text(errno));
  if (copied && ::rename(temporary.c_str(), destination.c_str()) != 0)
    copied = std::unexpected(fmt::format("failed to persist temporary file: {}", error_text(errno)));
  if (!copied) {
    ::unlink(temporary.c_str());
    return copied;
  }
  return {};
}

// ---- commands ---------------------------------------------------------------------------

namespace {

// Runs the lookup through with_slot and returns a result that owns its data, so the commands below
// work without holding the slot.
std::expected<ItemTransfer, std::string> resolve(const window_shell::AppHandle& app, const std::string& id) {
  return with_slot(app, [id](library_service::LibrarySlot& slot) { return prepare_item_transfer(slot, id); });
}

// Hands out the one item's file: the copy in a fresh drag folder.
std::expected<fs::path, std::string> handed_out_file(const window_shell::AppHandle& app, const std::string& id) {
  auto paths = drag_paths(app, {id});
  if (!paths) return std::unexpected(paths.error());
  if (paths->empty()) return std::unexpected(std::string("The item's file is unavailable."));
  return paths->front();
}

// Pictures go to the clipboard as PNG bytes, recordings as a file and the rest as text. The writes
// go through own_writes instead of straight to the pasteboard.
std::expected<void, std::string> copy_content(const window_shell::AppHandle& app, const ItemTransfer& transfer) {
  auto platform = app.state<platform::Shell>().pasteboard;
  switch (transfer.content.kind) {
    case TransferContent::Kind::image_file: {
      auto png = transfer_bytes(transfer.content);
      if (!png) return std::unexpected(png.error());
      if (auto written = platform::own_writes::write_image(*platform, *window_shell::app_clock(app), *png); !written)
        return std::unexpected(written.error().display());
      return {};
    }
    case TransferContent::Kind::recording_file: {
      // The clipboard refers to a copy with a readable name and not to the library's file, except
      // where the recording was too large to copy and named_copies gave back the source.
      auto file = handed_out_file(app, transfer.item.id);
      if (!file) return std::unexpected(file.error());
      auto written = platform::own_writes::write_files(*platform, *window_shell::app_clock(app), {file->string()});
      if (written) return {};
      // Only this kind of error is reworded, since the user can act on the hint. Others keep the
      // platform's own text.
      if (written.error().kind() == platform::PlatformError::Kind::unsupported)
        return std::unexpected(
            std::string("Recordings can't be copied on this system. Use Export or drag the recording out instead."));
      return std::unexpected(written.error().display());
    }
    case TransferContent::Kind::text:
      return platform::own_writes::write_text(app, transfer.content.text);
  }
  return {};
}

}  // namespace

std::expected<json::Value, std::string> library_copy_item(const window_shell::AppHandle& app, const std::string& id,
                                                          const std::optional<ColorCopyFormat>& format) {
  auto transfer = resolve(app, id);
  if (!transfer) return std::unexpected(transfer.error());
  // The text is replaced before the copy, so copy_content needs to know nothing about formats. For
  // #1E90FF it becomes rgb(30, 144, 255). With hex or no format the text stays as prepared.
  if (format == ColorCopyFormat::rgb) {
    const auto* color = std::get_if<library::ColorPayload>(&transfer->item.payload.value);
    if (color == nullptr) return std::unexpected(std::string("Only colors can be copied as RGB."));
    auto rgb = library::color::rgb_text(color->hex);
    if (!rgb) return std::unexpected(std::string("This color can't be written as RGB."));
    transfer->content.text = *rgb;
  }
  // The transfer is moved into the task, which then owns what it reads.
  auto copied = support::on_worker([app, transfer = std::move(*transfer)] { return copy_content(app, transfer); });
  if (!copied) return std::unexpected(copied.error());
  // Reached only after the copy has succeeded, so the sound also confirms it.
  feedback::play(app, platform::feedback::Sound::Copy);
  return json::Value(nullptr);
}

std::expected<json::Value, std::string> library_share_item(const window_shell::AppHandle& app,
                                                           const std::string& window, const std::string& id, double x,
                                                           double y) {
  (void)window;
  (void)x;
  (void)y;
  // The item is looked up first, so an unknown id gets its own error and not the message about
  // sharing.
  auto transfer = resolve(app, id);
  if (!transfer) return std::unexpected(transfer.error());
  // This system has no share picker: the command stays callable and says so.
  return std::unexpected(platform::PlatformError::unsupported("Sharing").display());
}

// Returns true when a file was written, false when the user cancelled, and an error otherwise.
// Requests that cannot succeed are refused before the dialog opens, so nobody picks a place for
// nothing.
std::expected<bool, std::string> library_export_item(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& id,
                                                     const std::optional<ImageExportFormat>& format,
                                                     const std::optional<std::uint8_t>& quality) {
  // The lease is a local of the whole command, so it is held while the dialog is open and until
  // the file has been written.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  // Checked for each export, also where no JPG is written: a quality of 0 is refused even for
  // text.
  std::uint8_t jpg_quality = quality.value_or(export_files::default_jpg_quality);
  if (jpg_quality < 1 || jpg_quality > 100)
    return std::unexpected(std::string("JPG quality must be between 1% and 100%."));
  auto transfer = resolve(app, id);
  if (!transfer) return std::unexpected(transfer.error());
  // Capturing by reference works because the result is returned from here, so the locals outlive
  // the task.
  return support::on_worker([&]() -> std::expected<bool, std::string> {
    const auto kind = transfer->content.kind;
    if (format && kind != TransferContent::Kind::image_file)
      return std::unexpected(std::string("Image formats are only available for screenshots."));
    auto folder = export_files::save_directory(app);
    if (!folder) return std::unexpected(folder.error());
    // No format means PNG. This flag alone decides the encoding; the extension of the path the
    // user picks is not looked at.
    bool jpg = format == ImageExportFormat::jpg;
    window_shell::FileFilter filter;
    std::string extension;
    switch (kind) {
      case TransferContent::Kind::image_file:
        filter = jpg ? window_shell::FileFilter{"JPG image", {"jpg", "jpeg"}}
                     : window_shell::FileFilter{"PNG image", {"png"}};
        extension = jpg ? "jpg" : "png";
        break;
      case TransferContent::Kind::recording_file:
        filter = {"MP4 video", {"mp4"}};
        extension = "mp4";
        break;
      case TransferContent::Kind::text:
        filter = {"Plain text", {"txt"}};
        extension = "txt";
        break;
    }
    window_shell::DialogOptions dialog;
    dialog.parent = window;
    dialog.directory = folder->string();
    dialog.file_name = item_file_name(transfer->item, extension);
    dialog.filters = {filter};
    // Blocks this worker until the user has answered. No slot lock is held here, so the library
    // stays usable meanwhile.
    auto chosen = app.dialogs().save(std::move(dialog)).get();
    if (!chosen) return false;
    fs::path destination(*chosen);
    // Read after the dialog and not before, so that a library switched to in the meantime is
    // covered too.
    auto roots = library_roots(app, transfer->library_root);
    if (!roots) return std::unexpected(roots.error());
    if (auto outside = protect_library_destination(destination, *roots); !outside)
      return std::unexpected(outside.error());
    switch (kind) {
      case TransferContent::Kind::text:
        if (auto written = export_files::write_export(destination, transfer->content.text); !written)
          return std::unexpected(written.error().message);
        return true;
      case TransferContent::Kind::recording_file:
        // The recording goes straight from file to file, as transfer_bytes refuses this kind.
        if (auto written = export_video_file(transfer->content.path, destination); !written)
          return std::unexpected(written.error());
        return true;
      case TransferContent::Kind::image_file: {
        auto png = transfer_bytes(transfer->content);
        if (!png) return std::unexpected(png.error());
        // The stored PNG is passed along with the flag and the quality, so the choice between
        // keeping PNG and encoding JPG is made in there.
        if (auto written = export_files::write_image_export(destination, *png, jpg, jpg_quality); !written)
          return std::unexpected(written.error().message);
        return true;
      }
    }
    return true;
  });
}

std::expected<json::Value, std::string> library_drag(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::vector<std::string>& ids) {
  // The limit is checked before a worker is used or a folder made. Repeated ids count each time.
  if (ids.empty() || ids.size() > max_drag_items)
    return std::unexpected(std::string("Choose up to 500 items to drag."));
  auto dragged = support::on_worker([&]() -> std::expected<json::Value, std::string> {
    auto paths = drag_paths(app, ids);
    if (!paths) return std::unexpected(paths.error());
    std::vector<std::string> files;
    for (const auto& path : *paths) files.push_back(path.string());
    // The copies have to exist by now, because the drag hands over paths and the receiver may read
    // them at any moment. They are not removed here when the drag fails or ends.
    if (auto started = app.state<platform::Shell>().windows->drag_files(app, window, files); !started)
      return std::unexpected(started.error().display());
    return json::Value(nullptr);
  });
  return dragged;
}

}  // namespace quorbit::desktop::library_window
