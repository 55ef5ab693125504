// A small filesystem of a test's own that can be filled to its last byte: a tmpfs mounted
// on a fresh folder for as long as the object lives. Mounting needs the right to mount
// (root, or CAP_SYS_ADMIN); without it mounted() is false and why_not() says why, for
// the test to skip with.
#pragma once

#include <fcntl.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace quorbit::test_support {

class FullDisk {
 public:
  explicit FullDisk(std::size_t bytes = std::size_t(16) << 20) {
    std::string pattern = (std::filesystem::temp_directory_path() / "quorbit-full-disk-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) {
      why_not_ = std::string("no folder to mount on: ") + std::strerror(errno);
      return;
    }
    path_ = pattern;
    const std::string options = "size=" + std::to_string(bytes) + ",mode=0755";
    if (::mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV, options.c_str()) != 0) {
      why_not_ = std::string("this test mounts a small tmpfs and may not here: ") + std::strerror(errno);
      std::error_code ec;
      std::filesystem::remove(path_, ec);
      return;
    }
    mounted_ = true;
  }
  ~FullDisk() {
    if (mounted_) ::umount2(path_.c_str(), MNT_DETACH);
    std::error_code ec;
    if (!path_.empty()) std::filesystem::remove(path_, ec);
  }
  FullDisk(const FullDisk&) = delete;
  FullDisk& operator=(const FullDisk&) = delete;

  bool mounted() const { return mounted_; }
  const std::string& why_not() const { return why_not_; }
  const std::filesystem::path& path() const { return path_; }

  // Writes filler files until not one more byte fits; true when the filesystem is full.
  bool fill() {
    std::vector<char> block(64 * 1024, 'x');
    for (std::size_t size = block.size(); size > 0; size /= 2) {
      const auto filler = path_ / (".filler-" + std::to_string(fillers_++));
      const int fd = ::open(filler.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
      if (fd < 0) return errno == ENOSPC;
      ssize_t written = 0;
      while ((written = ::write(fd, block.data(), size)) > 0) {
      }
      const int failed = written == 0 ? ENOSPC : errno;
      ::close(fd);
      if (failed != ENOSPC) return false;
    }
    return available() == 0;
  }
  // Removes the filler, so that the filesystem has room again.
  void make_room() {
    for (int i = 0; i < fillers_; ++i) {
      std::error_code ec;
      std::filesystem::remove(path_ / (".filler-" + std::to_string(i)), ec);
    }
    fillers_ = 0;
  }
  std::uintmax_t available() const {
    std::error_code ec;
    auto space = std::filesystem::space(path_, ec);
    return ec ? 0 : space.available;
  }

 private:
  std::filesystem::path path_;
  bool mounted_ = false;
  std::string why_not_;
  int fillers_ = 0;
};

}  // namespace quorbit::test_support
