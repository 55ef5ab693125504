// The fault controller and its power cut model; what they do is described in faults.h.
#include "tests/sweep/faults.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

namespace quorbit::testing {
namespace {

namespace io = core::files::io;
namespace fs = std::filesystem;

using FileId = std::pair<dev_t, ino_t>;

// Device and inode name a file whatever path or descriptor leads to it, so a folder flushed
// through a descriptor can be matched with one recorded by path. lstat looks at a symbolic link
// itself, not at its target.
std::optional<FileId> id_of(const std::string& path) {
  struct stat info {};
  if (::lstat(path.c_str(), &info) != 0) return std::nullopt;
  return FileId{info.st_dev, info.st_ino};
}

std::optional<FileId> folder_of(const std::string& path) {
  fs::path parent = fs::path(path).parent_path();
  // A bare name such as "a.db" has an empty parent path; "." stands for it, as lstat fails on an
  // empty path.
  return id_of(parent.empty() ? std::string(".") : parent.string());
}

bool is_folder(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

std::string content_of(int fd) {
  std::string out;
  char buffer[65536];
  for (off_t at = 0;;) {
    ssize_t n = ::pread(fd, buffer, sizeof buffer, at);
    if (n <= 0) break;
    out.append(buffer, static_cast<std::size_t>(n));
    at += n;
  }
  return out;
}

// What a power cut would take back: names changed in folders not flushed since, and
// data written to files not flushed since.
class PowerModel {
 public:
  // One changed name and what cut() needs to undo it. prepare() fills the members by position, so
  // their order matters.
  struct Entry {
    enum Kind { create, rename, link, unlink, mkdir, rmdir } kind;
    std::string path;            // the name created, replaced or removed (rename: the new name)
    std::string from;            // rename: the old name
    std::string backup;          // a hard link to the file the call replaced or removed
    bool folder_target = false;  // rename of a folder
    // The folder whose flush settles this entry; a rename is filed under the folder of its new
    // name.
    std::optional<FileId> folder;
  };

  void reset(std::string scratch) {
    for (auto& [id, dirty] : dirty_) ::close(dirty.fd);
    dirty_.clear();
    for (const auto& e : pending_) {
      if (!e.backup.empty()) ::unlink(e.backup.c_str());
    }
    pending_.clear();
    scratch_ = std::move(scratch);
  }

  // Before a call runs: keep what it will replace or remove.
  void prepare(io::Call call, int fd, const char* path, const char* second) {
    // Only a proposal until settle() sees the call succeed: if the process ends at this call,
    // pending_ holds nothing to undo for it.
    prepared_ = Entry{};
    prepared_kind_ = call;
    switch (call) {
      case io::Call::open: {
        const int flags = fd;
        // For an open, the fd argument carries the flags. Existence must be asked before the call,
        // since afterwards a created file and an opened one look alike.
        prepared_creates_ = (flags & O_CREAT) && !id_of(path);
        // O_TRUNC destroys data without a write call, so the content has to be saved here.
        if ((flags & O_TRUNC) && !prepared_creates_) {
          int existing = ::open(path, O_RDONLY | O_CLOEXEC);
          if (existing >= 0) {
            remember_data(existing);
            ::close(existing);
          }
        }
        prepared_.kind = Entry::create;
        prepared_.path = path;
        prepared_.folder = folder_of(path);
        break;
      }
      case io::Call::write:
        remember_data(fd);
        break;
      case io::Call::rename:
        prepared_ = Entry{Entry::rename, second, path, {}, is_folder(path), folder_of(second)};
        if (!prepared_.folder_target && id_of(second)) prepared_.backup = keep(second);
        break;
      case io::Call::link:
        prepared_ = Entry{Entry::link, second, {}, {}, false, folder_of(second)};
        break;
      case io::Call::unlink:
        prepared_ = Entry{Entry::unlink, path, {}, keep(path), false, folder_of(path)};
        break;
      case io::Call::mkdir:
        prepared_ = Entry{Entry::mkdir, path, {}, {}, false, folder_of(path)};
        break;
      case io::Call::rmdir:
        prepared_ = Entry{Entry::rmdir, path, {}, {}, false, folder_of(path)};
        break;
      case io::Call::fsync:
      case io::Call::sync_folder:
        break;
    }
  }

  // After a call ran with this result.
  void settle(io::Call call, long result, int fd) {
    // An open answers with a descriptor, where 0 is valid; the other calls that change names
    // answer 0 on success.
    const bool ok = call == io::Call::open ? result >= 0 : result == 0;
    if (call == io::Call::write || call == io::Call::fsync || call == io::Call::sync_folder) {
      if (result < 0) return;
      struct stat info {};
      if (call == io::Call::write || ::fstat(fd, &info) != 0) return;
      FileId id{info.st_dev, info.st_ino};
      if (call == io::Call::fsync) {
        forget_data(id);
      } else {
        // Settles the names of this folder and no others: create a/x, create b/y, flush a, and
        // only b/y stays pending. The backups of settled entries are deleted, since nothing will
        // be put back from them.
        std::erase_if(pending_, [&](const Entry& e) {
          if (e.folder != id) return false;
          if (!e.backup.empty()) ::unlink(e.backup.c_str());
          return true;
        });
      }
      return;
    }
    // A failed call, or an open of a file that was there already, changed no name, so nothing is
    // recorded.
    if (!ok || (call == io::Call::open && !prepared_creates_)) {
      if (!prepared_.backup.empty()) ::unlink(prepared_.backup.c_str());
      return;
    }
    pending_.push_back(prepared_);
  }

  // Takes back everything not yet durable, newest first.
  void cut() {
    // Data goes back through the held descriptors, so it reaches files renamed or unlinked since.
    // A file flushed at 10 bytes and grown to 25 is cut to 10, then those 10 are rewritten.
    for (auto& [id, dirty] : dirty_) {
      if (::ftruncate(dirty.fd, static_cast<off_t>(dirty.content.size())) != 0 ||
          ::pwrite(dirty.fd, dirty.content.data(), dirty.content.size(), 0) < 0) {
        std::fprintf(stderr, "power cut: could not restore a file's data\n");
      }
    }
    std::error_code ec;
    // Later changes build on earlier ones: after "create t, rename t to s", undoing the rename
    // brings t back, and undoing the create then removes it.
    for (auto it = pending_.rbegin(); it != pending_.rend(); ++it) {
      const Entry& e = *it;
      switch (e.kind) {
        case Entry::create:
        case Entry::link:
          ::unlink(e.path.c_str());
          break;
        case Entry::rename:
          // A folder cannot be hard linked, so it is renamed back. For a file, the old name is
          // linked first, then the new name goes back to the kept file or is removed.
          if (e.folder_target) {
            ::rename(e.path.c_str(), e.from.c_str());
          } else {
            ::link(e.path.c_str(), e.from.c_str());
            if (!e.backup.empty()) {
              ::rename(e.backup.c_str(), e.path.c_str());
            } else {
              ::unlink(e.path.c_str());
            }
          }
          break;
        case Entry::unlink:
          if (!e.backup.empty()) ::rename(e.backup.c_str(), e.path.c_str());
          break;
        case Entry::mkdir:
          // Names inside the new folder may have been flushed and so have left pending_; they
          // still go with the folder, whose own name was not durable.
          fs::remove_all(e.path, ec);
          break;
        // rmdir removes only empty folders, so an empty one is enough; older unlink entries then
        // put their files back into it.
        case Entry::rmdir:
          ::mkdir(e.path.c_str(), 0777);
          break;
      }
    }
  }

 private:
  struct Dirty {
    int fd = -1;          // a descriptor of our own on the file
    std::string content;  // the file as of its last flush
  };

  void remember_data(int fd) {
    struct stat info {};
    if (fd < 0 || ::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) return;
    FileId id{info.st_dev, info.st_ino};
    // Only the first change since a flush is copied; a later copy would hold data that was itself
    // never flushed.
    if (dirty_.contains(id)) return;
    // A descriptor of its own that can write: the store's may be read-only or closed later.
    std::string self = fmt::format("/proc/self/fd/{}", fd);
    int own = ::open(self.c_str(), O_RDWR | O_CLOEXEC);
    if (own < 0) return;
    // While this descriptor is open, the inode number cannot pass to a new file, so the key stays
    // unique.
    dirty_[id] = Dirty{own, content_of(own)};
  }

  void forget_data(FileId id) {
    auto it = dirty_.find(id);
    if (it == dirty_.end()) return;
    ::close(it->second.fd);
    dirty_.erase(it);
  }

  std::string keep(const std::string& path) {
    if (scratch_.empty() || is_folder(path) || !id_of(path)) return {};
    // Forked children start from the same counter value; the process id keeps their names apart.
    std::string backup = fmt::format("{}/kept-{}-{}", scratch_, ::getpid(), ++kept_);
    if (::link(path.c_str(), backup.c_str()) != 0) return {};
    return backup;
  }

  std::map<FileId, Dirty> dirty_;
  std::vector<Entry> pending_;
  Entry prepared_{};
  io::Call prepared_kind_ = io::Call::open;
  bool prepared_creates_ = false;
  std::string scratch_;
  std::uint64_t kept_ = 0;
};

PowerModel& power_model() {
  static PowerModel model;
  return model;
}

}  // namespace

class SeamInterceptor final : public io::Interceptor {
 public:
  int before(io::Call call, int fd, const char* path, const char* second) override {
    auto& c = FaultController::instance();
    std::string what = io::call_name(call);
    if (path) what += fmt::format(" {}", fs::path(path).filename().string());
    if (second) what += fmt::format(" → {}", fs::path(second).filename().string());
    // Comes before point(), which may end the process and must find the model up to date.
    if (c.fault_ == Fault::power_cut) power_model().prepare(call, fd, path, second);
    if (int answer = c.point(io::call_name(call), what); answer != 0) return answer;
    // Flushes are modelled, not run.
    return call == io::Call::fsync || call == io::Call::sync_folder ? io::kSkip : io::kProceed;
  }
  void after(io::Call call, long result, int fd, const char*, const char*) override {
    if (FaultController::instance().fault_ == Fault::power_cut) power_model().settle(call, result, fd);
  }
};

namespace {
SeamInterceptor& seam() {
  static SeamInterceptor interceptor;
  return interceptor;
}
}  // namespace

FaultController& FaultController::instance() {
  static FaultController controller;
  return controller;
}

void FaultController::start(Fault fault, std::uint64_t at, int error, std::string kind) {
  install_fault_vfs();
  fault_ = fault;
  at_ = at;
  error_ = error;
  kind_ = std::move(kind);
  calls_ = 0;
  kind_calls_ = 0;
  fired_ = false;
  fired_call_.clear();
  kinds_.clear();
  // The scratch folder is passed as a copy, so one set_scratch() serves many runs.
  power_model().reset(scratch_);
  active_ = true;
  io::interceptor = &seam();
}

void FaultController::stop() {
  // The counters and fault_ are left as they are: the results are read after this, and
  // end_process() still asks fault_ whether to cut.
  io::interceptor = nullptr;
  active_ = false;
}

void FaultController::end_process() {
  // cut() makes plain system calls, which pass by the seam and are not counted. _exit does not
  // write out stdio's buffers, hence the flush after it.
  if (fault_ == Fault::power_cut) power_model().cut();
  std::fflush(nullptr);
  ::_exit(kCrashedStatus);
}

int FaultController::point(const char* kind, const std::string& what) {
  ++calls_;
  kinds_.emplace_back(kind);
  const bool counted = kind_.empty() || kind_ == kind;
  if (counted) ++kind_calls_;
  // kind_calls_ is at least 1 when compared, so at_ == 0 never fires, and the equality lets one
  // call fire but not those after it. With kind "fsync" and at 2, the calls open, fsync, write,
  // fsync fire at the fourth: calls_ is 4, kind_calls_ is 2.
  if (fault_ == Fault::none || !counted || kind_calls_ != at_) return 0;
  fired_ = true;
  fired_call_ = what;
  if (fault_ == Fault::fail) return error_;
  end_process();
}

int FaultController::on_db_call(DbCall call, const char* path) {
  // The VFS stays registered between runs, so database calls outside start() and stop() must pass
  // uncounted.
  if (!active_) return 0;
  // Indexed by DbCall: the names must stand in the order of its enumerators.
  static constexpr const char* kNames[] = {"db_write", "db_sync", "db_truncate", "db_delete"};
  const char* kind = kNames[static_cast<int>(call)];
  return point(kind, fmt::format("{} {}", kind, path ? fs::path(path).filename().string() : std::string("?")));
}

}  // namespace quorbit::testing
