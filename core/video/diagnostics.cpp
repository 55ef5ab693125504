// The video diagnostics log; format and rotation are described in diagnostics.h.
#include "core/video/diagnostics.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <system_error>

#include "core/files/files.h"
#include "core/video/options.h"

namespace quorbit::core::video {

namespace fs = std::filesystem;

namespace {

std::mutex& diagnostics_mutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

std::expected<void, std::string> write_diagnostics(const fs::path& log_dir, std::string_view event,
                                                   const json::Value& details, SystemTime now) {
  const fs::path path = log_dir / diagnostics_file_name;
  const auto since_epoch = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  json::Value line = json::Value::object();
  line["details"] = sorted_keys(details);
  line["event"] = std::string(event);
  line["timestampMs"] = static_cast<std::uint64_t>(since_epoch < 0 ? 0 : since_epoch);
  const std::string text = json::to_compact(line) + "\n";

  std::lock_guard lock(diagnostics_mutex());
  if (path.parent_path().empty()) return std::unexpected(std::string("Invalid log path"));
  if (auto made = core::files::create_private_folders(path.parent_path()); !made)
    return std::unexpected(made.error().message);
  std::error_code ec;
  const auto size = fs::file_size(path, ec);
  if (!ec && size >= diagnostics_rotate_bytes) {
    fs::rename(path, log_dir / previous_diagnostics_file_name, ec);
    if (ec) return std::unexpected(ec.message());
  }
  const int fd = ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return std::unexpected(std::string(std::strerror(errno)));
  if (!files::write_all(fd, text)) {
    const int error = errno;
    ::close(fd);
    return std::unexpected(std::string(std::strerror(error)));
  }
  if (::close(fd) != 0) return std::unexpected(std::string(std::strerror(errno)));
  return {};
}

void diagnostics_event(const std::optional<fs::path>& log_dir, std::string_view event, const json::Value& details,
                       const Clock& clock) {
  if (!log_dir) return;
  if (auto r = write_diagnostics(*log_dir, event, details, clock.now()); !r) {
    std::fprintf(stderr, "Could not write video diagnostics: %s\n", r.error().c_str());
  }
}

}  // namespace quorbit::core::video
