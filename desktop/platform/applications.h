// Other applications: which one has the keyboard, activating one, posting the paste
// keystroke, their names and icons, and the text fields they show (reading, inserting and
// replacing text through the accessibility bus).
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// The text operations talk to the accessibility bus on
// the calling thread and may block while the other application answers: call them off
// the main loop.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class Applications {
 public:
  virtual ~Applications() = default;

  /*  29 */ virtual std::optional<ForegroundApplication> keyboard_focus_application() = 0;
  /*  30 */ virtual Result<> activate_application(std::int32_t pid) = 0;
  /*  31 */ virtual bool can_post_paste_keystroke() = 0;
  /*  32 */ virtual Result<> post_paste_keystroke(std::optional<std::int32_t> pid) = 0;
  /*  36 */ virtual bool is_terminal_application(std::string_view bundle_id) = 0;
  /*  37 */ virtual std::optional<std::string> application_icon_png(std::string_view bundle_id, std::uint32_t edge) = 0;
  /*  38 */ virtual Result<InstalledApplication> application_at_path(std::string_view path) = 0;
  /*  39 */ virtual std::optional<std::string> application_name(std::string_view bundle_id) = 0;
  /*  40 */ virtual std::optional<std::string> terminal_agent_session(const ForegroundApplication& application) = 0;
  /*  41 */ virtual std::optional<TextTarget> focused_text_target() = 0;
  /*  42 */ virtual void prepare_text_target(const ForegroundApplication& application) = 0;
  /*  43 */ virtual Result<InsertOutcome> insert_text(const TextTarget& target, std::string_view text) = 0;
  /*  44 */ virtual std::optional<std::string> selected_text() = 0;
  /*  45 */ virtual Result<InsertOutcome> replace_selection(const TextTarget& target, std::string_view expected,
                                                            std::string_view replacement) = 0;
  /*  46 */ virtual bool secure_keyboard_entry_active() = 0;
  /*  56 */ virtual std::optional<std::string> library_source_icon(std::string_view bundle_id) = 0;
};

}  // namespace quorbit::platform
