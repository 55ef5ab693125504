// The export file helpers; see export_files.h.
#include "desktop/files/export_files.h"

#include "desktop/vips/vips.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <random>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/ids/ids.h"
#include "core/png/png.h"
#include "core/settings/state.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::export_files {
namespace {

constexpr std::string_view png_prefix = "data:image/png;base64,";
// Eight bytes with no NUL among them, so the view built from the literal covers the whole
// signature.
constexpr std::string_view png_signature = "\x89PNG\r\n\x1a\n";
// Bounds the decoded pixels, not the size of the incoming file: a small, highly compressed picture
// can still be refused.
constexpr std::uint64_t decoder_memory_limit = 512ull * 1024 * 1024;

ExportError invalid(std::string message) { return {ExportErrorKind::invalid, std::move(message)}; }
ExportError failed(std::string message) { return {ExportErrorKind::failed, std::move(message)}; }

std::string system_text(int error) { return std::strerror(error); }

using vips::Image;

// A PNG decoded completely into 8-bit RGBA with libpng, which refuses truncated data and
// damaged critical chunks. A picture whose decoded size would exceed the memory limit is
// refused from its header, before any pixel is decoded.
std::expected<core::png::Image, std::string> decode_png_rgba(std::string_view bytes) {
  // Tested here so that other formats get a plain answer instead of a decoder message.
  if (!bytes.starts_with(png_signature)) return std::unexpected("not a PNG");
  auto image = core::png::decode(bytes, core::png::Layout::rgba8, {.max_decoded_bytes = decoder_memory_limit});
  if (image) return std::move(*image);
  // The size refusal gets a fixed sentence that names the limit; other failures pass on the
  // decoder's own text.
  if (image.error().kind == core::png::Failure::Kind::too_large)
    return std::unexpected("the decoded picture would exceed 512 MiB");
  return std::unexpected(std::move(image.error().message));
}

// Whether the bytes are a picture in a format the image codecs read, recognised by its
// content, that decodes completely within the memory limit. PNG goes through libpng as
// above; the others through libvips, which streams the pixels through a mean so that no
// decoded copy is kept, and stops at the first damaged or missing part of the data.
bool decodes_completely(std::string_view bytes) {
  if (bytes.starts_with(png_signature)) return decode_png_rgba(bytes).has_value();
  if (!vips::ready()) return false;
  // libvips reads straight from the caller's bytes without copying them, so they must outlive the
  // image, which ends with this function. Sequential access allows one pass from top to bottom,
  // which is all the mean needs.
  Image image(vips_image_new_from_buffer(bytes.data(), bytes.size(), "", "access", VIPS_ACCESS_SEQUENTIAL, "fail_on",
                                         VIPS_FAIL_ON_ERROR, nullptr));
  bool decoded = false;
  if (image) {
    // Widened before multiplying, because the dimensions are ints: 65536 x 65536 would already
    // overflow. A 20000 x 20000 picture at 4 bytes per pixel needs 1,600,000,000 bytes, above the
    // limit of 536,870,912, and is refused.
    std::uint64_t need = static_cast<std::uint64_t>(image->Xsize) * static_cast<std::uint64_t>(image->Ysize) *
                         static_cast<std::uint64_t>(VIPS_IMAGE_SIZEOF_PEL(image.get()));
    double mean = 0;
    // The size test comes first, so an oversized picture never starts its pixel pass. The mean
    // itself is discarded; only whether the pass reached the end matters.
    decoded = need <= decoder_memory_limit && vips_avg(image.get(), &mean, nullptr) == 0;
  }
  // libvips gathers error text in a buffer of its own; without this, a refused picture's text
  // could turn up in the message of a later failure.
  vips_error_clear();
  return decoded;
}

// ---- files ----------------------------------------------------------------------------

std::string random_suffix() {
  static constexpr std::string_view alphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  // One engine per thread, seeded on first use, so callers on different threads need no lock.
  thread_local std::mt19937_64 engine{std::random_device{}()};
  // Both bounds are inclusive, hence the last index, 61, and not the size, 62.
  std::uniform_int_distribution<std::size_t> pick(0, alphabet.size() - 1);
  std::string s;
  for (int i = 0; i < 6; ++i) s.push_back(alphabet[pick(engine)]);
  return s;
}

// A temporary file in a folder, created exclusively (0600 under the program's mask),
// given the user's file mode, and removed unless it was renamed.
class TempFile {
 public:
  // Tries up to 100 random names. Only a name that is already taken leads to another try; any
  // other error is returned at once as its errno.
  static std::expected<TempFile, int> create(const fs::path& folder) {
    for (int attempt = 0; attempt < 100; ++attempt) {
      fs::path path = folder / (".tmp" + random_suffix());
      // O_EXCL makes the kernel settle whether the name is free, so a clash of random suffixes
      // can't open someone else's file.
      int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
      if (fd >= 0) {
        // Ownership starts before the mode is set: if fchmod fails, the destructor closes and
        // removes the file. The errno is copied into the result before that cleanup runs.
        TempFile made(std::move(path), fd);
        if (::fchmod(fd, core::files::user_file_mode()) != 0) return std::unexpected(errno);
        return made;
      }
      if (errno != EEXIST) return std::unexpected(errno);
    }
    return std::unexpected(EEXIST);
  }
  // The source must end up owning nothing. A moved-from path may keep its text, so it is cleared
  // explicitly; otherwise the source's destructor would unlink the file that the new object now
  // holds.
  TempFile(TempFile&& other) noexcept : path_(std::move(other.path_)), fd_(std::exchange(other.fd_, -1)) {
    other.path_.clear();
  }
  // A copy would be a second owner, closing the same descriptor and unlinking the same name.
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile() {
    close();
    if (!path_.empty()) ::unlink(path_.c_str());
  }

  const fs::path& path() const { return path_; }

  // Writes all bytes; the errno of the failure otherwise.
  std::optional<int> write_all(std::string_view bytes) {
    // write may accept fewer bytes than offered: if it takes 60,000 of 100,000, the next round
    // offers the remaining 40,000.
    while (!bytes.empty()) {
      ssize_t n = ::write(fd_, bytes.data(), bytes.size());
      if (n < 0) {
        // A signal arrived before anything was written, so the same bytes are offered again.
        if (errno == EINTR) continue;
        return errno;
      }
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return std::nullopt;
  }
  // Flushes data and metadata and closes the file.
  std::optional<int> sync_and_close() {
    // Callers do this before renaming, so the final name doesn't appear before the data has been
    // flushed. On failure the descriptor stays in fd_ for the destructor to close.
    if (::fsync(fd_) != 0) return errno;
    // Given up before closing, because Linux frees the number even when close reports an error; a
    // second close from the destructor could hit a descriptor opened since.
    int fd = std::exchange(fd_, -1);
    if (::close(fd) != 0) return errno;
    return std::nullopt;
  }
  // The file now lives under another name: nothing to remove.
  void release() { path_.clear(); }

 private:
  // Private, so that an object comes only from create() or from a move.
  TempFile(fs::path path, int fd) : path_(std::move(path)), fd_(fd) {}
  void close() {
    if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  }
  // Empty means there is no file to remove, after a move or release().
  fs::path path_;
  // -1 means closed.
  int fd_ = -1;
};

// Renames without replacing anything; EEXIST when the name is taken.
int rename_no_replace(const fs::path& from, const fs::path& to) {
  // The kernel checks for the target and renames in one step, so no other program can take the
  // name in between.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL comes from a file system that doesn't know the flag, ENOSYS from a kernel without the
  // call. Other errors, EEXIST among them, go back to the caller as the result.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // File systems without RENAME_NOREPLACE: a hard link is just as exclusive.
  if (::link(from.c_str(), to.c_str()) != 0) return errno;
  ::unlink(from.c_str());
  return 0;
}

std::string path_text(const fs::path& p) { return p.string(); }

// True also for a dangling link. Any failure of lstat counts as absent, so this helps to choose a
// name but reserves nothing; clone_or_copy's exclusive open has the last word.
bool is_lstat_present(const fs::path& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0;
}

// Compares byte by byte. The casts matter because tolower is undefined for negative values, which
// a plain char can hold.
bool iequals(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

}  // namespace

// True for PNG only; other formats that decodes_completely accepts are false here.
bool is_complete_png(std::string_view bytes) { return decode_png_rgba(bytes).has_value(); }

std::expected<core::png::Image, std::string> decode_png_pixels(std::string_view bytes) {
  return decode_png_rgba(bytes);
}

// The prefix must match exactly, including its case, and the rest must be base64. Every refusal is
// of kind invalid, so the caller can tell bad input from a failure of the system.
Result<std::string> decode_png(std::string_view data_url) {
  if (data_url.size() < png_prefix.size() || data_url.substr(0, png_prefix.size()) != png_prefix)
    return std::unexpected(invalid("The exported image must be a PNG."));
  auto bytes = core::base64_decode(data_url.substr(png_prefix.size()));
  if (!bytes) return std::unexpected(invalid("The exported image could not be decoded."));
  // The content decides, not the media type: any picture that decodes completely passes
  // and its bytes are kept as they are.
  if (!decodes_completely(*bytes)) return std::unexpected(invalid("The exported image is not a valid PNG."));
  return std::move(*bytes);
}

// The setting has three states: an error, which is passed on and never replaced by the default; no
// value, which selects the default folder; and a path. A configured path is returned without being
// created or checked, since validate_save_directory does that when a file is saved.
Result<fs::path> save_directory(const std::expected<std::optional<fs::path>, std::string>& configured,
                                const std::function<std::expected<fs::path, std::string>()>& default_folder) {
  if (!configured) return std::unexpected(failed(configured.error()));
  if (*configured) return **configured;
  auto folder = default_folder();
  if (!folder) return std::unexpected(failed(folder.error()));
  // The user's own folder (their Pictures), made with the user's folder mode.
  if (auto made = core::files::create_user_folders(*folder); !made) {
    std::error_code ec;
    fs::create_directories(*folder, ec);  // for the system's sentence of why not
    return std::unexpected(
        failed(fmt::format("Could not create {}: {}", path_text(*folder), ec ? ec.message() : made.error().message)));
  }
  return *folder;
}

// Turns the settings into the three states of the overload above and reduces its error to the
// message alone.
std::expected<fs::path, std::string> save_directory(const window_shell::AppHandle& app) {
  // Starts as "no folder configured", which is what remains when the settings can be read but name
  // no folder.
  std::expected<std::optional<fs::path>, std::string> configured = std::optional<fs::path>();
  if (auto settings = app.try_state<core::settings::SettingsState>(); !settings) {
    configured = std::unexpected(std::string("Settings are unavailable."));
  } else if (auto snapshot = settings->shared_snapshot(); !snapshot) {
    configured = std::unexpected(snapshot.error().message);
  } else if ((*snapshot)->screenshot_save_directory) {
    configured = std::optional<fs::path>(*(*snapshot)->screenshot_save_directory);
  }
  // The platform is asked only when the setting is empty, because the overload calls this function
  // after the other two cases.
  auto folder = save_directory(configured, [&]() -> std::expected<fs::path, std::string> {
    auto found = app.state<platform::Shell>().programs->default_screenshot_directory(app);
    if (!found) return std::unexpected(found.error().display());
    return fs::path(*found);
  });
  if (!folder) return std::unexpected(folder.error().message);
  return *folder;
}

// stat follows links, so a link to a folder is accepted. Whether the folder can be written to is
// not tested here; that shows when the temporary file is created.
Result<void> validate_save_directory(const fs::path& folder) {
  struct stat st {};
  if (::stat(folder.c_str(), &st) != 0)
    return std::unexpected(
        failed(fmt::format("The screenshot save folder is unavailable: {} ({}). Choose another folder in Settings.",
                           path_text(folder), system_text(errno))));
  if (!S_ISDIR(st.st_mode))
    return std::unexpected(failed(fmt::format(
        "The screenshot save location is not a folder: {}. Choose another folder in Settings.", path_text(folder))));
  return {};
}

// "/home/a/Pictures" gives "Pictures" and "/a/b/" gives "b". The root "/" is its own parent and
// has no name, so the whole path is returned.
std::string folder_name(const fs::path& folder) {
  auto name = folder.filename().string();
  if (name.empty()) {
    // "/a/b/" has an empty last element: its name is the component before.
    auto parent = folder.parent_path();
    if (parent != folder && !parent.filename().empty() && folder.string().ends_with('/'))
      return parent.filename().string();
    return folder.string();
  }
  return name;
}

// Never replaces a file: "Shot.png" saved as png becomes "Shot.png", then "Shot 2.png", "Shot
// 3.png" and so on up to 10000. The rename itself tests whether a name is free, so two saves at
// the same moment can't end up with the same one.
Result<fs::path> save_unique_with_extension(const fs::path& folder, std::string_view name, std::string_view extension,
                                            std::string_view bytes) {
  if (auto ok = validate_save_directory(folder); !ok) return std::unexpected(ok.error());
  // Removes one such ending, so that it isn't doubled below. This has to precede the name check:
  // ".png" becomes empty and "..png" becomes ".", and both are then refused.
  if (name.size() >= 4 && (name.ends_with(".png") || name.ends_with(".txt"))) name.remove_suffix(4);
  if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
      name.find('\0') != std::string_view::npos)
    return std::unexpected(invalid("Invalid capture filename."));
  for (int number = 1; number <= 10000; ++number) {
    std::string candidate =
        number == 1 ? fmt::format("{}.{}", name, extension) : fmt::format("{} {}.{}", name, number, extension);
    // A new file for each try: the one from a failed try is removed when its round of the loop
    // ends.
    auto temp = TempFile::create(folder);
    if (!temp)
      return std::unexpected(failed(fmt::format("Could not write to screenshot save folder {}: {}", path_text(folder),
                                                system_text(temp.error()))));
    std::optional<int> error = temp->write_all(bytes);
    if (!error) error = temp->sync_and_close();
    if (error) return std::unexpected(failed(fmt::format("{}: {}", path_text(temp->path()), system_text(*error))));
    fs::path target = folder / candidate;
    int rc = rename_no_replace(temp->path(), target);
    if (rc == 0) {
      // The temporary name is no longer ours, so the destructor must not unlink it.
      temp->release();
      return target;
    }
    // Only a taken name moves on to the next number; a full disk or a missing permission would
    // fail for each of them.
    if (rc != EEXIST) return std::unexpected(failed(fmt::format("{}: {}", path_text(target), system_text(rc))));
  }
  return std::unexpected(failed("Could not choose an unused screenshot filename."));
}

// Unlike save_unique_with_extension, this replaces an existing file. The bytes go to a temporary
// file first, so until the rename the old file stays whole, and a failure before it leaves the old
// file untouched.
Result<void> write_export(const fs::path& destination, std::string_view bytes) {
  if (destination.empty() || !destination.has_filename() || destination.filename() == "." ||
      destination.filename() == "..")
    return std::unexpected(invalid("The selected destination is not a file path."));
  // The temporary file is made beside the destination because rename can't cross file systems.
  fs::path folder = destination.parent_path();
  // A bare name such as "a.png" has no parent path and belongs to the current folder.
  if (folder.empty()) folder = ".";
  auto temp = TempFile::create(folder);
  if (!temp) return std::unexpected(failed(fmt::format("{}: {}", path_text(folder), system_text(temp.error()))));
  if (auto error = temp->write_all(bytes))
    return std::unexpected(failed(fmt::format("Could not save the file: {}", system_text(*error))));
  if (auto error = temp->sync_and_close())
    return std::unexpected(failed(fmt::format("Could not finish saving the file: {}", system_text(*error))));
  if (::rename(temp->path().c_str(), destination.c_str()) != 0)
    return std::unexpected(failed(fmt::format("Could not install the saved file: {}", system_text(errno))));
  temp->release();
  return {};
}

// PNG bytes are written exactly as received; JPG is made by decoding them, laying them on white
// and encoding again. The quality is checked for both formats, so 0 is refused even for a PNG.
Result<void> write_image_export(const fs::path& destination, std::string_view png_bytes, bool jpg,
                                std::uint8_t quality) {
  if (quality < 1 || quality > 100) return std::unexpected(invalid("JPG quality must be between 1% and 100%."));
  std::string extension = destination.extension().string();
  // Drops the dot: ".JPG" becomes "JPG", which the comparison accepts in any case. A file named
  // just ".png" has no extension by the rules of std::filesystem and is refused.
  if (!extension.empty()) extension.erase(0, 1);
  bool accepted = jpg ? iequals(extension, "jpg") || iequals(extension, "jpeg") : iequals(extension, "png");
  if (!accepted)
    return std::unexpected(invalid(fmt::format("Choose a .{} filename for this image format.", jpg ? "jpg" : "png")));
  if (!jpg) return write_export(destination, png_bytes);

  auto rgba = decode_png_rgba(png_bytes);
  if (!rgba) return std::unexpected(invalid("The image could not be decoded for JPG export."));
  if (!vips::ready())
    return std::unexpected(failed("The JPG image could not be encoded: the image library could not start"));
  std::size_t pixels = rgba->pixels.size() / 4;
  std::vector<unsigned char> rgb(pixels * 3);
  // JPG has no alpha, so each pixel is blended over white; the 127 rounds to the nearest value. A
  // channel of 200 at alpha 128 gives (25600 + 32385 + 127) / 255 = 227. Alpha 0 gives 255 and
  // alpha 255 keeps the channel.
  for (std::size_t i = 0; i < pixels; ++i) {
    const unsigned char* p = &rgba->pixels[i * 4];
    unsigned a = p[3];
    for (std::size_t c = 0; c < 3; ++c)
      rgb[i * 3 + c] = static_cast<unsigned char>((p[c] * a + (255 - a) * 255 + 127) / 255);
  }
  // Frees the RGBA pixels before encoding, so both copies aren't held during it. Width and height
  // remain usable.
  rgba->pixels = {};
  // Wraps the buffer without copying it, so rgb must stay alive and unchanged until the encoder
  // has finished.
  Image flat(vips_image_new_from_memory(rgb.data(), rgb.size(), static_cast<int>(rgba->width),
                                        static_cast<int>(rgba->height), 3, VIPS_FORMAT_UCHAR));
  void* jpeg = nullptr;
  std::size_t jpeg_size = 0;
  if (!flat || vips_jpegsave_buffer(flat.get(), &jpeg, &jpeg_size, "Q", static_cast<int>(quality), nullptr) != 0)
    return std::unexpected(failed(fmt::format("The JPG image could not be encoded: {}", vips::message())));
  // The encoder allocated this buffer with GLib, so it is copied into a string and released with
  // g_free.
  std::string bytes(static_cast<const char*>(jpeg), jpeg_size);
  g_free(jpeg);
  return write_export(destination, bytes);
}

// The destination must be new and must name its folder; a bare file name is refused, unlike in
// write_export. On failure no partial file is meant to stay behind.
Result<void> clone_or_copy(const fs::path& source, const fs::path& destination) {
  if (destination.empty() || !destination.has_filename() || destination.parent_path().empty())
    return std::unexpected(invalid("Invalid drag location."));
  int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
  if (in < 0) return std::unexpected(failed(fmt::format("The original is unavailable: {}", system_text(errno))));
  // Exclusive and without following links: a name that appeared meanwhile is never overwritten.
  int out = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (out < 0) {
    // Saved first, because the close that follows may overwrite errno.
    int error = errno;
    ::close(in);
    return std::unexpected(failed(fmt::format("Could not prepare the file: {}", system_text(error))));
  }
  std::optional<int> error;
  // The copy goes to another program (a drop target, a paste), which keeps its mode: the
  // user's, as for a saved file. Its drag folder stays the user's alone.
  if (::fchmod(out, core::files::user_file_mode()) != 0) error = errno;
  // Asks the file system to share the source's blocks, which takes neither time nor space for the
  // content. It works only within one file system that supports clones; on any failure the bytes
  // are copied instead.
  if (!error && ::ioctl(out, FICLONE, in) != 0) {
    std::array<char, 65536> buffer;
    for (;;) {
      ssize_t n = ::read(in, buffer.data(), buffer.size());
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) {
        error = errno;
        break;
      }
      // Zero bytes read is the end of the source, and the normal way out of the loop.
      if (n == 0) break;
      std::string_view chunk(buffer.data(), static_cast<std::size_t>(n));
      while (!chunk.empty()) {
        ssize_t w = ::write(out, chunk.data(), chunk.size());
        if (w < 0 && errno == EINTR) continue;
        if (w < 0) {
          error = errno;
          break;
        }
        chunk.remove_prefix(static_cast<std::size_t>(w));
      }
      // The break after a failed write leaves only the inner loop; this one ends the copy.
      if (error) break;
    }
  }
  ::close(in);
  // Some file systems report a failed write only at close, so its result counts too, but an
  // earlier error is kept as the cause.
  if (::close(out) != 0 && !error) error = errno;
  // The file was created exclusively above, so removing it can't delete anyone else's.
  if (error) {
    ::unlink(destination.c_str());
    return std::unexpected(failed(fmt::format("Could not prepare the file: {}", system_text(*error))));
  }
  return {};
}

// The result has one path per item, in the same order. Each copy is made before the next name is
// chosen, so two items named "a.png" become "a.png" and "a 2.png". The first failure ends the
// work, and copies already placed stay in the folder.
Result<std::vector<fs::path>> place_drag_copies(const fs::path& folder, const std::vector<DragItem>& items,
                                                const CloneOrCopy& copy) {
  std::vector<fs::path> placed;
  for (const auto& item : items) {
    fs::path destination = folder / item.file_name;
    // lstat, not stat: a dangling symbolic link counts as taken and is never written through.
    if (is_lstat_present(destination)) {
      std::string_view name = item.file_name;
      // Only the last dot separates the extension: "clip.tar.gz" becomes "clip.tar 2.gz". Without
      // a dot, "README" becomes "README 2"; a final dot is dropped, so "notes." becomes "notes 2".
      auto dot = name.rfind('.');
      bool has_extension = dot != std::string_view::npos && dot + 1 < name.size();
      std::string_view stem = dot == std::string_view::npos ? name : name.substr(0, dot);
      std::string_view extension = has_extension ? name.substr(dot + 1) : std::string_view{};
      for (std::uint64_t number = 2;; ++number) {
        destination = folder / (has_extension ? fmt::format("{} {}.{}", stem, number, extension)
                                              : fmt::format("{} {}", stem, number));
        if (!is_lstat_present(destination)) break;
      }
    }
    if (auto ok = copy(item.source, destination); !ok) return std::unexpected(ok.error());
    placed.push_back(destination);
  }
  return placed;
}

namespace {

// A folder only the user can reach: made with mode 0700, never a symbolic link.
Result<fs::path> private_folder(const fs::path& root) {
  // An existing entry is accepted for now and judged by the checks below. mkdir makes one level
  // only, so the parent must exist.
  if (::mkdir(root.c_str(), 0700) != 0 && errno != EEXIST)
    return std::unexpected(failed(fmt::format("Could not create {}: {}", path_text(root), system_text(errno))));
  struct stat st {};
  // lstat sees a link as a link, so it fails the folder test even when it points to a folder. The
  // owner must be the effective user.
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid())
    return std::unexpected(failed(fmt::format("The drag folder {} is not a private folder.", path_text(root))));
  // The mask includes the set-id and sticky bits, so the mode has to be exactly 0700; a folder
  // left at 0755 is narrowed here.
  if ((st.st_mode & 07777) != 0700 && ::chmod(root.c_str(), 0700) != 0)
    return std::unexpected(failed(fmt::format("Could not protect {}: {}", path_text(root), system_text(errno))));
  return root;
}

}  // namespace

// Takes the given folder, or else XDG_RUNTIME_DIR, and falls back to the cache folder when that is
// unset, relative or not a folder. "/run/user/1000" gives "/run/user/1000/quorbit-drag"; with only
// HOME=/home/a it is "/home/a/.cache/quorbit/quorbit-drag".
Result<fs::path> drag_root(std::optional<fs::path> runtime_dir) {
  fs::path base;
  if (runtime_dir) {
    base = *runtime_dir;
  } else if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime == '/') {
    base = runtime;
  }
  std::error_code ec;
  if (base.empty() || !fs::is_directory(base, ec)) {
    // No per-user runtime folder: the user's cache folder, never the shared /tmp.
    if (const char* cache = std::getenv("XDG_CACHE_HOME"); cache && *cache == '/')
      base = fs::path(cache) / "quorbit";
    else if (const char* home = std::getenv("HOME"); home && *home == '/')
      base = fs::path(home) / ".cache" / "quorbit";
    else
      return std::unexpected(failed("Could not find a private folder for dragged files."));
    // The cache path may not exist yet, and private_folder creates only the last level.
    if (auto made = core::files::create_private_folders(base); !made)
      return std::unexpected(failed(made.error().message));
  }
  return private_folder(base / "quorbit-drag");
}

// Chooses between the runtime folder and `near`, a folder on the source's volume. If `near` can't
// be used, the runtime result is returned, even when that is itself an error.
Result<fs::path> drag_root_near(const fs::path& near, std::optional<fs::path> runtime_dir) {
  auto runtime = drag_root(std::move(runtime_dir));
  struct stat volume {};
  // Only the last level of `near` may be created, so its parent must already be a real folder and
  // not a link.
  if (::lstat(near.parent_path().c_str(), &volume) != 0 || !S_ISDIR(volume.st_mode)) return runtime;
  struct stat st {};
  // Equal device numbers mean the same file system, where `near` would gain nothing.
  if (runtime && ::stat(runtime->c_str(), &st) == 0 && st.st_dev == volume.st_dev) return runtime;
  // The runtime folder is usually a memory file system: copies there cost the whole
  // file, where a folder on the source's own volume can take a copy-on-write clone.
  auto made = private_folder(near);
  return made ? made : runtime;
}

// Empties the folder but keeps it. The same test of type and owner as in private_folder comes
// first, so nothing is deleted through a link or in another user's folder; a missing folder is
// simply left.
void clear_drag_folder(const fs::path& root) {
  struct stat st {};
  if (::lstat(root.c_str(), &st) != 0 || !S_ISDIR(st.st_mode) || st.st_uid != ::geteuid()) return;
  std::error_code ec;
  // The error_code forms keep the walk from throwing; an error in reading the folder ends it.
  for (fs::directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    // Separate from ec, so that one entry that can't be removed doesn't stop the rest.
    std::error_code ignored;
    fs::remove_all(it->path(), ignored);  // does not follow symbolic links
  }
}

// Covers only the folder that drag_root chooses, which is created if it was missing. A folder from
// drag_root_near is emptied by passing it to clear_drag_folder.
void clear_drag_copies(std::optional<fs::path> runtime_dir) {
  if (auto root = drag_root(std::move(runtime_dir))) clear_drag_folder(*root);
}

Result<fs::path> new_drag_folder_in(const fs::path& root) {
  // Earlier drags' copies stay: a drop target may still be reading them, and a copied
  // recording on the clipboard names one. They go at launch and at exit.
  std::string pattern = (root / "quorbit-drag-XXXXXX").string();
  // mkdtemp replaces the X's in place, which is why the pattern is a string of its own, and
  // creates the folder with mode 0700. Each drag gets its own folder, so equal file names from
  // different drags don't meet.
  if (!::mkdtemp(pattern.data()))
    return std::unexpected(failed(fmt::format("Could not create a folder for dragged files: {}", system_text(errno))));
  return fs::path(pattern);
}

Result<fs::path> new_drag_folder(std::optional<fs::path> runtime_dir) {
  auto root = drag_root(std::move(runtime_dir));
  if (!root) return root;
  return new_drag_folder_in(*root);
}

}  // namespace quorbit::desktop::export_files
