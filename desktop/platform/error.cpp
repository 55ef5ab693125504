// The platform layer's error. See error.h.
#include "desktop/platform/error.h"

#include <fmt/format.h>

#include "core/json/json.h"

namespace quorbit::platform {

std::string PlatformError::display() const {
  switch (kind_) {
    case Kind::unsupported:
      return fmt::format("{} is not implemented on this platform yet", text_);
    case Kind::cancelled:
      return "the user cancelled";
    case Kind::capture:
      return fmt::format("capture failed: {}", text_);
    case Kind::hotkey:
      return fmt::format("hotkey {} could not be registered: {}", hotkey_action_name(*action_), text_);
    case Kind::clipboard:
      return fmt::format("clipboard write failed: {}", text_);
    case Kind::analysis:
      return fmt::format("local image analysis failed: {}", text_);
    case Kind::scroll_obstructed:
    case Kind::native:
    case Kind::shell:
    case Kind::io:
      return text_;
  }
  return text_;
}

std::string PlatformError::debug() const {
  auto quoted = [](const std::string& s) { return core::json::to_compact(core::json::Value(s)); };
  switch (kind_) {
    case Kind::unsupported:
      return fmt::format("Unsupported({})", quoted(text_));
    case Kind::cancelled:
      return "Cancelled";
    case Kind::capture:
      return fmt::format("Capture({})", quoted(text_));
    case Kind::scroll_obstructed:
      return fmt::format("ScrollObstructed({})", quoted(text_));
    case Kind::hotkey:
      return fmt::format("Hotkey({}, {})", hotkey_action_name(*action_), quoted(text_));
    case Kind::clipboard:
      return fmt::format("Clipboard({})", quoted(text_));
    case Kind::native:
      return fmt::format("Native({})", quoted(text_));
    case Kind::analysis:
      return fmt::format("Analysis({})", quoted(text_));
    case Kind::shell:
      return fmt::format("Shell({})", quoted(text_));
    case Kind::io:
      return fmt::format("Io({})", quoted(text_));
  }
  return text_;
}

std::optional<std::string> PlatformError::source() const {
  if (kind_ == Kind::shell || kind_ == Kind::io) return text_;
  return std::nullopt;
}

}  // namespace quorbit::platform
