// Other applications on X11: the focused one and its icon (app_focus.h), activating one,
// terminals and the coding agent in the focused one (terminal_agent.cpp), Ctrl+V through
// XTest (paste_keystroke.cpp), and the dictation target over AT-SPI with the paste into
// it (text_delivery.cpp), which borrows the clipboard and gives it back.
//
// Threading: any thread.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "desktop/platform/applications.h"

namespace quorbit::platform {
namespace atspi {
struct FocusedField;
}

namespace linux_platform {

class LinuxSession;
class PasteboardBackend;
class SavedClipboard;
class ShortcutsBackend;

class ApplicationsBackend final : public Applications {
 public:
  ApplicationsBackend(std::shared_ptr<LinuxSession> session, std::shared_ptr<PasteboardBackend> pasteboard,
                      std::shared_ptr<ShortcutsBackend> shortcuts);

  std::optional<ForegroundApplication> keyboard_focus_application() override;
  Result<> activate_application(std::int32_t pid) override;
  std::optional<std::string> application_icon_png(std::string_view bundle_id, std::uint32_t edge) override;
  Result<InstalledApplication> application_at_path(std::string_view path) override;
  std::optional<std::string> application_name(std::string_view bundle_id) override;
  std::optional<std::string> library_source_icon(std::string_view bundle_id) override;
  bool can_post_paste_keystroke() override;
  Result<> post_paste_keystroke(std::optional<std::int32_t> pid) override;
  bool is_terminal_application(std::string_view bundle_id) override;
  std::optional<std::string> terminal_agent_session(const ForegroundApplication& application) override;
  std::optional<TextTarget> focused_text_target() override;
  void prepare_text_target(const ForegroundApplication& application) override;
  Result<InsertOutcome> insert_text(const TextTarget& target, std::string_view text) override;
  std::optional<std::string> selected_text() override;
  Result<InsertOutcome> replace_selection(const TextTarget& target, std::string_view selection,
                                          std::string_view replacement) override;
  // Another client holds the keyboard grab (our grab finds it AlreadyGrabbed).
  bool secure_keyboard_entry_active() override;

 private:
  std::shared_ptr<LinuxSession> session_;
  std::shared_ptr<PasteboardBackend> pasteboard_;  // the clipboard text delivery borrows
  std::shared_ptr<ShortcutsBackend> shortcuts_;    // whose held voice chord grabs the keyboard

  // Text delivery's steps (text_delivery.cpp).
  struct Observation;
  bool accessibility_trusted();
  bool same_application(const TextTarget& target);
  std::optional<atspi::FocusedField> field_of(std::int32_t pid);
  Observation observe(const TextTarget& target);
  Result<> write_item(std::string_view text, bool transient);
  InsertOutcome leave_on_clipboard(std::string_view text, const std::string& reason);
  void put_back(const std::shared_ptr<SavedClipboard>& saved);
  void restore_later(std::uint64_t generation);
  std::shared_ptr<SavedClipboard> save_clipboard();
  InsertOutcome paste(const TextTarget& target, std::string_view text, const Observation& observed);
};

}  // namespace linux_platform
}  // namespace quorbit::platform
