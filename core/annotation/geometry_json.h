// The JSON form of a rectangle, apart from geometry.h so that the geometry compiles to
// WebAssembly without the JSON library: {"x":1.0,"y":2.0,"width":3.5,"height":4.0}, every
// member required, numbers always written as floating point. Found by argument-dependent
// lookup wherever a record holding a Rect is read or written.
#pragma once

#include "core/annotation/geometry.h"
#include "core/json/json.h"

namespace quorbit::core::geometry {

void to_json(json::Value& out, const Rect& rect);
json::Result<void> decode(const json::Value& v, Rect& out);

}  // namespace quorbit::core::geometry
