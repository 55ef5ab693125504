// The Linux platform: X11, GTK and the system services of a Linux desktop. It answers as
// the headless platform does, unscripted, for every operation it does not build itself,
// so the program runs on a display while the Linux bodies arrive one feature at a time.
//
// This file only wires: an operation the Linux build provides is declared below, in its
// group, and defined in desktop/platform/linux/ in the file of its feature (windows.cpp,
// glass.cpp, …), never here. Window work runs on the main thread through main_thread.h;
// the native windows come from the GTK backend (desktop/window_shell/gtk/).
//
// Threading: as the Platform interface: operations may be called from any thread.
#pragma once

#include "desktop/platform/headless/headless_platform.h"

namespace quorbit::platform {

class LinuxPlatform : public HeadlessPlatform {
 public:
  LinuxPlatform();
  ~LinuxPlatform() override;

  // Whether an X display can be opened now (DISPLAY names one that answers).
  static bool display_available();
};

}  // namespace quorbit::platform
