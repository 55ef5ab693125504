// Handing files and addresses to the user's own applications: an address to the
// application that opens its scheme, a file shown selected in the file manager.
//
// Threading: both operations block (they wait for the desktop's opener and for the
// session bus): call them from a blocking task, never from the main loop.
#pragma once

#include <filesystem>
#include <string_view>

#include "desktop/platform/error.h"

namespace quorbit::platform {

class Opener {
 public:
  virtual ~Opener() = default;

  // An address with a scheme ("https:", "mailto:", "file:"…), given to the opener as its
  // one argument.
  virtual Result<> open_uri(std::string_view uri) = 0;
  // Shows the file (or folder) selected in the file manager, else opens its folder (or
  // the folder itself).
  virtual Result<> reveal(const std::filesystem::path& path) = 0;
};

}  // namespace quorbit::platform
