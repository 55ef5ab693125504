// A capture on its way to an editor window or a preview card. Its JSON has these five
// keys in this order: id, data_url, width, height, is_full_page.
#pragma once

#include <cstdint>
#include <string>

#include "core/json/json.h"

namespace quorbit::desktop::capture {

struct EditorCapture {
  std::string id;             // a new version 4 UUID, lower-case, for every capture
  std::string data_url;       // "data:image/png;base64," + the PNG bytes
  std::uint32_t width = 0;    // pixels
  std::uint32_t height = 0;   // pixels
  bool is_full_page = false;  // true only for scrolling captures
  friend bool operator==(const EditorCapture&, const EditorCapture&) = default;
};

inline core::json::Value to_json(const EditorCapture& c) {
  return {{"id", c.id},
          {"data_url", c.data_url},
          {"width", c.width},
          {"height", c.height},
          {"is_full_page", c.is_full_page}};
}

}  // namespace quorbit::desktop::capture
