// The null windows. See windows.h.
#include "desktop/platform/null/windows.h"

#include "desktop/platform/null/answers.h"

namespace quorbit::platform::null {

// Answers the window operations for a platform that draws nothing. Most drop their arguments and
// return `nothing` under the operation's name, and the three builders hand back the spec they were
// given. focus_window is the one that reaches the shell: it looks the window up by label and
// passes on a failure to focus it. No window state is kept here, so these operations do not depend
// on one another's order.
WindowChrome Windows::window_chrome(std::string_view label) {
  (void)label;
  return nothing<WindowChrome>("window_chrome");
}

std::string Windows::hud_backdrop() { return nothing<std::string>("hud_backdrop"); }

Result<> Windows::fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                         double corner_radius) {
  (void)app;
  (void)label;
  (void)corner_radius;
  return nothing<Result<>>("fill_window_with_glass");
}

// A missing region and a given one take the same path, and the corner radius is not checked, so
// any value is accepted.
Result<> Windows::set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                                   std::optional<core::geometry::Rect> region, double corner_radius) {
  (void)app;
  (void)label;
  (void)region;
  (void)corner_radius;
  return nothing<Result<>>("set_glass_region");
}

// The spec is taken by value and returned, so settings made before this call survive it. The
// chrome is not merged in, whatever window_chrome answered.
desktop::window_shell::WindowSpec Windows::chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                                 const WindowChrome& chrome) {
  (void)chrome;
  return builder;  // no display: the window is shaped by nothing more
}

// Has no result to give, so an unknown label passes silently.
void Windows::configure_webview(std::string_view label) { (void)label; }

desktop::window_shell::WindowSpec Windows::library_window_builder(desktop::window_shell::WindowSpec builder) {
  return builder;  // no display: the window is shaped by nothing more
}

// A label without a window counts as success, so a caller may focus a window that has already
// closed. An error therefore means that the window was found and the shell refused the focus.
Result<> Windows::focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) {
  // The shell keeps the window's state: shown, not minimised, focused.
  if (!app.window(label)) return {};
  // The shell's error is wrapped in a PlatformError, because callers of this interface expect that
  // type.
  if (auto focused = app.focus(label); !focused) return std::unexpected(PlatformError(focused.error()));
  return {};
}

// An absent display and a numbered one are handled alike; the number is not checked against any
// list of displays.
Result<> Windows::place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                                   std::optional<std::uint32_t> display) {
  (void)app;
  (void)label;
  (void)display;
  return nothing<Result<>>("place_on_display");
}

// Holding and releasing share this path and no count of holds is kept, so unbalanced calls leave
// nothing behind.
Result<> Windows::hold_foreground_windows(const desktop::window_shell::AppHandle& app, std::string_view hold_label,
                                          bool hold) {
  (void)app;
  (void)hold_label;
  (void)hold;
  return nothing<Result<>>("hold_foreground_windows");
}

Result<> Windows::foreground_window_focus_changed(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                  bool focused) {
  (void)app;
  (void)label;
  (void)focused;
  return nothing<Result<>>("foreground_window_focus_changed");
}

desktop::window_shell::WindowSpec Windows::editor_window_builder(desktop::window_shell::WindowSpec builder) {
  return builder;  // no display: the window is shaped by nothing more
}

Result<> Windows::configure_editor_window(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("configure_editor_window");
}

Result<> Windows::destroy_parked_editor(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<Result<>>("destroy_parked_editor");
}

Result<> Windows::toggle_activity(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<>>("toggle_activity");
}

// The answer does not come from the shell's window state, nor from an earlier set_window_visible
// call, so it is the same for every label.
bool Windows::window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) {
  (void)app;
  (void)label;
  return nothing<bool>("window_is_visible");
}

Result<> Windows::set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                                     bool visible) {
  (void)app;
  (void)label;
  (void)visible;
  return nothing<Result<>>("set_window_visible");
}

// The labels are not remembered, so restore_windows_to_capture needs no matching call before it,
// and an empty list is fine.
Result<> Windows::exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                               const std::vector<std::string>& labels) {
  (void)app;
  (void)labels;
  return nothing<Result<>>("exclude_windows_from_capture");
}

Result<> Windows::restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                             const std::vector<std::string>& labels) {
  (void)app;
  (void)labels;
  return nothing<Result<>>("restore_windows_to_capture");
}

// The path is not opened or checked: a missing file gets the same answer as an existing one.
Result<> Windows::drag_out(const desktop::window_shell::AppHandle& app, std::string_view label, std::string_view path) {
  (void)app;
  (void)label;
  (void)path;
  return nothing<Result<>>("drag_out");
}

Result<> Windows::drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                             const std::vector<std::string>& paths) {
  (void)app;
  (void)label;
  (void)paths;
  return nothing<Result<>>("drag_files");
}

}  // namespace quorbit::platform::null
