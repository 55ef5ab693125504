// The helper's subcommands. Each returns the exit status; a Failure thrown from one is
// printed as an error line by main.
#pragma once

#include <string>

namespace quorbit::video_capture {

int run_record(const std::string& manifest);
int run_sources(const std::string& app_pid, bool hide_own_windows);
int run_inspect(const std::string& job);
int run_export(const std::string& job);
int run_meter(const std::string& job);
int run_camera_preview(const std::string& job);

}  // namespace quorbit::video_capture
