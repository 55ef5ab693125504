// The export commands (see commands.h).
#include "desktop/export/commands.h"

#include <exception>

#include "core/tasks/tasks.h"
#include "desktop/export/share_menu.h"
#include "desktop/feedback/feedback.h"
#include "desktop/files/export_files.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::export_files {
namespace {

// Runs a step on the blocking pool and waits; a step that failed abnormally answers the
// failure's text.
template <class T, class Step>
std::expected<T, std::string> blocking(Step step) {
  auto future = core::blocking_pool().submit(std::move(step));
  try {
    // get() waits for the step to end, which is what lets the callers' lambdas capture their
    // arguments by reference. It also rethrows what the step threw.
    return future.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

// Reduces the decoder's error to its message, the form in which these commands report failures.
std::expected<std::string, std::string> decoded(const std::string& data_url) {
  auto png = decode_png(data_url);
  if (!png) return std::unexpected(png.error().message);
  return std::move(*png);
}

}  // namespace

std::expected<void, std::string> copy_image(const window_shell::AppHandle& app, const std::string& data_url) {
  // The result type is spelled out because it cannot be deduced from the step.
  auto png = blocking<std::string>([&] { return decoded(data_url); });
  if (!png) return std::unexpected(png.error());
  auto& pasteboard = *app.state<platform::Shell>().pasteboard;
  if (auto written = platform::own_writes::write_image(pasteboard, *window_shell::app_clock(app), *png); !written)
    return std::unexpected(written.error().display());
  // Reached after a successful write only, so the sound confirms that the picture is on the
  // clipboard.
  feedback::play(app, platform::feedback::Sound::Copy);
  return {};
}

std::expected<void, std::string> share_image(const window_shell::AppHandle& app, const std::string& window,
                                             const std::string& data_url) {
  // Measures the encoded URL, not the picture: 134,217,728 characters pass, one more is refused.
  if (data_url.size() > kMaxShareDataUrl) return std::unexpected(std::string("The image is too large to share."));
  auto png = blocking<std::string>([&] { return decoded(data_url); });
  if (!png) return std::unexpected(png.error());
  auto shown = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
    auto opened = show_share_picker(app, window, ShareImage{std::move(*png)}, std::nullopt);
    // The picker reports plain text, while on_main's step returns a platform::Result, so the text
    // is wrapped here and unwrapped by display() below.
    if (!opened) return std::unexpected(platform::PlatformError::native(opened.error()));
    return {};
  });
  if (!shown) return std::unexpected(shown.error().display());
  return {};
}

std::expected<core::json::Value, std::string> save_folder(const window_shell::AppHandle& app) {
  // Finding the folder may create it, so this runs on the pool too.
  auto folder = blocking<fs::path>([&] { return export_files::save_directory(app); });
  if (!folder) return std::unexpected(folder.error());
  core::json::Value out = core::json::Value::object();
  out["name"] = folder_name(*folder);
  out["path"] = core::json::Value(folder->string());
  return out;
}

}  // namespace quorbit::desktop::export_files
