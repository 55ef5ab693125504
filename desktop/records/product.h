// The product's fixed names.
//
//   | value           | here                                                |
//   |-----------------|-----------------------------------------------------|
//   | product name    | "Quorbit"                                           |
//   | version         | "0.4.16" (0.4.16 as a semantic version)             |
//   | identifier      | "quorbit": the name of the per-application folders  |
//   | earlier product | "quorbit.voice": the earlier product's folder name  |
//   | package         | "quorbit-desktop"                                   |
#pragma once

#include <string_view>

namespace quorbit::desktop::records {

inline constexpr std::string_view product_name = "Quorbit";
inline constexpr std::string_view version = "0.4.16";
inline constexpr std::string_view identifier = "quorbit";
inline constexpr std::string_view earlier_identifier = "quorbit.voice";
inline constexpr std::string_view package_name = "quorbit-desktop";

}  // namespace quorbit::desktop::records
