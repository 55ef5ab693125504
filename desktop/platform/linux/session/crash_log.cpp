// The log of exceptions that escape. See crash_log.h.
#include "desktop/platform/linux/session/crash_log.h"

#include <cxxabi.h>
#include <execinfo.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <ctime>
#include <typeinfo>

#include <fmt/format.h>

#include "core/files/files.h"

namespace quorbit::platform::linux_platform::crash_log {

namespace fs = std::filesystem;

namespace {

// The path is stored once and published through an atomic pointer, so the handler on
// any thread reads it without a lock.
std::atomic<const fs::path*> log_path{nullptr};
std::atomic<std::terminate_handler> previous{nullptr};

std::string local_time_now() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  if (localtime_r(&now, &local) == nullptr) return "1970-01-01T00:00:00+00:00";
  char text[32];
  std::size_t n = std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  long offset = local.tm_gmtoff / 60;  // minutes east of UTC
  char sign = offset < 0 ? '-' : '+';
  if (offset < 0) offset = -offset;
  return fmt::format("{}{}{:02}:{:02}", std::string_view(text, n), sign, offset / 60, offset % 60);
}

std::string demangle(const char* name) {
  int status = 0;
  char* readable = abi::__cxa_demangle(name, nullptr, nullptr, &status);
  std::string out = status == 0 && readable != nullptr ? readable : name;
  std::free(readable);
  return out;
}

std::string type_name(std::exception_ptr exception) {
  if (!exception) return "unknown";
  try {
    std::rethrow_exception(exception);
  } catch (...) {
    const std::type_info* type = abi::__cxa_current_exception_type();
    return type != nullptr ? demangle(type->name()) : "unknown";
  }
}

std::string reason(std::exception_ptr exception) {
  if (!exception) return "";
  try {
    std::rethrow_exception(exception);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "";
  }
}

std::string current_stack() {
  void* frames[64];
  int count = backtrace(frames, 64);
  char** symbols = backtrace_symbols(frames, count);
  std::string out;
  for (int i = 0; i < count; ++i) {
    if (i > 0) out += '\n';
    out += symbols != nullptr ? symbols[i] : "?";
  }
  std::free(symbols);
  return out;
}

[[noreturn]] void on_terminate() noexcept {
  append_current();
  if (auto before = previous.load(); before != nullptr && before != on_terminate) before();
  std::abort();
}

}  // namespace

bool install(const fs::path& log_file) {
  auto* stored = new fs::path(log_file);  // lives as long as the process
  const fs::path* expected = nullptr;
  if (!log_path.compare_exchange_strong(expected, stored)) {
    delete stored;
    return false;
  }
  previous.store(std::set_terminate(on_terminate));
  return true;
}

std::optional<fs::path> path() {
  const fs::path* stored = log_path.load();
  if (stored == nullptr) return std::nullopt;
  return *stored;
}

std::string record(std::exception_ptr exception, const std::string& stack) {
  if (!exception) exception = std::current_exception();
  std::string out = local_time_now() + " " + type_name(exception) + ": " + reason(exception) + "\n";
  out += stack;
  out += "\n\n";
  return out;
}

void append_current() noexcept {
  try {
    const fs::path* file = log_path.load();
    if (file == nullptr) return;
    auto exception = std::current_exception();
    if (!exception) return;
    std::string text = record(exception, current_stack());
    (void)core::files::create_private_folders(file->parent_path());
    int fd = ::open(file->c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) return;
    const char* data = text.data();
    std::size_t left = text.size();
    while (left > 0) {
      ssize_t n = ::write(fd, data, left);
      if (n < 0) break;
      data += n;
      left -= static_cast<std::size_t>(n);
    }
    ::close(fd);
  } catch (...) {
    // The process is ending; a log that cannot be written is not worth a second fault.
  }
}

}  // namespace quorbit::platform::linux_platform::crash_log
