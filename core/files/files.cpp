// Files on disk; the protocols are described in files.h.
#include "core/files/files.h"

#include "core/files/io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <optional>
#include <random>
#include <vector>

#include <dirent.h>

#include <fmt/chrono.h>
#include <fmt/format.h>

namespace quorbit::core::files {
namespace {

std::string system_reason(int err) { return std::strerror(err); }

// The verb must fit after "Could not". Callers pass errno as an argument, so it is read before the
// formatting here can change it. Only ENOENT becomes not_found; every other code is io.
FileError io_error(std::string_view verb, const fs::path& path, int err) {
  return {err == ENOENT ? FileErrorKind::not_found : FileErrorKind::io,
          fmt::format("Could not {} {}: {}", verb, path.string(), system_reason(err))};
}

// Each draw adds 16 digits and the surplus is cut off: for 12 digits, one draw is enough and its
// first 12 are kept. Each thread has its own generator, so no lock is needed.
std::string random_hex(std::size_t digits) {
  static thread_local std::mt19937_64 generator{std::random_device{}()};
  std::string out;
  while (out.size() < digits) out += fmt::format("{:016x}", generator());
  out.resize(digits);
  return out;
}

// Closes a descriptor on every path out of a function.
class Descriptor {
 public:
  // Takes the result of open directly, failure included: with a negative value the destructor
  // closes nothing.
  explicit Descriptor(int fd) : fd_(fd) {}
  Descriptor(const Descriptor&) = delete;
  Descriptor& operator=(const Descriptor&) = delete;
  ~Descriptor() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  // Hands the descriptor over to the caller. Code that closes it by hand must go through this, or
  // the destructor would close the same number a second time.
  int release() { return std::exchange(fd_, -1); }

 private:
  int fd_;
};

}  // namespace

// A write may take only part of the bytes, so the loop continues with the rest, and a call
// interrupted by a signal is repeated. On false, errno still holds the reason, which callers put
// in their message.
bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = io::write(fd, bytes.data(), bytes.size());
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

Result<void> sync_directory(const fs::path& folder) {
  // An empty path stands for the current folder, as parent_path() of a bare file name is empty.
  Descriptor fd(::open(folder.empty() ? "." : folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0) return std::unexpected(io_error("open folder", folder, errno));
  // EINVAL means that this file system cannot flush a folder; there is nothing more to do then, so
  // it counts as success.
  if (io::sync_folder(fd.get()) != 0 && errno != EINVAL)
    return std::unexpected(io_error("flush folder", folder, errno));
  return {};
}

// Deletes depth first, since rmdir needs an empty folder. lstat makes a symbolic link count as
// itself: the link goes, its target stays. A path that is already gone is a success.
Result<void> remove_tree(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) {
    if (errno == ENOENT) return {};
    return std::unexpected(io_error("remove", path, errno));
  }
  if (S_ISDIR(info.st_mode)) {
    // The names are collected and the folder closed before going deeper, so nothing is deleted
    // during the listing and deep trees do not hold one open folder per level.
    std::vector<std::string> names;
    if (DIR* dir = ::opendir(path.c_str())) {
      while (dirent* entry = ::readdir(dir)) {
        std::string_view name = entry->d_name;
        if (name != "." && name != "..") names.emplace_back(name);
      }
      ::closedir(dir);
    } else {
      return std::unexpected(io_error("list", path, errno));
    }
    for (const auto& name : names) {
      // The first failure ends the removal; entries deleted before it stay deleted.
      if (auto r = remove_tree(path / name); !r) return r;
    }
    if (io::rmdir(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error("remove", path, errno));
    return {};
  }
  if (io::unlink(path.c_str()) != 0 && errno != ENOENT) return std::unexpected(io_error("remove", path, errno));
  return {};
}

// Deletes what an interrupted atomic_replace of this path left behind. It must not run during such
// a replacement, because the temporary in use has the same form of name.
void remove_stale_temporaries(const fs::path& path) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  // For "a.json" the prefix is ".a.json.", 8 characters, so a match is 8 + 12 + 4 = 24 characters
  // long. Checking length, ending and digits keeps other hidden files out.
  const std::string prefix = fmt::format(".{}.", path.filename().string());
  DIR* dir = ::opendir(folder.c_str());
  if (!dir) return;
  std::vector<std::string> stale;
  while (dirent* entry = ::readdir(dir)) {
    std::string_view name = entry->d_name;
    // ".<name>." + 12 hex digits + ".tmp"
    if (name.size() != prefix.size() + 16 || !name.starts_with(prefix) || !name.ends_with(".tmp")) continue;
    std::string_view digits = name.substr(prefix.size(), 12);
    if (std::all_of(digits.begin(), digits.end(),
                    [](char c) { return std::isxdigit(static_cast<unsigned char>(c)); })) {
      stale.emplace_back(name);
    }
  }
  ::closedir(dir);
  for (const auto& name : stale) (void)io::unlink((folder / name).c_str());
  if (!stale.empty()) (void)sync_directory(folder);
}

namespace {
// The mask the program started with; written once in main before any thread runs.
mode_t user_file_mask = 022;
}  // namespace

// umask returns the mask it replaces, which is the user's. Call this once: a second call would
// store 077 as the user's mask. The mask belongs to the whole process.
void keep_new_files_private() { user_file_mask = ::umask(077); }

void restore_user_file_mask() { ::umask(user_file_mask); }

// With a user mask of 022 this gives 0644, and the folder mode below 0755.
mode_t user_file_mode() { return 0666 & ~user_file_mask; }

mode_t user_folder_mode() { return 0777 & ~user_file_mask; }

// Creates missing parents first, and stops at a folder that exists or at an empty path. Existing
// folders keep their mode; only those made here get the user's.
Result<void> create_user_folders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  // The parent of "/" is "/" itself; without the comparison the recursion would not end.
  if (auto parent = folder.parent_path(); !parent.empty() && parent != folder)
    if (auto made = create_user_folders(parent); !made) return made;
  if (io::mkdir(folder.c_str(), user_folder_mode()) != 0) {
    // Something else may have created the name since the check above. That is accepted without a
    // chmod, and the check at the end then makes sure it is a folder and not a file.
    if (errno != EEXIST) return std::unexpected(io_error("create the folder", folder, errno));
  } else if (::chmod(folder.c_str(), user_folder_mode()) != 0) {
    // mkdir took the program's own mask off: the folder is narrower than the user's.
    return std::unexpected(io_error("create the folder", folder, errno));
  }
  if (!fs::is_directory(folder, ec)) return std::unexpected(io_error("create the folder", folder, ENOTDIR));
  return {};
}

Result<void> create_private_folders(const fs::path& folder) {
  std::error_code ec;
  if (folder.empty() || fs::is_directory(folder, ec)) return {};
  if (auto parent = folder.parent_path(); !parent.empty() && parent != folder)
    if (auto made = create_private_folders(parent); !made) return made;
  // No chmod is needed afterwards: the process mask can only take bits away from the private mode,
  // never open the folder wider.
  if (io::mkdir(folder.c_str(), private_folder_mode) != 0 && errno != EEXIST)
    return std::unexpected(io_error("create the folder", folder, errno));
  if (!fs::is_directory(folder, ec)) return std::unexpected(io_error("create the folder", folder, ENOTDIR));
  return {};
}

namespace {

// The mode an entry of ours should have, or none when it is private already or not ours.
std::optional<mode_t> narrowed(const struct stat& info) {
  // chmod follows links, so a link is left out to keep its target unchanged. Entries of other
  // owners are not ours to change.
  if (info.st_uid != ::geteuid() || S_ISLNK(info.st_mode)) return std::nullopt;
  const mode_t mode = info.st_mode & 07777;
  // Bits are only removed, never added: a folder goes from 0755 to 0700, a file from 0644 to 0600,
  // and a file with 0400 stays as it is. Execute and special bits of files go too.
  const mode_t wanted = S_ISDIR(info.st_mode) ? (mode & 0700) : (mode & 0600);
  if (mode == wanted) return std::nullopt;
  return wanted;
}

std::optional<mode_t> narrowed(const fs::path& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return narrowed(info);
}

}  // namespace

void tighten_private_tree(const fs::path& root) {
  std::error_code ec;
  // A cheap look at the root and its direct entries decides whether the whole tree is walked. When
  // these are already private, the function ends here.
  bool open = narrowed(root).has_value();
  for (auto it = fs::directory_iterator(root, ec); !open && !ec && it != fs::directory_iterator(); it.increment(ec))
    open = narrowed(it->path()).has_value();
  if (!open) return;
  auto narrow = [](const fs::path& path) {
    if (auto mode = narrowed(path)) (void)::chmod(path.c_str(), *mode);
  };
  // The root comes first, which shuts other users out before the rest is visited. Failures of
  // chmod are ignored.
  narrow(root);
  // The iterator does not enter linked folders by default, so the walk stays inside the root.
  for (auto it = fs::recursive_directory_iterator(root, fs::directory_options::skip_permission_denied, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec))
    narrow(it->path());
}

// Writes a temporary beside the target, flushes it and renames it over the path, so a reader finds
// either the old contents or the new. Both must be in the same folder, as rename does not cross
// file systems.
Result<void> atomic_replace(const fs::path& path, std::string_view bytes, const AtomicWriteOptions& options) {
  const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
  fs::path temporary;
  int raw = -1;
  for (int attempt = 0; attempt < 16 && raw < 0; ++attempt) {
    temporary = folder / fmt::format(".{}.{}.tmp", path.filename().string(), random_hex(12));
    // O_EXCL refuses a name that exists, links included, so nothing is overwritten; EEXIST leads
    // to another random name, up to 16 times. The mode 0600 holds until the requested one is set.
    raw = io::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (raw < 0 && errno != EEXIST) return std::unexpected(io_error("create", temporary, errno));
  }
  if (raw < 0) return std::unexpected(io_error("create", temporary, EEXIST));
  Descriptor fd(raw);

  // The error is built before this runs, so closing and unlinking cannot disturb the errno it
  // reports.
  auto abandon = [&](FileError error) -> Result<void> {
    ::close(fd.release());
    (void)io::unlink(temporary.c_str());
    return std::unexpected(std::move(error));
  };
  // fchmod sets the exact mode, which the process mask would have narrowed in open.
  if (::fchmod(fd.get(), options.mode) != 0) return abandon(io_error("set permissions of", temporary, errno));
  if (!write_all(fd.get(), bytes)) return abandon(io_error("write", temporary, errno));
  // Must come before the rename; otherwise a power cut could leave the new name pointing at
  // contents that never reached the disk.
  if (io::fsync(fd.get()) != 0) return abandon(io_error("flush", temporary, errno));
  // A hook that returns false acts as an interruption: the temporary is removed and the target
  // stays untouched.
  if (options.before_rename && !options.before_rename(temporary)) {
    return abandon(FileError{FileErrorKind::io, fmt::format("Could not replace {}: interrupted", path.string())});
  }
  // Some file systems report a failed write only on close, so the result counts and the rename
  // waits for it.
  if (::close(fd.release()) != 0) {
    (void)io::unlink(temporary.c_str());
    return std::unexpected(io_error("close", temporary, errno));
  }
  // Once this succeeds the path holds the new bytes, even if flushing the folder then returns an
  // error.
  if (io::rename(temporary.c_str(), path.c_str()) != 0) {
    int err = errno;
    (void)io::unlink(temporary.c_str());
    return std::unexpected(io_error("replace", path, err));
  }
  // Flush the folder as well: after a power cut the rename may be lost and the old
  // contents come back.
  return sync_directory(folder);
}

Result<fs::path> move_aside(const fs::path& path, std::string_view tag) {
  auto now = std::chrono::floor<std::chrono::seconds>(std::chrono::system_clock::now());
  for (int attempt = 0; attempt < 16; ++attempt) {
    fs::path target = path;
    // The new name is the old one plus tag, UTC time and 8 random digits, so it stays in the same
    // folder and files set aside within one second still differ.
    target += fmt::format(".{}-{:%Y%m%dT%H%M%SZ}-{}", tag, now, random_hex(8));
    // link() fails when the target exists, so an earlier set-aside file is never replaced.
    if (io::link(path.c_str(), target.c_str()) == 0) {
      // Until this succeeds the file has both names; if it fails, both remain and the caller gets
      // an error.
      if (io::unlink(path.c_str()) != 0) return std::unexpected(io_error("move aside", path, errno));
      (void)sync_directory(path.parent_path());
      return target;
    }
    if (errno != EEXIST) {
      // Some file systems have no hard links: fall back to a rename after checking.
      if (errno == EPERM || errno == EXDEV || errno == EMLINK || errno == ENOTSUP) {
        std::error_code ec;
        // rename would replace an existing target, so a taken name leads to a new attempt.
        // symlink_status also notices a link whose target is missing.
        if (fs::exists(fs::symlink_status(target, ec))) continue;
        if (io::rename(path.c_str(), target.c_str()) == 0) return target;
      }
      return std::unexpected(io_error("move aside", path, errno));
    }
  }
  return std::unexpected(io_error("move aside", path, EEXIST));
}

Result<std::string> read_file(const fs::path& path, std::size_t max_bytes) {
  // O_NOFOLLOW refuses a link only as the last part of the path; links among its folders are
  // followed. The checks below use the open descriptor, so they apply to the very file that is
  // read.
  Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW));
  if (fd.get() < 0) {
    if (errno == ELOOP) {
      return std::unexpected(
          FileError{FileErrorKind::symlink, fmt::format("Refusing to read a symbolic link: {}", path.string())});
    }
    return std::unexpected(io_error("read", path, errno));
  }
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0) return std::unexpected(io_error("read", path, errno));
  if (!S_ISREG(info.st_mode)) {
    return std::unexpected(FileError{FileErrorKind::io, fmt::format("Could not read {}: not a file", path.string())});
  }
  // Refuses a large file before memory is reserved for it. A file of exactly max_bytes is allowed.
  if (static_cast<std::size_t>(info.st_size) > max_bytes) {
    return std::unexpected(FileError{FileErrorKind::too_large, fmt::format("File is too large: {}", path.string())});
  }
  std::string data;
  data.reserve(static_cast<std::size_t>(info.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(io_error("read", path, errno));
    }
    if (n == 0) break;
    // The file may grow while it is read: the limit holds for what is read, too.
    if (data.size() + static_cast<std::size_t>(n) > max_bytes) {
      return std::unexpected(FileError{FileErrorKind::too_large, fmt::format("File is too large: {}", path.string())});
    }
    data.append(buffer, static_cast<std::size_t>(n));
  }
  return data;
}

Result<fs::path> safe_join(const fs::path& root, std::string_view relative) {
  auto unsafe = [&] {
    return std::unexpected(FileError{FileErrorKind::unsafe_path, fmt::format("Unsafe relative path: {}", relative)});
  };
  // A leading slash would make the joined path absolute and drop the root. A zero byte would end
  // the path early in the system calls.
  if (relative.empty() || relative.front() == '/' || relative.find('\\') != std::string_view::npos ||
      relative.find('\0') != std::string_view::npos) {
    return unsafe();
  }
  fs::path result = root;
  std::size_t start = 0;
  bool walking = true;  // false once a part does not exist: nothing below it can be a link
  // The limit includes the end itself, so a trailing slash is caught: for "a/" the second round
  // starts at 2, finds an empty part and refuses. For "a/b" start becomes 4 and the loop ends.
  while (start <= relative.size()) {
    std::size_t end = relative.find('/', start);
    if (end == std::string_view::npos) end = relative.size();
    std::string_view part = relative.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return unsafe();
    result /= std::string(part);
    if (walking) {
      struct stat info {};
      // Looks at each part as it is added, so a link in the middle is found as well as one at the
      // end. The root itself is not checked.
      if (::lstat(result.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) {
          return std::unexpected(FileError{FileErrorKind::symlink,
                                           fmt::format("Refusing to follow a symbolic link: {}", result.string())});
        }
      } else {
        walking = false;
      }
    }
    start = end + 1;
  }
  return result;
}

}  // namespace quorbit::core::files
