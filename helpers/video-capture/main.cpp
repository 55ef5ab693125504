// quorbit-video-capture: records a screen, a window or an area into MP4, lists what can
// be recorded, inspects and exports recordings, and runs the microphone meter and the
// camera preview of the recording setup. The application starts it once per job:
//
//   quorbit-video-capture record MANIFEST.json        control lines in, event lines out
//   quorbit-video-capture sources APP_PID true|false  one sources object
//   quorbit-video-capture inspect INSPECT.json        {width, height, durationSeconds}
//   quorbit-video-capture export EXPORT.json          {width, height, durationSeconds}
//   quorbit-video-capture meter TEST.json             {"microphoneLevel":…} lines until stdin ends
//   quorbit-video-capture camera-preview TEST.json    {"cameraPreview":…} lines until stdin ends
//
// The job files and lines are described with the application's side of the contract
// (core/video/helper.h). Failures print {"event":"error","message":…} and exit 1.
#include <fcntl.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <mutex>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "helpers/video-capture/common.h"
#include "helpers/video-capture/jobs.h"

namespace quorbit::video_capture {

namespace {
std::mutex output_mutex;  // one line at a time on standard output
}

void emit(const json& line) {
  auto text = line.dump(-1, ' ', false, json::error_handler_t::replace) + "\n";
  std::lock_guard lock(output_mutex);
  // A failed write (the application has gone) is ignored: the recording goes on.
  (void)!std::fwrite(text.data(), 1, text.size(), stdout);
  std::fflush(stdout);
}

void emit_error(const std::string& message) { emit({{"event", "error"}, {"message", message}}); }
void emit_diagnostic(const std::string& message) { emit({{"event", "diagnostic"}, {"message", message}}); }

json read_job(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto job = json::parse(text, nullptr, false);
  if (!in.good() && !in.eof()) job = json();
  if (job.is_discarded() || !job.is_object()) throw Failure("Could not read the job file " + path.string() + ".");
  return job;
}

std::string text_member(const json& job, const char* key) {
  auto found = job.find(key);
  if (found == job.end() || !found->is_string() || found->get<std::string>().empty())
    throw Failure(std::string("The job file has no ") + key + ".");
  return found->get<std::string>();
}

std::uint32_t display_id(const std::string& name) {
  std::uint32_t hash = 2166136261u;
  for (unsigned char c : name) {
    hash ^= c;
    hash *= 16777619u;
  }
  return hash;
}

FolderLock::FolderLock(const std::filesystem::path& folder) {
  fd_ = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd_ >= 0) (void)::flock(fd_, LOCK_EX | LOCK_NB);
}

FolderLock::~FolderLock() {
  if (fd_ >= 0) ::close(fd_);
}

bool folder_locked(const std::filesystem::path& folder) {
  int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  bool locked = ::flock(fd, LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK;
  ::close(fd);
  return locked;
}

}  // namespace quorbit::video_capture

int main(int argc, char** argv) {
  using namespace quorbit::video_capture;
  // The application may go away mid-recording: the file is still finished.
  ::signal(SIGPIPE, SIG_IGN);
  av_log_set_level(AV_LOG_ERROR);  // the encoders' statistics are no errors
  std::vector<std::string> args(argv + 1, argv + argc);
  if (args.empty()) {
    std::fprintf(stderr, "usage: quorbit-video-capture record|sources|inspect|export|meter|camera-preview ...\n");
    return 64;
  }
  try {
    const auto& sub = args[0];
    if (sub == "sources" && args.size() == 3) return run_sources(args[1], args[2] == "true");
    if (args.size() != 2) throw Failure("Unexpected arguments for " + sub + ".");
    if (sub == "record") {
      // A recording, its poster and its status files go into the job's private folder
      // under the application's data: the user's alone from the moment they exist.
      ::umask(077);
      return run_record(args[1]);
    }
    if (sub == "inspect") return run_inspect(args[1]);
    if (sub == "export") return run_export(args[1]);
    if (sub == "meter") return run_meter(args[1]);
    if (sub == "camera-preview") return run_camera_preview(args[1]);
    throw Failure("Unknown video job " + sub + ".");
  } catch (const std::exception& e) {
    emit_error(e.what());
    return 1;
  }
}
