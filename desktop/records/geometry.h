// Plain geometry and pixel records shared by the platform, the feature views and the
// features. Rect has a fixed JSON form: {"x":1.0,"y":2.0,"width":3.5,"height":4.0}, all
// members required; Point's is {"x":…,"y":…}.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/json/json.h"
#include "core/png/png.h"

namespace quorbit::desktop::records {

// A rectangle in screen points.
struct Rect {
  double x = 0;
  double y = 0;
  double width = 0;
  double height = 0;
  friend bool operator==(const Rect&, const Rect&) = default;
};
void to_json(core::json::Value& out, const Rect& rect);
core::json::Result<void> decode(const core::json::Value& v, Rect& out);

struct Point {
  double x = 0;
  double y = 0;
  friend bool operator==(const Point&, const Point&) = default;
};
void to_json(core::json::Value& out, const Point& point);

// An RGBA image, 8 bits a sample, rows top to bottom without padding (width * height * 4
// bytes): the pictures the PNG module decodes and encodes.
using RgbaImage = core::png::Image;

// An on-screen window of another application, as plain geometry.
struct WindowInfo {
  std::string owner;  // the owning application's name, "?" when unknown
  std::string title;  // the window's title, empty when it has none
  Rect bounds;        // global screen points
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace quorbit::desktop::records
