// The program's platform on a Linux desktop: the Linux backend (X11, GTK, PulseAudio,
// AT-SPI, Tesseract) together with each feature's native view, as one object whose kinds
// the Shell points at. The backend implements the kinds of the system; a feature's view
// (its x11/ folder) implements the kind that shows its window or panel.
//
// Threading: as the kind interfaces: operations may be called from any thread.
#pragma once

#include "desktop/capture/x11/selection_picker.h"
#include "desktop/clipboard_palette/x11/palette_window.h"
#include "desktop/color_picker/x11/picker_panel.h"
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/ports/card_actions.h"
#include "desktop/preview/x11/preview_view.h"
#include "desktop/scroll_capture/x11/area_shade.h"
#include "desktop/video/x11/guidance_panel.h"
#include "desktop/voice_capture/x11/take_overlay.h"

namespace quorbit::platform {

class LinuxPlatform final : public LinuxBackend,
                            public desktop::preview::x11::PreviewView,              // PreviewCards
                            public desktop::capture::x11::SelectionPicker,          // RegionPicker
                            public desktop::color_picker::x11::PickerPanel,         // ColorPickerPanel
                            public desktop::scroll_capture::x11::AreaShade,         // ScrollShade
                            public desktop::clipboard_palette::x11::PaletteWindow,  // PalettePanel
                            public desktop::voice_capture::x11::TakeOverlay,        // VoiceOverlay
                            public desktop::video::x11::GuidancePanel {             // RecordingGuidance
 public:
  LinuxPlatform()
      : SelectionPicker(static_cast<LinuxBackend&>(*this)),
        PickerPanel(static_cast<LinuxBackend&>(*this)),
        AreaShade(static_cast<LinuxBackend&>(*this)),
        TakeOverlay(static_cast<LinuxBackend&>(*this)) {}

  // The backend's, with what the views offer: the native cards, the palette, the kept
  // colour picker.
  Capabilities capabilities() override {
    auto offered = LinuxBackend::capabilities();
    offered.native_cards = draws_cards();
    offered.clipboard_palette = supports_clipboard_palette();
    offered.kept_color_picker = reuses_color_picker();
    return offered;
  }

 protected:
  // A card window dropped past the screen's edge goes: the cards take it away.
  void card_dropped_off_screen(const AppHandle& app, const std::string& label) override {
    if (auto keys = app.try_state<desktop::ports::CardKeys>()) keys->card_dropped_off_screen(app, label);
  }
};

}  // namespace quorbit::platform
