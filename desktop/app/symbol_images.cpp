// The command symbol_images. See symbol_images.h.
#include "desktop/app/symbol_images.h"

#include "core/tasks/tasks.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"

namespace quorbit::desktop::app {

core::json::Value symbol_images(const window_shell::AppHandle& app, const std::vector<std::string>& names,
                                const std::string& weight) {
  auto platform = app.state<platform::Shell>().session;
  core::json::Value answer = core::json::Value::object();
  try {
    auto images = core::blocking_pool()
                      .submit([platform, names, weight] { return platform->symbol_images(names, weight); })
                      .get();
    for (auto& [name, url] : images) answer[name] = std::move(url);
  } catch (...) {
    // A job that did not finish answers no images.
  }
  return answer;
}

}  // namespace quorbit::desktop::app
