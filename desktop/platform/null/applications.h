// The other applications of a platform without a display: none is focused or known, and text cannot be delivered to
// one.
//
// Threading: as the interface (applications.h); thread-safe.
#pragma once

#include "desktop/platform/applications.h"

namespace quorbit::platform::null {

// Implements the interface for other applications without any data members, so calls share nothing
// and need no set order. Queries report that nothing is focused, selected or known, and the
// operations that must yield a value fail with an error. The class is not final and can serve as a
// base.
class Applications : public platform::Applications {
 public:
  std::optional<ForegroundApplication> keyboard_focus_application() override;
  Result<> activate_application(std::int32_t pid) override;
  bool can_post_paste_keystroke() override;
  // Reports success for any pid, or none, without sending a key; ask can_post_paste_keystroke
  // first to learn whether a paste is possible.
  Result<> post_paste_keystroke(std::optional<std::int32_t> pid) override;
  bool is_terminal_application(std::string_view bundle_id) override;
  std::optional<std::string> application_icon_png(std::string_view bundle_id, std::uint32_t edge) override;
  Result<InstalledApplication> application_at_path(std::string_view path) override;
  std::optional<std::string> application_name(std::string_view bundle_id) override;
  std::optional<std::string> terminal_agent_session(const ForegroundApplication& application) override;
  std::optional<TextTarget> focused_text_target() override;
  // Has no effect, and focused_text_target stays empty afterwards.
  void prepare_text_target(const ForegroundApplication& application) override;
  Result<InsertOutcome> insert_text(const TextTarget& target, std::string_view text) override;
  std::optional<std::string> selected_text() override;
  Result<InsertOutcome> replace_selection(const TextTarget& target, std::string_view expected,
                                          std::string_view replacement) override;
  bool secure_keyboard_entry_active() override;
  std::optional<std::string> library_source_icon(std::string_view bundle_id) override;
};

}  // namespace quorbit::platform::null
