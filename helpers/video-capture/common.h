// Shared pieces of the video-capture helper: its output lines, job files and errors.
//
// Every line the helper prints on standard output is one compact JSON object; writes
// are serialised so lines from several threads never mix. SIGPIPE is ignored (main):
// when the application has gone, printing fails quietly and the recording still ends
// with a complete file.
#pragma once

#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace quorbit::video_capture {

using nlohmann::json;

// A failure with the sentence the application shows.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Prints one JSON line on standard output.
void emit(const json& line);
// {"event":"error","message":…}
void emit_error(const std::string& message);
// {"event":"diagnostic","message":…}
void emit_diagnostic(const std::string& message);

// Reads a JSON object file; Failure "Could not read the job file {path}." otherwise.
json read_job(const std::filesystem::path& path);
std::string text_member(const json& job, const char* key);

// The display id the application uses for a RandR monitor name (32-bit FNV-1a).
std::uint32_t display_id(const std::string& name);

// Exclusive lock on a recording's folder, held while it is recorded: another process's
// inspection then knows the file is still being written.
class FolderLock {
 public:
  explicit FolderLock(const std::filesystem::path& folder);
  ~FolderLock();
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;

 private:
  int fd_ = -1;
};
// True while another process holds the folder's lock.
bool folder_locked(const std::filesystem::path& folder);

inline constexpr const char* still_saving = "This recording is still being saved by another process.";

}  // namespace quorbit::video_capture
