// Feedback sounds, the haptic tap and symbol images on Linux.
#include <algorithm>

#include "core/ids/ids.h"
#include "desktop/platform/linux/audio/sound_player.h"
#include "desktop/platform/linux/session/session_backend.h"
#include "desktop/platform/linux/tray/symbols.h"
#include "desktop/window_shell/paths.h"

namespace quorbit::platform {

void linux_platform::SessionBackend::play_sound(const desktop::window_shell::AppHandle&, feedback::Sound sound) {
  auto resources = desktop::window_shell::paths::resource_dir();
  if (!resources) return;
  std::call_once(sounds_once_, [this] { sounds_ = std::make_shared<linux_platform::SoundPlayer>(); });
  sounds_->play(sound, *resources / "sounds" / linux_platform::sound_file_name(sound));
}

// No haptic hardware to tap on a Linux desktop.
void linux_platform::SessionBackend::haptic_tap(const desktop::window_shell::AppHandle&) {}

std::map<std::string, std::string> linux_platform::SessionBackend::symbol_images(const std::vector<std::string>& names,
                                                                                 std::string_view weight) {
  std::map<std::string, std::string> result;
  std::vector<std::string> missing;
  {
    std::lock_guard lock(symbols_mutex_);
    for (const auto& name : names) {
      auto it = symbols_.find({name, std::string(weight)});
      if (it == symbols_.end())
        missing.push_back(name);
      else if (it->second)
        result[name] = *it->second;
    }
  }
  if (missing.empty()) return result;
  // Drawn without the lock; the theme has one stroke, so the weight changes nothing here.
  std::vector<std::pair<std::string, std::optional<std::string>>> drawn;
  std::sort(missing.begin(), missing.end());
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  for (const auto& name : missing) {
    auto rendering = linux_symbols::render(name);
    if (rendering.outcome == linux_symbols::Drawn::image)
      drawn.emplace_back(name, "data:image/png;base64," + core::base64_encode(rendering.png));
    else if (rendering.outcome == linux_symbols::Drawn::no_icon)
      drawn.emplace_back(name, std::nullopt);
    // A failed drawing is not remembered: the next request tries again.
  }
  std::lock_guard lock(symbols_mutex_);
  for (auto& [name, url] : drawn) {
    if (url) result[name] = *url;
    symbols_[{name, std::string(weight)}] = std::move(url);
  }
  return result;
}

}  // namespace quorbit::platform
