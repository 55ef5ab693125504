// The library's safe file layer; the layout and the rules are described in files.h.
#include "library/files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <random>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/files/io.h"
#include "core/ids/ids.h"

namespace quorbit::library {
namespace {

using core::json::Value;

// Owns one descriptor and closes it at the end of the scope, so early returns need no cleanup.
// Copying is deleted because two owners would close the same number twice. A negative number means
// there is nothing to close.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Leaves -1 behind, so the destructor does nothing and the caller has to close the number it
  // gets.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

namespace io = core::files::io;

// A full flush of a file or folder descriptor, repeated while a signal interrupts it.
int full_sync(int fd, bool folder) {
  int rc;
  do {
    rc = folder ? io::sync_folder(fd) : io::fsync(fd);
  } while (rc != 0 && errno == EINTR);
  // After a failure errno is still that of the last try, and callers read it right away.
  return rc;
}

// Six picks out of 62 characters give about 57 billion names, so clashes are rare but possible;
// atomic_bytes handles them. Each thread has its own generator, so no lock is needed.
std::string random_name_suffix() {
  static constexpr std::string_view kAlphabet = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  // Both bounds are included, hence size() - 1: the picks run from 0 to 61.
  std::uniform_int_distribution<std::size_t> pick(0, kAlphabet.size() - 1);
  std::string out;
  for (int i = 0; i < 6; ++i) out += kAlphabet[pick(generator)];
  return out;
}

// Splits a relative path into plain segments, refusing anything that could leave the root.
Result<std::vector<std::string>> safe_segments(std::string_view relative) {
  const auto unsafe = [] { return fail_invalid("Archive contains an unsafe relative path"); };
  if (relative.find('\\') != std::string_view::npos) return unsafe();
  if (!relative.empty() && relative.front() == '/') return unsafe();
  if (relative.find('\0') != std::string_view::npos) return unsafe();
  std::vector<std::string> segments;
  std::size_t start = 0;
  bool first = true;
  // An empty text skips the loop and gives no segments. The test is <= so that a trailing slash
  // ends in one last empty part, which is dropped: "a/" gives just "a".
  while (start <= relative.size() && !relative.empty()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    // A leading "." is refused while later ones are dropped: "./a" fails, but "a/./b//c" gives a,
    // b, c. A ".." is refused wherever it stands.
    if (part == "." && first) return unsafe();
    first = false;
    if (part == "..") return unsafe();
    if (!part.empty() && part != ".") segments.emplace_back(part);
    start = end + 1;
  }
  return segments;
}

bool has_json_extension(std::string_view name) {
  auto dot = name.rfind('.');
  // A dot at position 0 does not count, so a file named just ".json" is passed over. Only the last
  // extension matters, and case does: "a.json.bak" and "a.JSON" do not match.
  return dot != std::string_view::npos && dot > 0 && name.substr(dot + 1) == "json";
}

}  // namespace

// Called by atomic_bytes once the temporary file is complete and flushed, before it is renamed.
// Returning false ends the write as a failure and leaves the target as it was.
bool (*atomic_write_hook)(const fs::path& target) = nullptr;

// ---- identifiers, times, digests -----------------------------------------------------

std::string new_id() { return core::new_uuid(); }

Result<void> valid_id(std::string_view text) {
  if (!core::is_canonical_uuid(text)) return fail_invalid("IDs must be canonical lowercase UUIDs");
  return {};
}

std::string now(const core::Clock& clock) { return core::format_rfc3339(clock.now()); }

std::string digest(std::string_view bytes) { return core::sha256_hex(bytes); }

// Capital hex digits are refused, so a digest has one accepted spelling and therefore one object
// path.
bool is_content_hash(std::string_view text) {
  return text.size() == 64 &&
         std::all_of(text.begin(), text.end(), [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}

// ---- path builders ---------------------------------------------------------------------

std::string item_relative_path(std::string_view id) {
  return fmt::format("metadata/items/{}/{}.json", id.substr(0, 2), id);
}

std::string revision_relative_path(std::string_view id, std::string_view revision_id) {
  // The two folder levels come from the first four characters: an id starting "3f2a" goes under
  // 3f/2a. Nothing is validated here, and substr(2, 2) throws on an id shorter than two
  // characters, so check ids with valid_id first.
  return fmt::format("metadata/revisions/{}/{}/{}/{}.json", id.substr(0, 2), id.substr(2, 2), id, revision_id);
}

std::string asset_relative_path(std::string_view hash) {
  return fmt::format("objects/{}/{}/{}.png", hash.substr(0, 2), hash.substr(2, 2), hash);
}

std::string edits_relative_path(std::string_view id) {
  return fmt::format("metadata/edits/{}/{}.json", id.substr(0, 2), id);
}

std::string thumbnail_relative_path(std::string_view key, std::string_view variant, std::string_view extension) {
  std::string path = fmt::format("cache/{}/{}/{}", variant, key.substr(0, 2), key);
  // An empty extension adds no dot either, so the file is named by the bare key.
  if (!extension.empty()) path += fmt::format(".{}", extension);
  return path;
}

std::string video::relative_path(std::string_view hash) {
  return fmt::format("objects/{}/{}/{}.mp4", hash.substr(0, 2), hash.substr(2, 2), hash);
}

// ---- safe file operations -------------------------------------------------------------

Error symlink_error(const fs::path& path) {
  return invalid(fmt::format("Symbolic links are not allowed inside the library: {}", path.string()));
}

// stat follows links, so a link to nothing counts as absent. Every other failure, such as a folder
// that may not be searched, gives false too.
bool exists_following(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

Result<void> reject_symlink(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    // A missing path passes, because atomic_bytes checks targets that it is about to create. Only
    // the last component is looked at; checked_path covers the folders above it.
    if (errno == ENOENT) return {};
    return failure(io_errno(errno));
  }
  if (S_ISLNK(info.st_mode)) return failure(symlink_error(path));
  return {};
}

// A file's own flush does not cover its name in the folder, so creations and renames need this to
// survive a power loss.
Result<void> sync_directory(const fs::path& folder) {
  Fd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return failure(io_errno(errno));
  if (full_sync(fd.get(), true) != 0) return failure(io_errno(errno));
  return {};
}

// Writes a temporary file beside the target, flushes it, renames it over the target and flushes
// the folder, so a reader sees the old bytes or the new ones, never a part. A failure up to the
// rename leaves the old target. A failure of the last folder flush is also returned, though the
// new bytes are then already in place.
Result<void> atomic_bytes(const fs::path& target, std::string_view bytes) {
  if (auto r = reject_symlink(target); !r) return r;
  // A bare file name has no parent path, and the parent of "/" is "/" itself; both are refused.
  if (!target.has_parent_path() || target.parent_path() == target) return fail_invalid("Path has no parent");
  const fs::path folder = target.parent_path();
  fs::path temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 64 && raw < 0; ++attempt) {
    temporary = folder / (".tmp" + random_name_suffix());
    // The file is made in the target's folder because a rename cannot cross filesystems. O_EXCL
    // makes a name in use fail with EEXIST, which is the only error tried again, up to 64 times.
    // The 0600 mode stays with the file after the rename.
    raw = io::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw < 0 && errno != EEXIST) return failure(io_errno(errno));
  }
  if (raw < 0) return failure(io_errno(EEXIST));
  Fd fd(raw);
  // The error number arrives by value, before close and unlink can change errno. Closing through
  // release() keeps the destructor from closing the same number again.
  auto abandon = [&](int err) -> Result<void> {
    ::close(fd.release());
    (void)io::unlink(temporary.c_str());
    return failure(io_errno(err));
  };
  std::string_view rest = bytes;
  while (!rest.empty()) {
    ssize_t n = io::write(fd.get(), rest.data(), rest.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return abandon(errno);
    }
    // A write may take only part of the bytes, so the loop goes on with what is left.
    rest.remove_prefix(static_cast<std::size_t>(n));
  }
  // The flush has to come before the rename; otherwise a crash could leave the target's name on a
  // file whose bytes never reached the disk.
  if (full_sync(fd.get(), false) != 0) return abandon(errno);
  if (atomic_write_hook && !atomic_write_hook(target)) return abandon(EINTR);
  if (io::rename(temporary.c_str(), target.c_str()) != 0) return abandon(errno);
  ::close(fd.release());
  // From here on abandon must not be used: the temporary name is gone and the target is already
  // replaced.
  return sync_directory(folder);
}

Result<void> atomic_json(const fs::path& target, const Value& record) {
  std::string text;
  try {
    // The strict handler throws on text that is not valid UTF-8. That becomes a JSON error before
    // the target is touched.
    text = record.dump(2, ' ', false, nlohmann::json::error_handler_t::strict);
  } catch (const nlohmann::json::exception& e) {
    return failure(json_error(e.what()));
  }
  return atomic_bytes(target, text);
}

// Joins the path one segment at a time and looks at each step with lstat, so a link in a middle
// folder is found as well as one at the end. The root itself is not checked, and an empty relative
// path returns it.
Result<fs::path> checked_path(const fs::path& root, std::string_view relative) {
  auto segments = safe_segments(relative);
  if (!segments) return std::unexpected(segments.error());
  fs::path path = root;
  for (const auto& segment : *segments) {
    path /= segment;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0) {
      // Segments that do not exist yet are accepted, so the path of a file still to be written can
      // be built.
      if (errno == ENOENT || errno == ENOTDIR) continue;
      return failure(io_errno(errno));
    }
    if (S_ISLNK(info.st_mode)) return failure(symlink_error(path));
  }
  return path;
}

Result<fs::path> create_safe_dir(const fs::path& root, std::string_view relative) {
  auto joined = checked_path(root, relative);
  if (!joined) return joined;
  // Used below without a check because checked_path has already split the same text successfully.
  auto segments = safe_segments(relative);
  fs::path path = root;
  for (const auto& segment : *segments) {
    const fs::path parent = path;
    path /= segment;
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0) {
      // EEXIST means that something else made the name after the stat above. It is accepted here,
      // and the stat below still requires a folder.
      if (io::mkdir(path.c_str(), core::files::private_folder_mode) != 0 && errno != EEXIST)
        return failure(io_errno(errno));
      // Flush the parent so that the new folder's name is durable before anything is put in it.
      if (auto r = sync_directory(parent); !r) return std::unexpected(r.error());
    }
    if (::stat(path.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) {
      return fail_invalid("Expected an archive directory");
    }
  }
  return joined;
}

Result<fs::path> create_archive_parent(const fs::path& root, std::string_view relative) {
  // The whole path is checked first, file name included, so a link in the file's place is refused
  // before any folder is made. For "metadata/items/3f/x.json" the folder then created is
  // "metadata/items/3f".
  if (auto joined = checked_path(root, relative); !joined) return joined;
  auto slash = relative.rfind('/');
  if (slash == std::string_view::npos) return fail_invalid("Archive file has no parent directory");
  return create_safe_dir(root, relative.substr(0, slash));
}

// Returns a raw descriptor that the caller has to close; the callers here put it straight into an
// Fd.
Result<int> open_nofollow(const fs::path& path, std::string_view not_file_sentence) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failure(io_errno(errno));
  if (S_ISLNK(info.st_mode)) return failure(symlink_error(path));
  if (!S_ISREG(info.st_mode)) return fail_invalid(not_file_sentence);
  // O_NONBLOCK keeps the open from hanging if a pipe has taken the file's place since the lstat.
  // O_NOFOLLOW turns a link put there into ELOOP, reported below as a link.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
  if (fd < 0) {
    if (errno == ELOOP) return failure(symlink_error(path));
    return failure(io_errno(errno));
  }
  // The file may have been swapped between the check and the open: check what was opened.
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return fail_invalid(not_file_sentence);
  }
  return fd;
}

Result<std::string> read_metadata_bytes(const fs::path& path) {
  std::string text;
  if (auto r = read_metadata_into(path, text); !r) return std::unexpected(r.error());
  return text;
}

// The text counts only on success: a read that fails midway can leave partial bytes in it.
Result<void> read_metadata_into(const fs::path& path, std::string& text) {
  text.clear();
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return failure(io_errno(errno));
  if (S_ISLNK(info.st_mode)) return failure(symlink_error(path));
  if (!S_ISREG(info.st_mode)) return fail_invalid("Expected an ordinary metadata file");
  auto too_large = [&] { return fail_invalid(fmt::format("Metadata is too large: {}", path.string())); };
  // Refuses a file that is already too large before it is opened or any memory is set aside for
  // it.
  if (static_cast<std::uint64_t>(info.st_size) > kMaxMetadataBytes) return too_large();
  auto opened = open_nofollow(path, "Expected an ordinary metadata file");
  if (!opened) return std::unexpected(opened.error());
  Fd fd(*opened);
  // Read at most one byte past the limit: a file that grew after the size check is
  // refused instead of being read without bound.
  // Read straight into the text: a caller that passes the same string again reads
  // without allocating.
  std::size_t used = 0;
  // The extra byte lets the end be seen without growing the text: a 10,000-byte file gets 10,001
  // bytes, the first read can fill 10,000, and the next asks for one and gets 0.
  text.resize(std::max<std::size_t>(static_cast<std::size_t>(info.st_size) + 1, 4096));
  while (used <= kMaxMetadataBytes) {
    // Growth stops at one byte past the limit, so a full text here always ends the loop and is
    // refused below.
    if (used == text.size()) text.resize(std::min<std::size_t>(text.size() * 2, kMaxMetadataBytes + 1));
    ssize_t n = ::read(fd.get(), text.data() + used, text.size() - used);
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(io_errno(errno));
    }
    if (n == 0) break;
    used += static_cast<std::size_t>(n);
  }
  text.resize(used);
  if (used > kMaxMetadataBytes) return too_large();
  return {};
}

Result<Value> parse_versioned(std::string_view text, const fs::path& path) {
  auto value = core::json::parse(text);
  if (!value) return failure(json_error(value.error().message));
  auto missing = [&] { return fail_invalid(fmt::format("Metadata format version is missing: {}", path.string())); };
  if (!value->is_object()) return missing();
  auto version = value->find("format_version");
  if (version == value->end()) return missing();
  std::uint64_t number = 0;
  // A version that is absent, negative or not a whole number is reported as missing. A whole
  // number other than 1, 0 included, is reported as unsupported.
  if (version->is_number_unsigned()) {
    number = version->get<std::uint64_t>();
  } else if (version->is_number_integer() && version->get<std::int64_t>() >= 0) {
    number = static_cast<std::uint64_t>(version->get<std::int64_t>());
  } else {
    return missing();
  }
  if (number != 1) return failure(unsupported_version(number));
  return std::move(*value);
}

Result<Value> read_versioned_value(const fs::path& path) {
  auto text = read_metadata_bytes(path);
  if (!text) return std::unexpected(text.error());
  return parse_versioned(*text, path);
}

// Reads in fixed pieces, so memory use does not grow with the file. The length is counted from the
// bytes read, not taken from the file's status, so hash and length describe the same bytes.
Result<FileDigest> file_digest(const fs::path& path) {
  auto opened = open_nofollow(path, "Expected an ordinary archive file");
  if (!opened) return std::unexpected(opened.error());
  Fd fd(*opened);
  core::Sha256 sha;
  FileDigest out;
  std::string buffer(kDigestPiece, '\0');
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer.data(), buffer.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return failure(io_errno(errno));
    }
    if (n == 0) break;
    sha.update(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
    out.length += static_cast<std::uint64_t>(n);
  }
  out.hash = sha.hex();
  return out;
}

Result<void> verify_asset_file(const fs::path& path, std::string_view hash, std::uint64_t length) {
  auto actual = file_digest(path);
  // A file that cannot be opened or read keeps its own error; the mismatch sentence is for files
  // read to the end.
  if (!actual) return std::unexpected(actual.error());
  if (actual->hash != hash || actual->length != length) {
    return fail_invalid(fmt::format("File checksum or length mismatch: {}", path.string()));
  }
  return {};
}

// ---- the manifest ----------------------------------------------------------------------

Value to_json(const Manifest& m) {
  Value o = Value::object();
  o["format_version"] = m.format_version;
  o["library_id"] = m.library_id;
  o["created_at"] = m.created_at;
  return o;
}

// The names have to stay the same as those to_json writes, or a stored manifest could not be read
// back. The version's value is not judged here.
core::json::Result<void> decode(const Value& v, Manifest& out) {
  return core::json::Fields("struct Manifest")
      .required("format_version", out.format_version)
      .required("library_id", out.library_id)
      .required("created_at", out.created_at)
      .read(v);
}

// ---- metadata walks --------------------------------------------------------------------

Result<void> archive::collect_json_paths(const fs::path& folder, int depth, std::vector<fs::path>& out) {
  // The walk starts at depth 0, so folders at depths 0 to 5 are read and a deeper one fails the
  // walk. Each level keeps its folder open while it descends, so this also bounds the open
  // descriptors.
  if (depth >= 6) return fail_invalid("Unexpected metadata directory depth");
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return failure(io_errno(errno));
  std::unique_ptr<DIR, int (*)(DIR*)> guard(dir, ::closedir);
  for (;;) {
    // readdir returns null both at the end and on failure; only an errno cleared beforehand tells
    // them apart.
    errno = 0;
    dirent* entry = ::readdir(dir);
    if (!entry) {
      if (errno != 0) return failure(io_errno(errno));
      break;
    }
    std::string_view name = entry->d_name;
    if (name == "." || name == "..") continue;
    fs::path path = folder / std::string(name);
    struct stat info {};
    // lstat reports a link as a link, so the walk never descends through one; a link with any name
    // fails the whole walk.
    if (::lstat(path.c_str(), &info) != 0) return failure(io_errno(errno));
    if (S_ISDIR(info.st_mode)) {
      if (auto r = collect_json_paths(path, depth + 1, out); !r) return r;
    } else if (S_ISLNK(info.st_mode)) {
      return fail_invalid(fmt::format("Symbolic link in archive: {}", path.string()));
    } else if (has_json_extension(name)) {
      // Other files are passed over without an error, among them a ".tmp" file that an interrupted
      // atomic_bytes left behind.
      out.push_back(std::move(path));
    }
  }
  return {};
}

Result<std::vector<fs::path>> archive::item_paths(const fs::path& root) {
  auto folder = checked_path(root, "metadata/items");
  if (!folder) return std::unexpected(folder.error());
  std::vector<fs::path> paths;
  struct stat info {};
  if (::lstat(folder->c_str(), &info) != 0) {
    // A library without the items folder has no items, which is not an error.
    if (errno == ENOENT) return paths;
    return failure(io_errno(errno));
  }
  if (auto r = collect_json_paths(*folder, 0, paths); !r) return std::unexpected(r.error());
  // readdir gives names in no fixed order; sorting makes each walk of the same files give the same
  // list.
  std::sort(paths.begin(), paths.end());
  return paths;
}

}  // namespace quorbit::library
