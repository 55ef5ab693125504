// The I/O seam's intercepted paths; the plain paths are inline in io.h.
#include "core/files/io.h"

#include <cerrno>

namespace quorbit::core::files::io {
namespace {

// Asks the interceptor; false (with errno set) when the call is refused, true with
// *skip set when it is to succeed without running.
bool admitted(Call call, int fd, const char* path, const char* second, bool& skip) {
  // The interceptor is dereferenced without a check, so this may be reached only from the branches
  // in io.h that have just found it set.
  const int answer = interceptor->before(call, fd, path, second);
  skip = answer == kSkip;
  // EIO, for example, is stored in errno and makes the caller return -1, just as a real failure
  // would. kProceed (0) and kSkip (-1) both count as admitted.
  if (answer > 0) {
    errno = answer;
    return false;
  }
  return true;
}

}  // namespace

const char* call_name(Call call) {
  switch (call) {
    case Call::open:
      return "open";
    case Call::write:
      return "write";
    case Call::fsync:
      return "fsync";
    case Call::sync_folder:
      return "sync_folder";
    case Call::rename:
      return "rename";
    case Call::link:
      return "link";
    case Call::unlink:
      return "unlink";
    case Call::mkdir:
      return "mkdir";
    case Call::rmdir:
      return "rmdir";
  }
  return "?";
}

namespace detail {

int open(const char* path, int flags, mode_t mode) {
  bool skip = false;
  if (!admitted(Call::open, flags, path, nullptr, skip)) return -1;
  const int fd = ::open(path, flags, mode);
  const int err = errno;
  // The observer may run calls that change errno, so the value is saved before it and put back
  // after it.
  if (Interceptor* seen = interceptor) seen->after(Call::open, fd, fd, path, nullptr);
  errno = err;
  return fd;
}

ssize_t write(int fd, const void* data, std::size_t size) {
  bool skip = false;
  if (!admitted(Call::write, fd, nullptr, nullptr, skip)) return -1;
  // Reporting the full size lets a caller that counts written bytes finish as if the data had
  // reached the file.
  if (skip) return static_cast<ssize_t>(size);
  const ssize_t n = ::write(fd, data, size);
  const int err = errno;
  if (Interceptor* seen = interceptor) seen->after(Call::write, n, fd, nullptr, nullptr);
  errno = err;
  return n;
}

// Serves files and folders alike: call only tells the interceptor which kind of flush this is.
int fsync(int fd, Call call) {
  bool skip = false;
  if (!admitted(call, fd, nullptr, nullptr, skip)) return -1;
  const int rc = skip ? 0 : ::fsync(fd);
  const int err = errno;
  if (Interceptor* seen = interceptor) seen->after(call, rc, fd, nullptr, nullptr);
  errno = err;
  return rc;
}

int two_paths(Call call, const char* from, const char* to, unsigned flags) {
  bool skip = false;
  if (!admitted(call, -1, from, to, skip)) return -1;
  int rc = 0;
  if (!skip) {
    // With flags 0 renameat2 replaces an existing target as rename does. AT_FDCWD resolves
    // relative paths from the current folder.
    rc = call == Call::link ? ::link(from, to) : ::renameat2(AT_FDCWD, from, AT_FDCWD, to, flags);
  }
  const int err = errno;
  if (Interceptor* seen = interceptor) seen->after(call, rc, -1, from, to);
  errno = err;
  return rc;
}

int one_path(Call call, const char* path, mode_t mode) {
  bool skip = false;
  if (!admitted(call, -1, path, nullptr, skip)) return -1;
  int rc = 0;
  if (!skip) {
    // mode matters to mkdir alone. A kind other than mkdir or rmdir ends in unlink.
    rc = call == Call::mkdir ? ::mkdir(path, mode) : call == Call::rmdir ? ::rmdir(path) : ::unlink(path);
  }
  const int err = errno;
  if (Interceptor* seen = interceptor) seen->after(call, rc, -1, path, nullptr);
  errno = err;
  return rc;
}

}  // namespace detail
}  // namespace quorbit::core::files::io
