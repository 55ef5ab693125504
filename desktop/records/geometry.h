// Plain geometry and pixel records shared by the platform, the feature views and the
// features. Point's JSON form is {"x":…,"y":…}; rectangles are core's (core::geometry::Rect,
// {"x":1.0,"y":2.0,"width":3.5,"height":4.0}, all members required).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "core/annotation/geometry_json.h"
#include "core/json/json.h"
#include "core/png/png.h"

namespace quorbit::desktop::records {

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
  std::string owner;            // the owning application's name, "?" when unknown
  std::string title;            // the window's title, empty when it has none
  core::geometry::Rect bounds;  // global screen points
  friend bool operator==(const WindowInfo&, const WindowInfo&) = default;
};

}  // namespace quorbit::desktop::records
