#pragma once
// The text editors of text captures, offered by the text capture's state to the preview
// cards (their Edit button, and dropping a card's parked editor with the card).
#include <expected>
#include <string>
#include <string_view>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

// The answer of edit without the text capture's state (after the text's size is checked).
inline constexpr std::string_view text_editors_unavailable = "Text editors are unavailable.";

struct TextEditors {
  virtual ~TextEditors() = default;
  // Opens the editor of capture `id` with `text`, or shows its parked one (which keeps its
  // own text); the refusal sentence otherwise. Absent: records::text_too_large for a text
  // over records::max_text_bytes, else text_editors_unavailable.
  virtual std::expected<void, std::string> edit(const window_shell::AppHandle& app, const std::string& id,
                                                const std::string& text) = 0;
  // Destroys and forgets every parked editor of capture `id`. Absent: nothing.
  virtual void discard_parked(const window_shell::AppHandle& app, const std::string& id) = 0;
};

}  // namespace quorbit::desktop::ports
