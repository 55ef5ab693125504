// The null applications. See applications.h.
#include "desktop/platform/null/applications.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Answers each request about other applications through nothing, whose result follows from the
// return type alone. Optionals come back empty and bools false, a Result without a value is a
// success, and a Result that must carry one is an unsupported error holding the operation's name.
// No state is kept between calls, so they may come in any order.
std::optional<ForegroundApplication> Applications::keyboard_focus_application() {
  return nothing<std::optional<ForegroundApplication>>("keyboard_focus_application");
}

Result<> Applications::activate_application(std::int32_t pid) {
  (void)pid;
  // Success although no window was raised: a Result without a value has nothing to report as
  // missing.
  return nothing<Result<>>("activate_application");
}

// False tells callers that no keystroke can be delivered, which post_paste_keystroke's own result
// does not show.
bool Applications::can_post_paste_keystroke() { return nothing<bool>("can_post_paste_keystroke"); }

Result<> Applications::post_paste_keystroke(std::optional<std::int32_t> pid) {
  (void)pid;
  return nothing<Result<>>("post_paste_keystroke");
}

bool Applications::is_terminal_application(std::string_view bundle_id) {
  (void)bundle_id;
  return nothing<bool>("is_terminal_application");
}

std::optional<std::string> Applications::application_icon_png(std::string_view bundle_id, std::uint32_t edge) {
  (void)bundle_id;
  (void)edge;
  return nothing<std::optional<std::string>>("application_icon_png");
}

Result<InstalledApplication> Applications::application_at_path(std::string_view path) {
  (void)path;
  // An InstalledApplication has to be produced here, so this is an error, unlike application_name,
  // which answers an unknown application with an empty optional.
  return nothing<Result<InstalledApplication>>("application_at_path");
}

std::optional<std::string> Applications::application_name(std::string_view bundle_id) {
  (void)bundle_id;
  return nothing<std::optional<std::string>>("application_name");
}

std::optional<std::string> Applications::terminal_agent_session(const ForegroundApplication& application) {
  (void)application;
  return nothing<std::optional<std::string>>("terminal_agent_session");
}

std::optional<TextTarget> Applications::focused_text_target() {
  return nothing<std::optional<TextTarget>>("focused_text_target");
}

void Applications::prepare_text_target(const ForegroundApplication& application) { (void)application; }

Result<InsertOutcome> Applications::insert_text(const TextTarget& target, std::string_view text) {
  (void)target;
  (void)text;
  // The error keeps a caller from taking undelivered text as inserted; there is no InsertOutcome
  // to inspect.
  return nothing<Result<InsertOutcome>>("insert_text");
}

std::optional<std::string> Applications::selected_text() {
  return nothing<std::optional<std::string>>("selected_text");
}

Result<InsertOutcome> Applications::replace_selection(const TextTarget& target, std::string_view expected,
                                                      std::string_view replacement) {
  (void)target;
  (void)expected;
  (void)replacement;
  // Fails before expected is compared with anything, so a mismatch and a match give the same
  // error.
  return nothing<Result<InsertOutcome>>("replace_selection");
}

bool Applications::secure_keyboard_entry_active() { return nothing<bool>("secure_keyboard_entry_active"); }

std::optional<std::string> Applications::library_source_icon(std::string_view bundle_id) {
  (void)bundle_id;
  return nothing<std::optional<std::string>>("library_source_icon");
}

}  // namespace quorbit::platform::null
