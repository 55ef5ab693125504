// Small helpers the library service's routines share: reading a file whole, running a
// step on the blocking pool, announcing a change of the library, and cutting text.
#pragma once

#include <cerrno>
#include <expected>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <type_traits>

#include "core/tasks/tasks.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::library_service::support {

// The whole file, or the system's description of why not.
inline std::expected<std::string, std::string> read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  std::string bytes(std::istreambuf_iterator<char>(in), {});
  if (in.bad()) return std::unexpected(std::error_code(errno, std::generic_category()).message());
  return bytes;
}

// Runs work (answering std::expected<T, std::string>) on the blocking pool without the
// slot and waits; a task that fails answers its own text.
template <class Work>
auto on_worker(Work work) -> std::invoke_result_t<Work&> {
  try {
    return core::blocking_pool().submit(std::move(work)).get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// "library-changed" (null) to every window.
inline void library_changed(const window_shell::AppHandle& app) {
  window_shell::AppHandle(app).emit("library-changed", nullptr);
}

// UTF-8 text cut to at most limit bytes at a character boundary.
inline std::string cut_text(std::string text, std::size_t limit) {
  if (text.size() <= limit) return text;
  while (limit > 0 && (static_cast<unsigned char>(text[limit]) & 0xC0) == 0x80) --limit;
  text.resize(limit);
  return text;
}

}  // namespace quorbit::desktop::library_service::support
