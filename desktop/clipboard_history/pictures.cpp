// The clipboard history's pictures. See pictures.h.
#include "desktop/clipboard_history/pictures.h"

#include <fcntl.h>
#include <glib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips8>

#include <dirent.h>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <ctime>

#include "clipboard/classifier/classifier.h"
#include "core/files/files.h"
#include "core/time/time.h"
#include "desktop/vips/vips.h"

namespace quorbit::desktop::clipboard_history {

namespace {

// Turns clipboard entries into thumbnails, staged PNG files and library-save data. The decoding
// helpers read a file whole under a size cap, open the image, check the header's dimensions and
// only then let pixels be decoded; the thumbnail functions are thin wrappers over them. Staging
// first secures its folder, then cleans it, then reuses or creates the one file. Saving starts
// from a plan chosen by the entry's kind, and loading a picture consults that plan to decide
// between the stored PNG and converting a file.
constexpr std::uint32_t max_side = 32'768;
constexpr std::uint64_t max_decoded = 1'073'741'824;
constexpr std::uintmax_t max_file = 268'435'456;
constexpr int thumbnail_box = 480;

// Both the sides and the decoded size must pass. One band of 8-bit pixels at 32,768 × 32,768 is
// exactly 1,073,741,824 bytes and is accepted; three such bands are refused. The side tests stand
// on their own, so a product that wrapped around could not admit oversized dimensions.
bool within_limits(const ::vips::VImage& image) {
  auto width = std::uint64_t(image.width()), height = std::uint64_t(image.height());
  auto bytes = width * height * std::uint64_t(image.bands()) * vips_format_sizeof(image.format());
  return width > 0 && height > 0 && width <= max_side && height <= max_side && bytes <= max_decoded;
}

// The returned image borrows the memory behind the view instead of copying it, so the caller keeps
// the bytes alive until the pixels have been written out.
std::optional<::vips::VImage> open_limited(std::string_view bytes) {
  if (!desktop::vips::ready() || bytes.empty()) return std::nullopt;
  try {
    // Opening reads the header; pixels are decoded when something later asks for them, which lets
    // the limits be tested first. Sequential access means the pixels are read once, from top to
    // bottom.
    auto image = ::vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "",
                                                 ::vips::VImage::option()->set("access", VIPS_ACCESS_SEQUENTIAL));
    if (!within_limits(image)) return std::nullopt;
    return image;
  } catch (const ::vips::VError&) {
    // libvips collects messages in an error buffer; clearing it keeps this failure out of the text
    // of a later one.
    vips_error_clear();
    return std::nullopt;
  }
}

// Directories, pipes and devices give nothing, as does any error. A file of exactly the limit is
// still read.
std::optional<std::string> read_small_file(const fs::path& path) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) return std::nullopt;
  auto size = fs::file_size(path, ec);
  if (ec || size > max_file) return std::nullopt;
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) return std::nullopt;
  // The explicit length matters because image bytes contain zeros.
  std::string out(contents, length);
  g_free(contents);
  return out;
}

// Writing runs the whole pending pipeline, so decoding errors of the source surface here as
// VError; callers catch them. The suffix picks the format and may carry options in brackets.
std::string buffer_of(::vips::VImage image, const char* suffix) {
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(suffix, &buffer, &size);
  std::string out(static_cast<const char*>(buffer), size);
  g_free(buffer);
  return out;
}

// Turns the picture upright before measuring it, then shrinks and encodes it. A decoding failure
// at any stage gives no thumbnail.
std::optional<clipboard::Thumbnail> thumbnail_of(std::string_view bytes) {
  auto image = open_limited(bytes);
  if (!image) return std::nullopt;
  try {
    auto upright = image->autorot();
    // The test on the longer side keeps small pictures at their own size. A 4000 × 1000 picture is
    // scaled by 0.12 to 480 × 120.
    if (std::max(upright.width(), upright.height()) > thumbnail_box)
      upright = upright.thumbnail_image(thumbnail_box, ::vips::VImage::option()->set("height", thumbnail_box));
    if (upright.has_alpha()) return clipboard::Thumbnail{buffer_of(upright, ".png"), "png"};
    // JPEG gets 8-bit sRGB here, whatever colour space or sample depth the source had.
    auto opaque = upright.colourspace(VIPS_INTERPRETATION_sRGB).cast(VIPS_FORMAT_UCHAR);
    return clipboard::Thumbnail{buffer_of(opaque, ".jpg[Q=80]"), "jpg"};
  } catch (const ::vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

std::string local_stamp(std::int64_t ms) {
  // Division truncates towards zero, so a negative remainder takes one more second off: -1 ms
  // gives second -1, not 0, while -1000 ms gives -1 with no correction.
  std::time_t seconds = std::time_t(ms / 1000 - (ms % 1000 < 0 ? 1 : 0));
  std::tm local{};
  if (!localtime_r(&seconds, &local)) return "00000000-000000";
  char text[32];
  // Eight digits, a dash and six digits make 15 characters. A year that is not four digits wide
  // changes the length and gets the all-zero stamp, so the name's shape stays fixed.
  if (std::strftime(text, sizeof text, "%Y%m%d-%H%M%S", &local) != 15) return "00000000-000000";
  return text;
}

std::string os_error(int code) { return std::strerror(code); }

// The folder exists as a real directory of ours with mode 0700 (made so when needed).
std::expected<void, std::string> private_folder(const fs::path& folder) {
  (void)core::files::create_private_folders(folder.parent_path());
  // An existing name is accepted for now; the checks below decide whether it is usable.
  if (::mkdir(folder.c_str(), 0700) != 0 && errno != EEXIST) return std::unexpected(os_error(errno));
  struct stat info {};
  // lstat describes a link itself, so a link to a directory fails the directory test below.
  if (::lstat(folder.c_str(), &info) != 0) return std::unexpected(os_error(errno));
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::geteuid())
    return std::unexpected("The staging folder " + folder.string() + " is not a folder of ours.");
  // Runs only once ownership is established. It also repairs a new folder whose mode the umask
  // reduced.
  if ((info.st_mode & 0777) != 0700 && ::chmod(folder.c_str(), 0700) != 0) return std::unexpected(os_error(errno));
  return {};
}

// Best effort: an entry that cannot be examined or removed is left, and staging goes on. The name
// in `keep` is spared whatever its age, because the caller may be about to reuse that file.
void clean(const fs::path& folder, const std::string& keep) {
  int dir = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
  if (dir < 0) return;
  // On success the listing owns the descriptor and closedir closes both; only on failure is it
  // closed by hand.
  DIR* listing = ::fdopendir(dir);
  if (!listing) {
    ::close(dir);
    return;
  }
  auto now = std::time(nullptr);
  while (auto* item = ::readdir(listing)) {
    std::string_view name = item->d_name;
    if (name == keep || !name.starts_with("quorbit-image-") || !name.ends_with(".png")) continue;
    struct stat info {};
    if (::fstatat(dir, item->d_name, &info, AT_SYMLINK_NOFOLLOW) != 0) continue;
    // Files dated in the future are kept, as are those under 86,400 seconds old.
    if (info.st_mtime > now || now - info.st_mtime < 86'400) continue;
    (void)::unlinkat(dir, item->d_name, 0);
  }
  ::closedir(listing);
}

}  // namespace

namespace thumbnails {

std::optional<clipboard::Thumbnail> from_file(const fs::path& path) {
  auto bytes = read_small_file(path);
  if (!bytes) return std::nullopt;
  return thumbnail_of(*bytes);
}

std::optional<clipboard::Thumbnail> from_png(std::string_view bytes) { return thumbnail_of(bytes); }

std::optional<records::ClipboardPng> png_from_file(const fs::path& path) {
  auto bytes = read_small_file(path);
  if (!bytes) return std::nullopt;
  auto image = open_limited(*bytes);
  if (!image) return std::nullopt;
  try {
    // Width and height come from the header, so reading them after the single pass over the pixels
    // is fine.
    return records::ClipboardPng{buffer_of(*image, ".png"), std::uint32_t(image->width()),
                                 std::uint32_t(image->height())};
  } catch (const ::vips::VError&) {
    vips_error_clear();
    return std::nullopt;
  }
}

}  // namespace thumbnails

namespace staged_image {

// GLib falls back to the user's cache folder when the runtime variable is unset, so the parent may
// still have to be created.
fs::path folder() { return fs::path(g_get_user_runtime_dir()) / "quorbit-clipboard"; }

std::string file_name(std::string_view id, std::int64_t copied_at_ms) {
  return "quorbit-image-" + local_stamp(copied_at_ms) + "-" + std::string(id.substr(0, 8)) + ".png";
}

// The folder check comes first because both the cleaning and the file creation work inside that
// folder. On a write error the partial file is removed before the error is returned.
std::expected<fs::path, std::string> stage(const fs::path& folder, std::string_view id, std::int64_t copied_at_ms,
                                           std::string_view png) {
  if (auto ready = private_folder(folder); !ready) return std::unexpected(ready.error());
  auto name = file_name(id, copied_at_ms);
  auto path = folder / name;
  clean(folder, name);
  struct stat info {};
  if (::lstat(path.c_str(), &info) == 0) {
    // Reuse rests on type, owner and size; the contents are not compared.
    if (S_ISREG(info.st_mode) && info.st_uid == ::geteuid() && std::uintmax_t(info.st_size) == png.size()) {
      // Refresh its times so the cleaning of a later staging spares it.
      (void)::utimensat(AT_FDCWD, path.c_str(), nullptr, AT_SYMLINK_NOFOLLOW);
      return path;
    }
    // Anything else under that name (a shorter file, a link planted there) goes; the
    // new file is then created, never opened through what was there.
    if (::unlink(path.c_str()) != 0) return std::unexpected(os_error(errno));
  }
  // With O_EXCL, a name that reappears after the unlink makes this call fail instead of being
  // opened.
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(os_error(errno));
  std::size_t written = 0;
  while (written < png.size()) {
    auto n = ::write(fd, png.data() + written, png.size() - written);
    // An interrupted write is retried from the same offset; a short write moves the offset on and
    // the loop sends the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      // The text is taken before close and unlink, either of which can overwrite errno.
      auto error = os_error(errno);
      ::close(fd);
      ::unlink(path.c_str());
      return std::unexpected(error);
    }
    written += std::size_t(n);
  }
  if (::close(fd) != 0) return std::unexpected(os_error(errno));
  return path;
}

}  // namespace staged_image

namespace library_save {

// The order of the tests decides: secrecy outranks every kind, and a colour is saved as a colour
// although its entry may also have a payload. Links have no case of their own and are saved as
// text.
Plan plan(const clipboard::Entry& entry) {
  using clipboard::Kind;
  if (entry.secret) return Refused{"A password or key can't be saved to the library."};
  if (entry.kind == Kind::image) return StoredPicture{};
  if (entry.kind == Kind::file) {
    auto path = entry.single_file_path();
    if (path && clipboard::classifier::is_image_path(*path)) return PictureFile{*path};
    return Refused{"Only text, links, colours and pictures can be saved to the library."};
  }
  if (entry.facets.contains(clipboard::Facet::color) && entry.color) return Color{*entry.color};
  if (entry.payload) return Text{*entry.payload};
  return Refused{"That entry has nothing to save."};
}

library::CaptureContext context(const clipboard::Entry& entry) {
  library::CaptureContext context;
  context.capture_mode = "clipboard";
  auto time = std::chrono::system_clock::time_point(std::chrono::milliseconds(entry.copied_at));
  // Copy times beyond what the calendar can show become now.
  bool representable = entry.copied_at > -62'135'596'800'000 && entry.copied_at < 253'402'300'800'000;
  context.captured_at = core::format_rfc3339(representable ? time : std::chrono::system_clock::now());
  library::Source source;
  source.app = entry.source_name.value_or("Clipboard");
  source.bundle_id = entry.source_bundle_id;
  if (entry.kind == clipboard::Kind::link && entry.payload) {
    auto text = std::string_view(*entry.payload);
    auto first = text.find_first_not_of(" \t\r\n");
    auto last = text.find_last_not_of(" \t\r\n");
    // A link payload of nothing but whitespace gives an empty URL, not an absent one.
    source.url = first == std::string_view::npos ? std::string() : std::string(text.substr(first, last - first + 1));
  }
  context.sources.push_back(std::move(source));
  return context;
}

// Only a PictureFile plan leads to a conversion; for any other plan, a refusal included, the file
// at `stored` is read, so callers act on refusals beforehand.
std::expected<records::ClipboardPng, std::string> load_picture(const fs::path& stored, const clipboard::Entry& entry) {
  auto how = plan(entry);
  if (auto* file = std::get_if<PictureFile>(&how)) return picture_file_as_png(file->path);
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(stored.c_str(), &contents, &length, nullptr))
    return std::unexpected(std::string("The picture is no longer stored."));
  std::string bytes(contents, length);
  g_free(contents);
  // Reads a big-endian number: bytes 00 00 01 E0 give 480. It does no bounds check of its own.
  auto be32 = [&](std::size_t at) {
    auto b = [&](std::size_t i) { return std::uint32_t(static_cast<unsigned char>(bytes[at + i])); };
    return b(0) << 24 | b(1) << 16 | b(2) << 8 | b(3);
  };
  // The size test must stay first: a PNG's width is at offset 16 and its height at 20, so reading
  // them needs 24 bytes.
  if (bytes.size() < 24 || !bytes.starts_with("\x89PNG\r\n\x1a\n") || be32(16) == 0 || be32(20) == 0)
    return std::unexpected(std::string("The stored picture could not be read."));
  // Taken before the move below, since be32 reads from `bytes`.
  auto width = be32(16), height = be32(20);
  return records::ClipboardPng{std::move(bytes), width, height};
}

std::expected<records::ClipboardPng, std::string> picture_file_as_png(const fs::path& path) {
  gchar* contents = nullptr;
  gsize length = 0;
  if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr) || !desktop::vips::ready())
    return std::unexpected(std::string("That picture could not be read."));
  std::string bytes(contents, length);
  g_free(contents);
  try {
    // The two try blocks separate the sentences: a failure to open the picture reaches the outer
    // one, a failure while decoding or encoding it the inner one.
    auto image = ::vips::VImage::new_from_buffer(bytes.data(), bytes.size(), "");
    try {
      auto png = buffer_of(image, ".png");
      return records::ClipboardPng{std::move(png), std::uint32_t(image.width()), std::uint32_t(image.height())};
    } catch (const ::vips::VError&) {
      vips_error_clear();
      return std::unexpected(std::string("That picture could not be converted."));
    }
  } catch (const ::vips::VError&) {
    vips_error_clear();
    return std::unexpected(std::string("That picture could not be read (only PNG and JPEG files can be saved)."));
  }
}

}  // namespace library_save

}  // namespace quorbit::desktop::clipboard_history
