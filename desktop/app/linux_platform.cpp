// The program's platform on a Linux desktop. See linux_platform.h.
#include "desktop/app/linux_platform.h"

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/ports/card_actions.h"

namespace quorbit::platform {

namespace lp = linux_platform;

LinuxPlatform::LinuxPlatform()
    : linux_session(std::make_shared<lp::LinuxSession>()),
      tray(std::make_shared<lp::TrayBackend>(linux_session)),
      session(std::make_shared<lp::SessionBackend>(linux_session)),
      programs(std::make_shared<lp::ProgramsBackend>()),
      windows(std::make_shared<lp::WindowsBackend>(linux_session)),
      pasteboard(std::make_shared<lp::PasteboardBackend>(linux_session)),
      pasteboard_watch(std::make_shared<lp::PasteboardWatchBackend>()),
      shortcuts(std::make_shared<lp::ShortcutsBackend>(linux_session)),
      applications(std::make_shared<lp::ApplicationsBackend>(linux_session, pasteboard, shortcuts)),
      audio(std::make_shared<lp::AudioBackend>(linux_session)),
      screen_reading(std::make_shared<lp::ScreenReadingBackend>(linux_session)),
      image_analysis(std::make_shared<lp::ImageAnalysisBackend>(linux_session)),
      screenshots(std::make_shared<lp::ScreenshotsBackend>(linux_session)),
      scrolling(std::make_shared<lp::ScrollingBackend>(linux_session)),
      opener(std::make_shared<lp::OpenerBackend>()),
      preview_cards(std::make_shared<desktop::preview::x11::PreviewView>()),
      region_picker(std::make_shared<desktop::capture::x11::SelectionPicker>(*linux_session)),
      color_picker_panel(std::make_shared<desktop::color_picker::x11::PickerPanel>(*linux_session, *screenshots)),
      scroll_shade(std::make_shared<desktop::scroll_capture::x11::AreaShade>(*linux_session)),
      palette_panel(std::make_shared<desktop::clipboard_palette::x11::PaletteWindow>()),
      voice_overlay(std::make_shared<desktop::voice_capture::x11::TakeOverlay>(*linux_session)),
      recording_guidance(std::make_shared<desktop::video::x11::GuidancePanel>()) {
  // A card window dropped past the screen's edge goes: the cards take it away.
  windows->on_card_dropped_off_screen([](const desktop::window_shell::AppHandle& app, const std::string& label) {
    if (auto keys = app.try_state<desktop::ports::CardKeys>()) keys->card_dropped_off_screen(app, label);
  });
}

// The views go before the session they were given.
LinuxPlatform::~LinuxPlatform() = default;

Capabilities LinuxPlatform::capabilities() {
  Capabilities offered;
  offered.display = true;
  offered.native_cards = preview_cards->draws_cards();
  offered.clipboard_palette = palette_panel->supports_clipboard_palette();
  offered.kept_color_picker = color_picker_panel->reuses_color_picker();
  offered.accessibility_enabled = [] { return atspi::accessibility_enabled(); };
  return offered;
}

Kinds LinuxPlatform::kinds() const { return member_kinds(*this); }

}  // namespace quorbit::platform
