// The Linux platform's wiring. See linux_platform.h.
#include "desktop/platform/linux/linux_backend.h"

#include "desktop/platform/linux/screen_reading/atspi/reader.h"

namespace quorbit::platform {

LinuxBackend::LinuxBackend() = default;

LinuxBackend::~LinuxBackend() {
  // Work still waiting for a loop that never came is answered as refused.
  {
    std::lock_guard lock(app_->mutex);
    app_->ended = true;
  }
  app_->given.notify_all();
}

Capabilities LinuxBackend::capabilities() {
  Capabilities offered;
  offered.display = true;
  // The cards are drawn by the preview's view, when the composite holds one.
  auto* cards = dynamic_cast<PreviewCards*>(this);
  offered.native_cards = cards && cards->draws_cards();
  // The palette's window is a view of the same platform object (desktop/app/linux_platform.h).
  auto* palette = dynamic_cast<PalettePanel*>(this);
  offered.clipboard_palette = palette && palette->supports_clipboard_palette();
  // The colour picker's panel is a view of the composite platform, when it has one.
  auto* picker = dynamic_cast<ColorPickerPanel*>(this);
  offered.kept_color_picker = picker && picker->reuses_color_picker();
  offered.accessibility_enabled = [] { return atspi::accessibility_enabled(); };
  return offered;
}

}  // namespace quorbit::platform
