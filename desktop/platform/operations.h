// The names of the platform's 157 operations in their fixed order: the order in which
// the kind interfaces number them (the "/* N */" of each declaration).
#pragma once

#include <array>
#include <string_view>

namespace quorbit::platform {

extern const std::array<std::string_view, 157> operation_names;

}  // namespace quorbit::platform
