// The programs and folders the application runs with: its helper programs, default
// folders, model files, and the end of a child it started.
//
// Threading: every operation answers on the calling thread from the file system or the
// environment, without window work; terminate_child signals the child and does not wait
// for it (its owner still collects the status).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Programs {
 public:
  virtual ~Programs() = default;

  /*   2 */ virtual Result<ProcessCommand> video_helper_command(const desktop::window_shell::AppHandle& app);
  /*  25 */ virtual Result<std::string> default_screenshot_directory(const desktop::window_shell::AppHandle& app);
  /*  26 */ virtual std::optional<std::string> default_recording_directory(const desktop::window_shell::AppHandle& app);
  /*  27 */ virtual Result<std::string> data_directory(const desktop::window_shell::AppHandle& app);
  /* 136 */ virtual std::vector<std::string> speech_executables() = 0;
  /* 137 */ virtual Result<core::model::ModelPaths> model_paths(const desktop::window_shell::AppHandle& app) = 0;
  /* 138 */ virtual Result<> terminate_child(std::int32_t pid) = 0;
  /* 147 */ virtual std::string screenshot_file_name() = 0;
};

}  // namespace quorbit::platform
