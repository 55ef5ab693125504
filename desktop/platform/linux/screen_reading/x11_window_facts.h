// The window system's facts for screen reading, from the X11 window list: the windows
// other applications show (front to back, normal layer, no system overlays), one window
// by id, and the application id of a process.
//
// Threading: any thread except the GTK main thread; serialised on the connection.
#pragma once

#include <memory>

#include "desktop/platform/linux/screen_reading/atspi/reader.h"
#include "desktop/platform/linux/x11/app_identity.h"

namespace quorbit::platform::linux_screen {

class X11WindowFacts final : public atspi::WindowFacts {
 public:
  // connection: an X connection of our own.
  explicit X11WindowFacts(std::unique_ptr<x11::Connection> connection);
  std::vector<atspi::ScreenWindow> windows() override;
  std::optional<atspi::ScreenWindow> window(std::uint32_t id) override;
  std::optional<std::optional<std::string>> application_id(std::int32_t pid) override;

 private:
  std::unique_ptr<x11::Connection> connection_;
};

}  // namespace quorbit::platform::linux_screen
