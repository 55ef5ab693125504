// JSON forms of the geometry records. See geometry.h.
#include "desktop/records/geometry.h"

namespace quorbit::desktop::records {

namespace json = core::json;

void to_json(json::Value& out, const Point& point) { out = json::Value{{"x", point.x}, {"y", point.y}}; }

}  // namespace quorbit::desktop::records
