// The JSON form of a rectangle. See geometry_json.h.
#include "core/annotation/geometry_json.h"

namespace quorbit::core::geometry {

void to_json(json::Value& out, const Rect& rect) {
  out = json::Value::object();
  // Always as floating-point numbers, 1.0 rather than 1.
  out["x"] = rect.x;
  out["y"] = rect.y;
  out["width"] = rect.width;
  out["height"] = rect.height;
}

json::Result<void> decode(const json::Value& v, Rect& out) {
  return json::Fields("struct Rect")
      .required("x", out.x)
      .required("y", out.y)
      .required("width", out.width)
      .required("height", out.height)
      .read(v);
}

}  // namespace quorbit::core::geometry
