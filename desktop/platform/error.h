// The platform layer's error. Its display text is the sentence commands return to the
// pages and diagnostics print:
//
//   | kind              | payload                | display text                                   |
//   |-------------------|------------------------|------------------------------------------------|
//   | unsupported       | feature name           | "{feature} is not implemented on this platform yet" |
//   | cancelled         | -                      | "the user cancelled"                           |
//   | capture           | text                   | "capture failed: {text}"                       |
//   | scroll_obstructed | text                   | the text                                       |
//   | hotkey            | action, text           | "hotkey {Action} could not be registered: {text}" |
//   | clipboard         | text                   | "clipboard write failed: {text}"               |
//   | native            | text                   | the text                                       |
//   | analysis          | text                   | "local image analysis failed: {text}"          |
//   | shell             | the window shell's error | its own text (the cause is the shell error)  |
//   | io                | an operating-system error | its own text (the cause is that error)      |
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <system_error>

#include "desktop/platform/types.h"
#include "desktop/window_shell/window.h"

namespace quorbit::platform {

class PlatformError {
 public:
  enum class Kind {
    unsupported,
    cancelled,
    capture,
    scroll_obstructed,
    hotkey,
    clipboard,
    native,
    analysis,
    shell,
    io
  };

  static PlatformError unsupported(std::string feature) { return {Kind::unsupported, std::move(feature)}; }
  static PlatformError cancelled() { return {Kind::cancelled, {}}; }
  static PlatformError capture(std::string text) { return {Kind::capture, std::move(text)}; }
  static PlatformError scroll_obstructed(std::string text) { return {Kind::scroll_obstructed, std::move(text)}; }
  static PlatformError hotkey(HotkeyAction action, std::string text) {
    PlatformError e{Kind::hotkey, std::move(text)};
    e.action_ = action;
    return e;
  }
  static PlatformError clipboard(std::string text) { return {Kind::clipboard, std::move(text)}; }
  static PlatformError native(std::string text) { return {Kind::native, std::move(text)}; }
  static PlatformError analysis(std::string text) { return {Kind::analysis, std::move(text)}; }
  // Implicit wrapping of the shell's and the system's errors where operations pass them on.
  PlatformError(desktop::window_shell::ShellError error) : kind_(Kind::shell), text_(std::move(error.message)) {}
  PlatformError(std::error_code error) : kind_(Kind::io), text_(error.message()), io_(error) {}

  Kind kind() const { return kind_; }
  // The feature, the text, or the wrapped error's text.
  const std::string& text() const { return text_; }
  std::optional<HotkeyAction> action() const { return action_; }
  std::optional<std::error_code> io_error() const { return io_; }

  std::string display() const;  // the user's sentence
  std::string debug() const;    // "Capture(\"…\")", "Cancelled"
  // The underlying cause's text for the two wrappers; nullopt for the others.
  std::optional<std::string> source() const;

  friend bool operator==(const PlatformError&, const PlatformError&) = default;

 private:
  PlatformError(Kind kind, std::string text) : kind_(kind), text_(std::move(text)) {}
  Kind kind_;
  std::string text_;
  std::optional<HotkeyAction> action_;
  std::optional<std::error_code> io_;
};

template <class T = void>
using Result = std::expected<T, PlatformError>;

}  // namespace quorbit::platform
