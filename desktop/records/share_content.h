// What a share link is made of: a screenshot's PNG bytes or a text.
#pragma once

#include <string>
#include <variant>

namespace quorbit::desktop::records::share {

struct ImageContent {
  std::string png;
};
struct TextContent {
  std::string text;
};
using ShareContent = std::variant<ImageContent, TextContent>;

}  // namespace quorbit::desktop::records::share
