// The I/O seam: every call through which our stores change files on disk (open, write,
// fsync of a file, fsync of a folder, rename, link, unlink, mkdir, rmdir) goes through
// these functions, so that a test can fail or interrupt any one of them.
//
// Without an interceptor each function is the system call itself behind one load of a
// global pointer and a branch that is predicted not taken: next to a system call that
// costs a microsecond or more (an fsync costs milliseconds) it cannot be measured
// (bench/io_seam.cpp shows it). The interceptor is installed by tests only
// (tests/sweep/faults.h): it sees every call before it runs, may refuse it with an errno
// value or end the process there, and hears the result afterwards.
//
// Threading: the interceptor pointer is set before the code under test runs and cleared
// after it; the functions themselves are as thread-safe as the system calls.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdio>

#include <cstddef>
#include <cstdint>

namespace quorbit::core::files::io {

enum class Call : std::uint8_t {
  open,         // a file opened for writing (O_CREAT or O_TRUNC or a write mode)
  write,        // bytes written to a descriptor
  fsync,        // a file's data flushed to the storage device
  sync_folder,  // a folder flushed, so the names created or removed in it are durable
  rename,
  link,
  unlink,
  mkdir,
  rmdir,
};
inline constexpr int kCallKinds = 9;

const char* call_name(Call call);

// What the interceptor answers before a call.
inline constexpr int kProceed = 0;  // run the call
inline constexpr int kSkip = -1;    // report success without running it (a flush a test makes free)
// Any positive value: fail the call with that errno value.

class Interceptor {
 public:
  virtual ~Interceptor() = default;
  // fd is the descriptor for write, fsync and sync_folder, the open flags for open, -1
  // otherwise; path and second are the paths of the call (second: the new name of
  // rename and link), or nullptr.
  virtual int before(Call call, int fd, const char* path, const char* second) = 0;
  // After a call that ran: its result (the descriptor for open, -1 on failure).
  virtual void after(Call call, long result, int fd, const char* path, const char* second) = 0;
};

// Set only by tests, while nothing else runs file work.
inline Interceptor* interceptor = nullptr;

namespace detail {
int open(const char* path, int flags, mode_t mode);
ssize_t write(int fd, const void* data, std::size_t size);
int fsync(int fd, Call call);
int two_paths(Call call, const char* from, const char* to, unsigned flags);
int one_path(Call call, const char* path, mode_t mode);
}  // namespace detail

// Opens a file for writing (reads need no seam: a failed read is already handled as
// an ordinary error and changes nothing).
inline int open(const char* path, int flags, mode_t mode = 0) {
  if (interceptor) [[unlikely]]
    return detail::open(path, flags, mode);
  return ::open(path, flags, mode);
}
inline ssize_t write(int fd, const void* data, std::size_t size) {
  if (interceptor) [[unlikely]]
    return detail::write(fd, data, size);
  return ::write(fd, data, size);
}
inline int fsync(int fd) {
  if (interceptor) [[unlikely]]
    return detail::fsync(fd, Call::fsync);
  return ::fsync(fd);
}
// fsync of a descriptor opened on a folder.
inline int sync_folder(int fd) {
  if (interceptor) [[unlikely]]
    return detail::fsync(fd, Call::sync_folder);
  return ::fsync(fd);
}
inline int rename(const char* from, const char* to) {
  if (interceptor) [[unlikely]]
    return detail::two_paths(Call::rename, from, to, 0);
  return ::rename(from, to);
}
// A rename that fails with EEXIST instead of replacing an existing target.
inline int rename_noreplace(const char* from, const char* to) {
  if (interceptor) [[unlikely]]
    return detail::two_paths(Call::rename, from, to, RENAME_NOREPLACE);
  return ::renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE);
}
inline int link(const char* from, const char* to) {
  if (interceptor) [[unlikely]]
    return detail::two_paths(Call::link, from, to, 0);
  return ::link(from, to);
}
inline int unlink(const char* path) {
  if (interceptor) [[unlikely]]
    return detail::one_path(Call::unlink, path, 0);
  return ::unlink(path);
}
inline int mkdir(const char* path, mode_t mode) {
  if (interceptor) [[unlikely]]
    return detail::one_path(Call::mkdir, path, mode);
  return ::mkdir(path, mode);
}
inline int rmdir(const char* path) {
  if (interceptor) [[unlikely]]
    return detail::one_path(Call::rmdir, path, 0);
  return ::rmdir(path);
}

}  // namespace quorbit::core::files::io
