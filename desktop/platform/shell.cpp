// The Shell's kinds, all taken from its one platform object. See shell.h.
#include "desktop/platform/shell.h"

#include <utility>

#include "desktop/platform/platform.h"

namespace quorbit::platform {

Shell::Shell() = default;

Shell::Shell(std::shared_ptr<Platform> object)
    : platform(std::move(object)),
      tray(platform),
      session(platform),
      programs(platform),
      windows(platform),
      applications(platform),
      pasteboard(platform),
      shortcuts(platform),
      audio(platform),
      screen_reading(platform),
      image_analysis(platform),
      screenshots(platform),
      scrolling(platform),
      region_picker(platform),
      preview_cards(platform),
      voice_overlay(platform),
      color_picker_panel(platform),
      palette_panel(platform),
      recording_guidance(platform),
      scroll_shade(platform),
      opener(platform) {
  if (platform) capabilities = platform->capabilities();
}

}  // namespace quorbit::platform
