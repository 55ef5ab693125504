// The programs and folders of a platform without a display: no speech programs of its own, the model folders under the
// data home, and screenshot names from the clock.
//
// Threading: as the interface (programs.h); thread-safe.
#pragma once

#include "desktop/platform/programs.h"

namespace quorbit::platform::null {

class Programs : public platform::Programs {
 public:
  std::vector<std::string> speech_executables() override;
  Result<core::model::ModelPaths> model_paths(const desktop::window_shell::AppHandle& app) override;
  Result<> terminate_child(std::int32_t pid) override;
  std::string screenshot_file_name() override;
};

}  // namespace quorbit::platform::null
