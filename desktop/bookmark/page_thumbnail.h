// The page thumbnail of a spoken bookmark, a blocking step (run on the blocking pool,
// desktop/dispatch/blocking.h): the visible part of the page cut from the display's
// picture and fitted into 960 × 640.
//
// clang-format off
//   | step                      | takes                                  | answers                                    |
//   |---------------------------|----------------------------------------|--------------------------------------------|
//   | page_thumbnail            | display image and bounds, page bounds, | PageCapture, or one of four sentences /    |
//   |                           | URL, title                             | the image library's text                   |
// clang-format on
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"
#include "desktop/dispatch/blocking.h"
#include "desktop/platform/types.h"

namespace quorbit::desktop::bookmark {

struct PageCapture {
  std::string id;
  std::string data_url;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string url;
  std::string title;
};
void to_json(core::json::Value& out, const PageCapture& page);

inline constexpr std::uint32_t thumbnail_max_width = 960;
inline constexpr std::uint32_t thumbnail_max_height = 640;

dispatch::StepResult<PageCapture> page_thumbnail(std::string_view display_png,
                                                 std::optional<core::geometry::Rect> display_bounds,
                                                 const core::geometry::Rect& page_bounds,
                                                 std::optional<std::string> url, const std::string& title);

}  // namespace quorbit::desktop::bookmark
