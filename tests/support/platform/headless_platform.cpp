// The recording test double. See headless_platform.h.
#include "tests/support/platform/headless_platform.h"

#include <algorithm>

#include "desktop/platform/linux/opener/opener.h"

namespace quorbit::platform {

// Adds one name to the end of calls_, duplicates included, so the list keeps the order in which
// calls arrived. Only the operation's name goes in, without arguments or result. The methods that
// record call this first, before they look for a scripted answer, so a scripted call counts like
// any other.
void HeadlessPlatform::record(std::string_view operation) {
  // Held for the append alone and released on return. What a method does afterwards runs without
  // mutex_, so it may lead to another recorded call, from this thread or another, without a
  // deadlock.
  std::lock_guard lock(mutex_);
  calls_.emplace_back(operation);
}

// Hands out a copy, so a test can walk the list while other threads go on recording; later calls
// do not show up in it.
std::vector<std::string> HeadlessPlatform::calls() const {
  std::lock_guard lock(mutex_);
  // The copy is complete before the lock is destroyed, so no append can move the strings while
  // they are being copied.
  return calls_;
}

// Counts whole-name matches: with prepare_cards recorded twice and prepare_card once, asking for
// prepare_card gives 1, not 3. A name that was never recorded gives 0, so a misspelt name looks
// the same as an operation that was not called.
std::size_t HeadlessPlatform::count(std::string_view operation) const {
  std::lock_guard lock(mutex_);
  return static_cast<std::size_t>(std::count(calls_.begin(), calls_.end(), operation));
}

// Forgets the names recorded so far, for example those from a test's setup, so that count() starts
// again from 0. It touches calls_ alone: scripted answers and whatever null_ holds stay as they
// were.
void HeadlessPlatform::clear_calls() {
  std::lock_guard lock(mutex_);
  calls_.clear();
}

// Passes the action to the same null_.shortcuts that register_hotkey and unregister_hotkey fall
// back to, and returns its bool unchanged. Adds nothing to calls().
bool HeadlessPlatform::fire_hotkey(HotkeyAction action) { return null_.shortcuts.fire(action); }

// Builds the set from scripted answers or fixed defaults, without asking null_ and without
// recording. The lookups use the names of draws_cards, supports_clipboard_palette and
// reuses_color_picker, so renaming one of those keys means changing it here too.
Capabilities HeadlessPlatform::capabilities() {
  Capabilities offered;
  // value_or steps in only where nothing is scripted; a scripted false stays false. With no script
  // at all the result is native_cards false, clipboard_palette true and kept_color_picker true.
  // Scripting reuses_color_picker as false changes the last one alone.
  offered.native_cards = answer<bool>("draws_cards").value_or(false);
  offered.clipboard_palette = answer<bool>("supports_clipboard_palette").value_or(true);
  offered.kept_color_picker = answer<bool>("reuses_color_picker").value_or(true);
  return offered;
}

// Has the shape of the scripted methods below: record the name, return a scripted answer if there
// is one, otherwise run a default. The answer is looked up by operation name and type, so a
// method's arguments play no part in choosing it.
std::chrono::milliseconds HeadlessPlatform::menu_capture_delay() {
  record("menu_capture_delay");
  // The test is whether an answer was scripted, not what it is: a scripted delay of 0 ms is
  // returned as 0 ms and does not fall through to the default.
  if (auto scripted = answer<std::chrono::milliseconds>("menu_capture_delay")) return std::move(*scripted);
  // The qualified name calls Tray's own version directly. A plain menu_capture_delay() would call
  // this override again, without end.
  return Tray::menu_capture_delay();
}

// The scripted type is itself a Result, so a test can script a failure as well as a command. A
// scripted error is an answer like any other, and Programs is then not asked.
Result<ProcessCommand> HeadlessPlatform::video_helper_command(const desktop::window_shell::AppHandle& app) {
  record("video_helper_command");
  if (auto scripted = answer<Result<ProcessCommand>>("video_helper_command")) return std::move(*scripted);
  return Programs::video_helper_command(app);
}

// Looks up no script, as there is no result to replace: after recording, the call goes on to
// Tray's own version. Title and tooltip are not kept in the record.
void HeadlessPlatform::update_video_indicator(const desktop::window_shell::AppHandle& app, std::string_view title,
                                              std::string_view tooltip) {
  record("update_video_indicator");
  Tray::update_video_indicator(app, title, tooltip);
}

// A scripted answer replaces the whole call, and null_.recording_guidance does not hear of the
// overlay. If clear_video_overlay is left unscripted in such a test, the clear reaches null_ for
// an overlay it was not given here.
Result<std::vector<std::uint32_t>> HeadlessPlatform::present_video_overlay(const desktop::window_shell::AppHandle& app,
                                                                           const VideoOverlay& overlay) {
  record("present_video_overlay");
  if (auto scripted = answer<Result<std::vector<std::uint32_t>>>("present_video_overlay")) return std::move(*scripted);
  return null_.recording_guidance.present_video_overlay(app, overlay);
}

// Scripted separately from present_video_overlay, so a test can let the overlay come up and still
// have its removal fail.
Result<> HeadlessPlatform::clear_video_overlay(const desktop::window_shell::AppHandle& app, std::uint64_t overlay) {
  record("clear_video_overlay");
  if (auto scripted = answer<Result<>>("clear_video_overlay")) return std::move(*scripted);
  return null_.recording_guidance.clear_video_overlay(app, overlay);
}

// Unscripted, the image comes from Tray's own version and not from null_.tray, which
// mark_tray_update and set_tray_menu_icons use. Keep that split when changing a fallback, since
// the two may answer differently.
StaticImage HeadlessPlatform::tray_icon() {
  record("tray_icon");
  if (auto scripted = answer<StaticImage>("tray_icon")) return std::move(*scripted);
  return Tray::tray_icon();
}

StaticImage HeadlessPlatform::tray_update_icon() {
  record("tray_update_icon");
  if (auto scripted = answer<StaticImage>("tray_update_icon")) return std::move(*scripted);
  return Tray::tray_update_icon();
}

// The flag is not recorded: marking and unmarking add the same name. One call with true and one
// with false make a count of 2.
ShellResult HeadlessPlatform::mark_tray_update(const TrayIcon& tray, bool available) {
  record("mark_tray_update");
  if (auto scripted = answer<ShellResult>("mark_tray_update")) return std::move(*scripted);
  return null_.tray.mark_tray_update(tray, available);
}

bool HeadlessPlatform::tray_icon_is_template() {
  record("tray_icon_is_template");
  // The if looks at the optional around the bool, and the dereference yields the bool. A scripted
  // false is therefore returned as false, and null_.tray is asked only when nothing is scripted.
  if (auto scripted = answer<bool>("tray_icon_is_template")) return std::move(*scripted);
  return null_.tray.tray_icon_is_template();
}

// With an answer scripted, neither the tray nor the ids reach null_.tray. A test learns from
// count() that icons were set, but not for which items.
ShellResult HeadlessPlatform::set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) {
  record("set_tray_menu_icons");
  if (auto scripted = answer<ShellResult>("set_tray_menu_icons")) return std::move(*scripted);
  return null_.tray.set_tray_menu_icons(tray, item_ids);
}

bool HeadlessPlatform::tray_menu_on_left_click() {
  record("tray_menu_on_left_click");
  if (auto scripted = answer<bool>("tray_menu_on_left_click")) return std::move(*scripted);
  return Tray::tray_menu_on_left_click();
}

// A scripted label is returned as it stands and is not combined with the label and binding passed
// in. Leave this unscripted where a test needs both to reach Tray.
std::string HeadlessPlatform::tray_menu_label(std::string_view label, std::string_view binding_display) {
  record("tray_menu_label");
  if (auto scripted = answer<std::string>("tray_menu_label")) return std::move(*scripted);
  return Tray::tray_menu_label(label, binding_display);
}

// An empty scripted string counts as an answer and is returned; only a missing script hands the
// text to Tray.
std::string HeadlessPlatform::menu_text(std::string_view text) {
  record("menu_text");
  if (auto scripted = answer<std::string>("menu_text")) return std::move(*scripted);
  return Tray::menu_text(text);
}

std::string HeadlessPlatform::tray_quit_accelerator() {
  record("tray_quit_accelerator");
  if (auto scripted = answer<std::string>("tray_quit_accelerator")) return std::move(*scripted);
  return Tray::tray_quit_accelerator();
}

// The result nests a Result, a future and an optional string, and each layer can be scripted: an
// error in place of the future, a future not yet fulfilled, or a fulfilled one that holds no
// string.
Result<std::future<std::optional<std::string>>> HeadlessPlatform::notify(const desktop::window_shell::AppHandle& app,
                                                                         const Notice& notice) {
  record("notify");
  // The move is required here and not just cheaper: std::future cannot be copied, so returning the
  // dereferenced answer as it is would not compile.
  if (auto scripted = answer<Result<std::future<std::optional<std::string>>>>("notify")) return std::move(*scripted);
  return Session::notify(app, notice);
}

WindowChrome HeadlessPlatform::window_chrome(std::string_view label) {
  record("window_chrome");
  if (auto scripted = answer<WindowChrome>("window_chrome")) return std::move(*scripted);
  return null_.windows.window_chrome(label);
}

// Scripts a plain PresenceSample, while the other methods that return an optional script the
// optional itself. An empty result can therefore come only from null_.session, not from a script.
std::optional<PresenceSample> HeadlessPlatform::presence() {
  record("presence");
  if (auto scripted = answer<PresenceSample>("presence")) return std::move(*scripted);
  return null_.session.presence();
}

// The sound is passed on but not recorded, so the count tells how many sounds were asked for, not
// which ones. As no script is looked up, null_.session hears of each call.
void HeadlessPlatform::play_sound(const desktop::window_shell::AppHandle& app, feedback::Sound sound) {
  record("play_sound");
  null_.session.play_sound(app, sound);
}

void HeadlessPlatform::haptic_tap(const desktop::window_shell::AppHandle& app) {
  record("haptic_tap");
  null_.session.haptic_tap(app);
}

std::string HeadlessPlatform::hud_backdrop() {
  record("hud_backdrop");
  if (auto scripted = answer<std::string>("hud_backdrop")) return std::move(*scripted);
  return null_.windows.hud_backdrop();
}

// A scripted success comes back without label or corner_radius reaching null_.windows, so it says
// nothing about whether such a window exists.
Result<> HeadlessPlatform::fill_window_with_glass(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                  double corner_radius) {
  record("fill_window_with_glass");
  if (auto scripted = answer<Result<>>("fill_window_with_glass")) return std::move(*scripted);
  return null_.windows.fill_window_with_glass(app, label, corner_radius);
}

// An empty region is recorded under the same name as a set one; only null_.windows gets to see the
// difference.
Result<> HeadlessPlatform::set_glass_region(const desktop::window_shell::AppHandle& app, std::string_view label,
                                            std::optional<core::geometry::Rect> region, double corner_radius) {
  record("set_glass_region");
  if (auto scripted = answer<Result<>>("set_glass_region")) return std::move(*scripted);
  return null_.windows.set_glass_region(app, label, region, corner_radius);
}

// A scripted spec replaces the builder altogether. Nothing of the spec passed in is merged into
// it, so a test has to script one that is complete.
desktop::window_shell::WindowSpec HeadlessPlatform::chrome_window_builder(desktop::window_shell::WindowSpec builder,
                                                                          const WindowChrome& chrome) {
  record("chrome_window_builder");
  if (auto scripted = answer<desktop::window_shell::WindowSpec>("chrome_window_builder")) return std::move(*scripted);
  return null_.windows.chrome_window_builder(builder, chrome);
}

// Falls back to the version in Windows rather than to null_.windows, as window_builder,
// focus_library and focus_onboarding also do.
Result<> HeadlessPlatform::show_window_menu(std::string_view label) {
  record("show_window_menu");
  if (auto scripted = answer<Result<>>("show_window_menu")) return std::move(*scripted);
  return Windows::show_window_menu(label);
}

// A scripted path is returned as given. Nothing here checks that the folder exists or creates it,
// so that is left to the test if the caller goes on to write there.
Result<std::string> HeadlessPlatform::default_screenshot_directory(const desktop::window_shell::AppHandle& app) {
  record("default_screenshot_directory");
  if (auto scripted = answer<Result<std::string>>("default_screenshot_directory")) return std::move(*scripted);
  return Programs::default_screenshot_directory(app);
}

std::optional<std::string> HeadlessPlatform::default_recording_directory(const desktop::window_shell::AppHandle& app) {
  record("default_recording_directory");
  // The answer is an optional inside an optional. The outer one, tested by the if, tells whether
  // anything is scripted; the inner one is the result. Scripting nullopt returns nullopt without
  // asking Programs, which is not the same as scripting nothing.
  if (auto scripted = answer<std::optional<std::string>>("default_recording_directory")) return std::move(*scripted);
  return Programs::default_recording_directory(app);
}

// Scripted apart from the screenshot and recording directories: an answer for this name does not
// move the other two.
Result<std::string> HeadlessPlatform::data_directory(const desktop::window_shell::AppHandle& app) {
  record("data_directory");
  if (auto scripted = answer<Result<std::string>>("data_directory")) return std::move(*scripted);
  return Programs::data_directory(app);
}

void HeadlessPlatform::configure_webview(std::string_view label) {
  record("configure_webview");
  null_.windows.configure_webview(label);
}

std::optional<ForegroundApplication> HeadlessPlatform::keyboard_focus_application() {
  record("keyboard_focus_application");
  // A scripted nullopt ends the call here with no application. It does not fall through to
  // null_.applications.
  if (auto scripted = answer<std::optional<ForegroundApplication>>("keyboard_focus_application"))
    return std::move(*scripted);
  return null_.applications.keyboard_focus_application();
}

// The pid is neither checked nor recorded. With a script, -1 gets the same answer as the id of a
// running process; without one, null_.applications decides.
Result<> HeadlessPlatform::activate_application(std::int32_t pid) {
  record("activate_application");
  if (auto scripted = answer<Result<>>("activate_application")) return std::move(*scripted);
  return null_.applications.activate_application(pid);
}

// Independent of post_paste_keystroke: scripting false here does not make the keystroke itself
// fail, as neither method looks at the other's answer. Script both to model a system that refuses.
bool HeadlessPlatform::can_post_paste_keystroke() {
  record("can_post_paste_keystroke");
  if (auto scripted = answer<bool>("can_post_paste_keystroke")) return std::move(*scripted);
  return null_.applications.can_post_paste_keystroke();
}

Result<> HeadlessPlatform::post_paste_keystroke(std::optional<std::int32_t> pid) {
  record("post_paste_keystroke");
  if (auto scripted = answer<Result<>>("post_paste_keystroke")) return std::move(*scripted);
  return null_.applications.post_paste_keystroke(pid);
}

// No script asks null_.pasteboard, a scripted nullopt returns no count, and a scripted 7 returns
// 7. write_pasteboard does not alter a scripted count, so a test that needs a change has to script
// it.
std::optional<std::uint64_t> HeadlessPlatform::pasteboard_change_count() {
  record("pasteboard_change_count");
  if (auto scripted = answer<std::optional<std::uint64_t>>("pasteboard_change_count")) return std::move(*scripted);
  return null_.pasteboard.pasteboard_change_count();
}

// Script both this and write_pasteboard, or neither, where a test relies on the two agreeing: with
// one of them scripted, only the other reaches null_.pasteboard.
PasteboardSnapshot HeadlessPlatform::read_pasteboard() {
  record("read_pasteboard");
  if (auto scripted = answer<PasteboardSnapshot>("read_pasteboard")) return std::move(*scripted);
  return null_.pasteboard.read_pasteboard();
}

// The content, the marker and the concealed flag are left out of the record, so calls() cannot
// show whether a write was concealed. A scripted answer returns before null_.pasteboard sees any
// of them.
Result<> HeadlessPlatform::write_pasteboard(const PasteboardContent& content, std::string_view source_marker,
                                            bool concealed) {
  record("write_pasteboard");
  if (auto scripted = answer<Result<>>("write_pasteboard")) return std::move(*scripted);
  return null_.pasteboard.write_pasteboard(content, source_marker, concealed);
}

// The script cannot tell one bundle_id from another: a scripted true is returned for an editor as
// well as for a terminal.
bool HeadlessPlatform::is_terminal_application(std::string_view bundle_id) {
  record("is_terminal_application");
  if (auto scripted = answer<bool>("is_terminal_application")) return std::move(*scripted);
  return null_.applications.is_terminal_application(bundle_id);
}

// The edge does not shape a scripted icon: bytes made for 32 pixels come back as they are when the
// caller asks for 64. Only null_.applications is given the size.
std::optional<std::string> HeadlessPlatform::application_icon_png(std::string_view bundle_id, std::uint32_t edge) {
  record("application_icon_png");
  if (auto scripted = answer<std::optional<std::string>>("application_icon_png")) return std::move(*scripted);
  return null_.applications.application_icon_png(bundle_id, edge);
}

// A scripted application is returned without a look at the path, which need not exist. Nothing
// ties the answer to application_name, so script both if a test needs them to describe the same
// application.
Result<InstalledApplication> HeadlessPlatform::application_at_path(std::string_view path) {
  record("application_at_path");
  if (auto scripted = answer<Result<InstalledApplication>>("application_at_path")) return std::move(*scripted);
  return null_.applications.application_at_path(path);
}

std::optional<std::string> HeadlessPlatform::application_name(std::string_view bundle_id) {
  record("application_name");
  if (auto scripted = answer<std::optional<std::string>>("application_name")) return std::move(*scripted);
  return null_.applications.application_name(bundle_id);
}

std::optional<std::string> HeadlessPlatform::terminal_agent_session(const ForegroundApplication& application) {
  record("terminal_agent_session");
  if (auto scripted = answer<std::optional<std::string>>("terminal_agent_session")) return std::move(*scripted);
  return null_.applications.terminal_agent_session(application);
}

// Returns the type that insert_text and replace_selection take, but neither of them compares its
// target with the one given here.
std::optional<TextTarget> HeadlessPlatform::focused_text_target() {
  record("focused_text_target");
  if (auto scripted = answer<std::optional<TextTarget>>("focused_text_target")) return std::move(*scripted);
  return null_.applications.focused_text_target();
}

// Has no result to script, so null_.applications gets this call even in a test that scripts
// focused_text_target.
void HeadlessPlatform::prepare_text_target(const ForegroundApplication& application) {
  record("prepare_text_target");
  null_.applications.prepare_text_target(application);
}

// The text is not in calls(): the count shows that an insertion was asked for, not what was to be
// inserted. With a script, the text goes no further than this method.
Result<InsertOutcome> HeadlessPlatform::insert_text(const TextTarget& target, std::string_view text) {
  record("insert_text");
  if (auto scripted = answer<Result<InsertOutcome>>("insert_text")) return std::move(*scripted);
  return null_.applications.insert_text(target, text);
}

// An empty string and nullopt are different scripted answers, and the caller receives them as
// such.
std::optional<std::string> HeadlessPlatform::selected_text() {
  record("selected_text");
  if (auto scripted = answer<std::optional<std::string>>("selected_text")) return std::move(*scripted);
  return null_.applications.selected_text();
}

// A scripted outcome comes back without the expected text being compared with anything, not even
// with a scripted selected_text. To model a selection that changed in between, script the outcome
// or error the caller should meet.
Result<InsertOutcome> HeadlessPlatform::replace_selection(const TextTarget& target, std::string_view expected,
                                                          std::string_view replacement) {
  record("replace_selection");
  if (auto scripted = answer<Result<InsertOutcome>>("replace_selection")) return std::move(*scripted);
  return null_.applications.replace_selection(target, expected, replacement);
}

bool HeadlessPlatform::secure_keyboard_entry_active() {
  record("secure_keyboard_entry_active");
  if (auto scripted = answer<bool>("secure_keyboard_entry_active")) return std::move(*scripted);
  return null_.applications.secure_keyboard_entry_active();
}

// Asking here leaves an entry in calls(), while capabilities() reads the same script name
// silently. The count therefore covers direct questions only.
bool HeadlessPlatform::supports_clipboard_palette() {
  record("supports_clipboard_palette");
  if (auto scripted = answer<bool>("supports_clipboard_palette")) return std::move(*scripted);
  return null_.palette_panel.supports_clipboard_palette();
}

Result<> HeadlessPlatform::configure_palette_window(const desktop::window_shell::AppHandle& app,
                                                    std::string_view label) {
  record("configure_palette_window");
  if (auto scripted = answer<Result<>>("configure_palette_window")) return std::move(*scripted);
  return null_.palette_panel.configure_palette_window(app, label);
}

// A scripted pair is not held to the minimums. With min_width 400 and min_height 300, a scripted
// pair of 200 and 100 still comes back as 200 and 100.
Result<std::pair<double, double>> HeadlessPlatform::present_palette_window(const desktop::window_shell::AppHandle& app,
                                                                           std::string_view label, double width,
                                                                           double height, double min_width,
                                                                           double min_height) {
  record("present_palette_window");
  if (auto scripted = answer<Result<std::pair<double, double>>>("present_palette_window")) return std::move(*scripted);
  return null_.palette_panel.present_palette_window(app, label, width, height, min_width, min_height);
}

// A scripted present_palette_window does not make this true. Each method answers for itself, so
// script this one as well if the caller goes on to depend on it.
bool HeadlessPlatform::palette_window_is_key_on_active_space(const desktop::window_shell::AppHandle& app,
                                                             std::string_view label) {
  record("palette_window_is_key_on_active_space");
  if (auto scripted = answer<bool>("palette_window_is_key_on_active_space")) return std::move(*scripted);
  return null_.palette_panel.palette_window_is_key_on_active_space(app, label);
}

Result<> HeadlessPlatform::retake_palette_keyboard(const desktop::window_shell::AppHandle& app,
                                                   std::string_view label) {
  record("retake_palette_keyboard");
  if (auto scripted = answer<Result<>>("retake_palette_keyboard")) return std::move(*scripted);
  return null_.palette_panel.retake_palette_keyboard(app, label);
}

Result<> HeadlessPlatform::configure_app(const desktop::window_shell::AppHandle& app) {
  record("configure_app");
  if (auto scripted = answer<Result<>>("configure_app")) return std::move(*scripted);
  return null_.session.configure_app(app);
}

Result<> HeadlessPlatform::set_show_in_dock(const desktop::window_shell::AppHandle& app, bool show) {
  record("set_show_in_dock");
  if (auto scripted = answer<Result<>>("set_show_in_dock")) return std::move(*scripted);
  return null_.session.set_show_in_dock(app, show);
}

// The choice is not checked against a list here. An unknown one is recorded and passed on like any
// other, and a scripted answer keeps it from null_.session.
Result<> HeadlessPlatform::set_dock_icon(const desktop::window_shell::AppHandle& app, std::string_view choice) {
  record("set_dock_icon");
  if (auto scripted = answer<Result<>>("set_dock_icon")) return std::move(*scripted);
  return null_.session.set_dock_icon(app, choice);
}

// Each event handed over adds an entry, so a test that compares the whole of calls() must expect
// these between the operations it is about. Counting by name is not disturbed by them.
void HeadlessPlatform::handle_run_event(const desktop::window_shell::AppHandle& app,
                                        const desktop::window_shell::RunEvent& event) {
  record("handle_run_event");
  null_.session.handle_run_event(app, event);
}

// Has a script of its own: one set for application_icon_png is not used here, though both fall
// back to null_.applications.
std::optional<std::string> HeadlessPlatform::library_source_icon(std::string_view bundle_id) {
  record("library_source_icon");
  if (auto scripted = answer<std::optional<std::string>>("library_source_icon")) return std::move(*scripted);
  return null_.applications.library_source_icon(bundle_id);
}

// A scripted map is returned whole, whichever names are asked for. It may lack a requested name,
// which lets a test see how the caller takes a miss.
std::map<std::string, std::string> HeadlessPlatform::symbol_images(const std::vector<std::string>& names,
                                                                   std::string_view weight) {
  record("symbol_images");
  if (auto scripted = answer<std::map<std::string, std::string>>("symbol_images")) return std::move(*scripted);
  return null_.session.symbol_images(names, weight);
}

desktop::window_shell::WindowSpec HeadlessPlatform::window_builder(desktop::window_shell::WindowSpec builder) {
  record("window_builder");
  if (auto scripted = answer<desktop::window_shell::WindowSpec>("window_builder")) return std::move(*scripted);
  // The spec is this call's own by-value copy and is not read again, so it can be moved on.
  return Windows::window_builder(std::move(builder));
}

// A script for window_builder is not used here, nor in editor_window_builder. The fallback differs
// as well: null_.windows shapes this spec, while window_builder turns to Windows.
desktop::window_shell::WindowSpec HeadlessPlatform::library_window_builder(desktop::window_shell::WindowSpec builder) {
  record("library_window_builder");
  if (auto scripted = answer<desktop::window_shell::WindowSpec>("library_window_builder")) return std::move(*scripted);
  return null_.windows.library_window_builder(builder);
}

// With a script, success is only a return value: no window is focused from here, and
// foreground_window_focus_changed is not called.
Result<> HeadlessPlatform::focus_window(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("focus_window");
  if (auto scripted = answer<Result<>>("focus_window")) return std::move(*scripted);
  return null_.windows.focus_window(app, label);
}

Result<> HeadlessPlatform::focus_library(const desktop::window_shell::AppHandle& app) {
  record("focus_library");
  if (auto scripted = answer<Result<>>("focus_library")) return std::move(*scripted);
  // Windows's version runs on this object, not on null_. Any virtual method it calls would come
  // back to the overrides of this class, and so be recorded and open to scripting.
  return Windows::focus_library(app);
}

// An empty display is a valid argument and goes to null_.windows unchanged; what it means is
// decided there.
Result<> HeadlessPlatform::place_on_display(const desktop::window_shell::AppHandle& app, std::string_view label,
                                            std::optional<std::uint32_t> display) {
  record("place_on_display");
  if (auto scripted = answer<Result<>>("place_on_display")) return std::move(*scripted);
  return null_.windows.place_on_display(app, label, display);
}

Result<> HeadlessPlatform::focus_onboarding(const desktop::window_shell::AppHandle& app) {
  record("focus_onboarding");
  if (auto scripted = answer<Result<>>("focus_onboarding")) return std::move(*scripted);
  return Windows::focus_onboarding(app);
}

// Holding and releasing share one name, so a matched pair counts as 2, and calls() cannot show
// which of them came first.
Result<> HeadlessPlatform::hold_foreground_windows(const desktop::window_shell::AppHandle& app,
                                                   std::string_view hold_label, bool hold) {
  record("hold_foreground_windows");
  if (auto scripted = answer<Result<>>("hold_foreground_windows")) return std::move(*scripted);
  return null_.windows.hold_foreground_windows(app, hold_label, hold);
}

Result<> HeadlessPlatform::foreground_window_focus_changed(const desktop::window_shell::AppHandle& app,
                                                           std::string_view label, bool focused) {
  record("foreground_window_focus_changed");
  if (auto scripted = answer<Result<>>("foreground_window_focus_changed")) return std::move(*scripted);
  return null_.windows.foreground_window_focus_changed(app, label, focused);
}

desktop::window_shell::WindowSpec HeadlessPlatform::editor_window_builder(desktop::window_shell::WindowSpec builder) {
  record("editor_window_builder");
  if (auto scripted = answer<desktop::window_shell::WindowSpec>("editor_window_builder")) return std::move(*scripted);
  return null_.windows.editor_window_builder(builder);
}

Result<> HeadlessPlatform::configure_editor_window(const desktop::window_shell::AppHandle& app,
                                                   std::string_view label) {
  record("configure_editor_window");
  if (auto scripted = answer<Result<>>("configure_editor_window")) return std::move(*scripted);
  return null_.windows.configure_editor_window(app, label);
}

Result<> HeadlessPlatform::destroy_parked_editor(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("destroy_parked_editor");
  if (auto scripted = answer<Result<>>("destroy_parked_editor")) return std::move(*scripted);
  return null_.windows.destroy_parked_editor(app, label);
}

// HeadlessDesktopPlatform has its own version in place of this one, so a script for this name
// takes effect only on objects of other types.
Result<> HeadlessPlatform::toggle_activity(const desktop::window_shell::AppHandle& app) {
  record("toggle_activity");
  if (auto scripted = answer<Result<>>("toggle_activity")) return std::move(*scripted);
  return null_.windows.toggle_activity(app);
}

Result<std::string> HeadlessPlatform::debug_report(const desktop::window_shell::AppHandle& app) {
  record("debug_report");
  if (auto scripted = answer<Result<std::string>>("debug_report")) return std::move(*scripted);
  return null_.session.debug_report(app);
}

// Scripted visibility is not tied to set_window_visible: hiding a window does not turn a scripted
// true into false. Leave both unscripted so that null_.windows sees the change as well as the
// question.
bool HeadlessPlatform::window_is_visible(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("window_is_visible");
  if (auto scripted = answer<bool>("window_is_visible")) return std::move(*scripted);
  return null_.windows.window_is_visible(app, label);
}

Result<> HeadlessPlatform::set_window_visible(const desktop::window_shell::AppHandle& app, std::string_view label,
                                              bool visible) {
  record("set_window_visible");
  if (auto scripted = answer<Result<>>("set_window_visible")) return std::move(*scripted);
  return null_.windows.set_window_visible(app, label, visible);
}

// Returns a sample and not a Result, so a script can vary the sample but cannot make the call
// fail.
PointerSample HeadlessPlatform::voice_pointer() {
  record("voice_pointer");
  if (auto scripted = answer<PointerSample>("voice_pointer")) return std::move(*scripted);
  return null_.voice_overlay.voice_pointer();
}

// Preparing, beginning and finishing are recorded under separate names, so calls() shows their
// order. Nothing here enforces it: begin_voice_input with no preparation before it is recorded and
// answered all the same.
Result<> HeadlessPlatform::prepare_voice_input(const desktop::window_shell::AppHandle& app) {
  record("prepare_voice_input");
  if (auto scripted = answer<Result<>>("prepare_voice_input")) return std::move(*scripted);
  return null_.voice_overlay.prepare_voice_input(app);
}

Result<> HeadlessPlatform::begin_voice_input(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("begin_voice_input");
  if (auto scripted = answer<Result<>>("begin_voice_input")) return std::move(*scripted);
  return null_.voice_overlay.begin_voice_input(app, label);
}

// Returns a value but looks up no script: an answer set under this name has no effect, and the
// future is the one from null_.voice_overlay. The name is recorded when the call starts, not when
// the future is ready.
std::future<bool> HeadlessPlatform::finish_voice_input(const desktop::window_shell::AppHandle& app,
                                                       std::string_view label) {
  record("finish_voice_input");
  return null_.voice_overlay.finish_voice_input(app, label);
}

Result<> HeadlessPlatform::configure_voice_overlay(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                   const core::geometry::Rect& area) {
  record("configure_voice_overlay");
  if (auto scripted = answer<Result<>>("configure_voice_overlay")) return std::move(*scripted);
  return null_.voice_overlay.configure_voice_overlay(app, label, area);
}

Result<> HeadlessPlatform::reveal_voice_overlay_content(const desktop::window_shell::AppHandle& app,
                                                        std::string_view label) {
  record("reveal_voice_overlay_content");
  if (auto scripted = answer<Result<>>("reveal_voice_overlay_content")) return std::move(*scripted);
  return null_.voice_overlay.reveal_voice_overlay_content(app, label);
}

// Unlike reveal_voice_overlay_content, this cannot fail or be scripted, so null_.voice_overlay is
// told of the concealment even where a script answered the reveal.
void HeadlessPlatform::conceal_voice_overlay_content(const desktop::window_shell::AppHandle& app,
                                                     std::string_view label) {
  record("conceal_voice_overlay_content");
  null_.voice_overlay.conceal_voice_overlay_content(app, label);
}

// A scripted false does not stop present_voice_hud, which still records its frames and passes them
// on.
bool HeadlessPlatform::prepare_voice_hud(const desktop::window_shell::AppHandle& app) {
  record("prepare_voice_hud");
  if (auto scripted = answer<bool>("prepare_voice_hud")) return std::move(*scripted);
  return null_.voice_overlay.prepare_voice_hud(app);
}

// An empty frame is recorded like a full one: three frames and one nullopt make a count of 4.
void HeadlessPlatform::present_voice_hud(const desktop::window_shell::AppHandle& app,
                                         const std::optional<core::voice_gesture::HudFrame>& frame) {
  record("present_voice_hud");
  null_.voice_overlay.present_voice_hud(app, frame);
}

// Falls back to null_.screenshots, not to null_.voice_overlay as the voice methods above do;
// capture_voice_display does the same.
Result<VoiceDisplay> HeadlessPlatform::voice_display(const desktop::window_shell::AppHandle& app) {
  record("voice_display");
  if (auto scripted = answer<Result<VoiceDisplay>>("voice_display")) return std::move(*scripted);
  return null_.screenshots.voice_display(app);
}

// A scripted capture is not matched against the display passed in. A test that scripts
// voice_display too has to choose values that agree.
Result<Capture> HeadlessPlatform::capture_voice_display(const desktop::window_shell::AppHandle& app,
                                                        const VoiceDisplay& display) {
  record("capture_voice_display");
  if (auto scripted = answer<Result<Capture>>("capture_voice_display")) return std::move(*scripted);
  return null_.screenshots.capture_voice_display(app, display);
}

// Returns a plain SourceContext, so a failure cannot be scripted. Both areas are ignored when a
// script answers.
desktop::records::SourceContext HeadlessPlatform::voice_source_context(const desktop::window_shell::AppHandle& app,
                                                                       const core::geometry::Rect& snapshot_area,
                                                                       const core::geometry::Rect& captured_area) {
  record("voice_source_context");
  if (auto scripted = answer<desktop::records::SourceContext>("voice_source_context")) return std::move(*scripted);
  return null_.screen_reading.voice_source_context(app, snapshot_area, captured_area);
}

desktop::records::SourceContext HeadlessPlatform::capture_source_snapshot(const core::geometry::Rect& area) {
  record("capture_source_snapshot");
  if (auto scripted = answer<desktop::records::SourceContext>("capture_source_snapshot")) return std::move(*scripted);
  return null_.screen_reading.capture_source_snapshot(area);
}

// A scripted context replaces the one passed in and is not added to it: what was gathered before
// this call is lost unless the script repeats it.
desktop::records::SourceContext HeadlessPlatform::enrich_capture_sources(desktop::records::SourceContext context,
                                                                         const core::geometry::Rect& captured_area) {
  record("enrich_capture_sources");
  if (auto scripted = answer<desktop::records::SourceContext>("enrich_capture_sources")) return std::move(*scripted);
  return null_.screen_reading.enrich_capture_sources(context, captured_area);
}

// Has a script name apart from enrich_capture_sources, so a test can give the two different
// results, and calls() shows which one was asked.
desktop::records::SourceContext HeadlessPlatform::enrich_capture_sources_after_preview(
    desktop::records::SourceContext context, const core::geometry::Rect& captured_area) {
  record("enrich_capture_sources_after_preview");
  if (auto scripted = answer<desktop::records::SourceContext>("enrich_capture_sources_after_preview"))
    return std::move(*scripted);
  return null_.screen_reading.enrich_capture_sources_after_preview(context, captured_area);
}

// The list of sources may be empty, and a scripted map is still returned, with entries for sources
// that were not asked about.
std::map<std::string, std::string> HeadlessPlatform::voice_source_icons(
    const std::vector<desktop::records::CaptureSource>& sources) {
  record("voice_source_icons");
  if (auto scripted = answer<std::map<std::string, std::string>>("voice_source_icons")) return std::move(*scripted);
  return null_.screen_reading.voice_source_icons(sources);
}

Result<> HeadlessPlatform::prepare_text_recognition() {
  record("prepare_text_recognition");
  if (auto scripted = answer<Result<>>("prepare_text_recognition")) return std::move(*scripted);
  return null_.image_analysis.prepare_text_recognition();
}

Result<> HeadlessPlatform::open_accessibility_settings() {
  record("open_accessibility_settings");
  if (auto scripted = answer<Result<>>("open_accessibility_settings")) return std::move(*scripted);
  return null_.screen_reading.open_accessibility_settings();
}

// This method, capture_window and capture_text_region share null_.region_picker but not their
// scripts: an answer for one leaves the other two on the fallback.
Result<Capture> HeadlessPlatform::capture_region() {
  record("capture_region");
  if (auto scripted = answer<Result<Capture>>("capture_region")) return std::move(*scripted);
  return null_.region_picker.capture_region();
}

Result<Capture> HeadlessPlatform::capture_window(const desktop::window_shell::AppHandle& app) {
  record("capture_window");
  if (auto scripted = answer<Result<Capture>>("capture_window")) return std::move(*scripted);
  return null_.region_picker.capture_window(app);
}

// The capture and its source are scripted as one pair, inside one Result, so an error takes the
// place of both. The position is not recorded and does not choose the answer.
Result<std::pair<Capture, desktop::records::CaptureSource>> HeadlessPlatform::capture_window_at_pointer(
    bool exclude_own, double x, double y) {
  record("capture_window_at_pointer");
  if (auto scripted = answer<Result<std::pair<Capture, desktop::records::CaptureSource>>>("capture_window_at_pointer"))
    return std::move(*scripted);
  return null_.screenshots.capture_window_at_pointer(exclude_own, x, y);
}

Result<ScrollingTarget> HeadlessPlatform::scrolling_target(const Capture& selection, bool skip_own_windows) {
  record("scrolling_target");
  if (auto scripted = answer<Result<ScrollingTarget>>("scrolling_target")) return std::move(*scripted);
  return null_.scrolling.scrolling_target(selection, skip_own_windows);
}

// A scripted frame is not tied to the distance scrolled: scrolling_step does nothing to change it.
Result<desktop::records::RgbaImage> HeadlessPlatform::scrolling_frame(const ScrollingTarget& target,
                                                                      bool hide_own_windows) {
  record("scrolling_frame");
  if (auto scripted = answer<Result<desktop::records::RgbaImage>>("scrolling_frame")) return std::move(*scripted);
  return null_.scrolling.scrolling_frame(target, hide_own_windows);
}

// The distance is neither recorded nor summed here. Three steps of 100 leave three equal entries
// in calls() and no trace of the 300.
Result<> HeadlessPlatform::scrolling_step(const ScrollingTarget& target, double distance) {
  record("scrolling_step");
  if (auto scripted = answer<Result<>>("scrolling_step")) return std::move(*scripted);
  return null_.scrolling.scrolling_step(target, distance);
}

// Does not gate scrolling_step: with false scripted here, a step is still recorded and answered.
bool HeadlessPlatform::scrolling_automatic_available() {
  record("scrolling_automatic_available");
  if (auto scripted = answer<bool>("scrolling_automatic_available")) return std::move(*scripted);
  return null_.scrolling.scrolling_automatic_available();
}

ScrollEnd HeadlessPlatform::scrolling_at_end(const ScrollingTarget& target) {
  record("scrolling_at_end");
  if (auto scripted = answer<ScrollEnd>("scrolling_at_end")) return *scripted;
  return null_.scrolling.scrolling_at_end(target);
}

Result<> HeadlessPlatform::present_scroll_shade(const desktop::window_shell::AppHandle& app,
                                                const core::geometry::Rect& selection) {
  record("present_scroll_shade");
  if (auto scripted = answer<Result<>>("present_scroll_shade")) return std::move(*scripted);
  return null_.scroll_shade.present_scroll_shade(app, selection);
}

// Looks up no script, so it reaches null_.scroll_shade even where present_scroll_shade was
// scripted. A clear can thus arrive there for a shade it was not asked to present.
void HeadlessPlatform::clear_scroll_shade(const desktop::window_shell::AppHandle& app) {
  record("clear_scroll_shade");
  null_.scroll_shade.clear_scroll_shade(app);
}

Result<Capture> HeadlessPlatform::capture_text_region() {
  record("capture_text_region");
  if (auto scripted = answer<Result<Capture>>("capture_text_region")) return std::move(*scripted);
  return null_.region_picker.capture_text_region();
}

// The bytes are not decoded here: a script returns its text for whatever is passed in, even an
// empty view.
Result<std::string> HeadlessPlatform::recognize_text(std::string_view png) {
  record("recognize_text");
  if (auto scripted = answer<Result<std::string>>("recognize_text")) return std::move(*scripted);
  return null_.image_analysis.recognize_text(png);
}

Result<ImageObservations> HeadlessPlatform::classify_image(std::string_view png) {
  record("classify_image");
  if (auto scripted = answer<Result<ImageObservations>>("classify_image")) return std::move(*scripted);
  return null_.image_analysis.classify_image(png);
}

Result<Capture> HeadlessPlatform::capture_color_picker(const desktop::window_shell::AppHandle& app) {
  record("capture_color_picker");
  if (auto scripted = answer<Result<Capture>>("capture_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.capture_color_picker(app);
}

Result<> HeadlessPlatform::configure_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label,
                                                  const core::geometry::Rect& frame) {
  record("configure_color_picker");
  if (auto scripted = answer<Result<>>("configure_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.configure_color_picker(app, label, frame);
}

// Where nothing is scripted, capabilities() takes this as true, while this method asks
// null_.color_picker_panel. Script the name where a test needs the two to agree.
bool HeadlessPlatform::reuses_color_picker() {
  record("reuses_color_picker");
  if (auto scripted = answer<bool>("reuses_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.reuses_color_picker();
}

Result<> HeadlessPlatform::prepare_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("prepare_color_picker");
  if (auto scripted = answer<Result<>>("prepare_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.prepare_color_picker(app, label);
}

// No order is enforced between preparing, staging and presenting: each call is recorded and
// answered for itself. A test that cares about the order compares positions in calls().
Result<> HeadlessPlatform::stage_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("stage_color_picker");
  if (auto scripted = answer<Result<>>("stage_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.stage_color_picker(app, label);
}

Result<> HeadlessPlatform::present_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("present_color_picker");
  if (auto scripted = answer<Result<>>("present_color_picker")) return std::move(*scripted);
  return null_.color_picker_panel.present_color_picker(app, label);
}

// Reaches null_.color_picker_panel even if scripts answered the calls that presented the picker.
void HeadlessPlatform::hide_color_picker(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("hide_color_picker");
  null_.color_picker_panel.hide_color_picker(app, label);
}

std::optional<desktop::records::Point> HeadlessPlatform::color_picker_pointer(
    const desktop::window_shell::AppHandle& app, const core::geometry::Rect& frame) {
  record("color_picker_pointer");
  // A scripted nullopt is returned as no point. A scripted point is not checked against the frame:
  // with a frame 100 wide, an x of 500 comes back as it is.
  if (auto scripted = answer<std::optional<desktop::records::Point>>("color_picker_pointer"))
    return std::move(*scripted);
  return null_.color_picker_panel.color_picker_pointer(app, frame);
}

// restore_activation takes a snapshot and not an optional, so a caller has to deal with an empty
// result before it can restore. Scripting nullopt exercises that case.
std::optional<ActivationSnapshot> HeadlessPlatform::activation_snapshot(const desktop::window_shell::AppHandle& app) {
  record("activation_snapshot");
  if (auto scripted = answer<std::optional<ActivationSnapshot>>("activation_snapshot")) return std::move(*scripted);
  return null_.color_picker_panel.activation_snapshot(app);
}

void HeadlessPlatform::restore_activation(const desktop::window_shell::AppHandle& app,
                                          const ActivationSnapshot& snapshot) {
  record("restore_activation");
  null_.color_picker_panel.restore_activation(app, snapshot);
}

Result<Capture> HeadlessPlatform::capture_full() {
  record("capture_full");
  if (auto scripted = answer<Result<Capture>>("capture_full")) return std::move(*scripted);
  return null_.screenshots.capture_full();
}

// Nothing here pairs this with restore_windows_to_capture: labels are not compared, and a restore
// is accepted without an exclusion before it. A test can compare the two counts, say 2 and 2, but
// not which labels were named.
Result<> HeadlessPlatform::exclude_windows_from_capture(const desktop::window_shell::AppHandle& app,
                                                        const std::vector<std::string>& labels) {
  record("exclude_windows_from_capture");
  if (auto scripted = answer<Result<>>("exclude_windows_from_capture")) return std::move(*scripted);
  return null_.windows.exclude_windows_from_capture(app, labels);
}

Result<> HeadlessPlatform::restore_windows_to_capture(const desktop::window_shell::AppHandle& app,
                                                      const std::vector<std::string>& labels) {
  record("restore_windows_to_capture");
  if (auto scripted = answer<Result<>>("restore_windows_to_capture")) return std::move(*scripted);
  return null_.windows.restore_windows_to_capture(app, labels);
}

// An empty map inside a successful Result and an error are different answers. Either can be
// scripted, and both return before null_.session is asked.
Result<std::map<std::string, json::Value>> HeadlessPlatform::legacy_settings() {
  record("legacy_settings");
  if (auto scripted = answer<Result<std::map<std::string, json::Value>>>("legacy_settings"))
    return std::move(*scripted);
  return null_.session.legacy_settings();
}

bool HeadlessPlatform::login_item_enabled() {
  record("login_item_enabled");
  if (auto scripted = answer<bool>("login_item_enabled")) return std::move(*scripted);
  return null_.session.login_item_enabled();
}

// Does not update a scripted login_item_enabled: after a call with true, a scripted false there is
// still false.
Result<> HeadlessPlatform::set_login_item_enabled(bool enabled) {
  record("set_login_item_enabled");
  if (auto scripted = answer<Result<>>("set_login_item_enabled")) return std::move(*scripted);
  return null_.session.set_login_item_enabled(enabled);
}

// A scripted answer returns before the handler is passed on. The handler is then dropped, and
// fire_hotkey has nothing from this call to run, even if the script said success. Leave this
// unscripted in tests that go on to fire the action.
Result<> HeadlessPlatform::register_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action,
                                           std::string_view shortcut, HotkeyHandler handler) {
  record("register_hotkey");
  if (auto scripted = answer<Result<>>("register_hotkey")) return std::move(*scripted);
  return null_.shortcuts.register_hotkey(app, action, shortcut, handler);
}

// With a script, even a successful one, null_.shortcuts is not told, so this call does not remove
// a handler registered there earlier.
Result<> HeadlessPlatform::unregister_hotkey(const desktop::window_shell::AppHandle& app, HotkeyAction action) {
  record("unregister_hotkey");
  if (auto scripted = answer<Result<>>("unregister_hotkey")) return std::move(*scripted);
  return null_.shortcuts.unregister_hotkey(app, action);
}

// Falls back to Shortcuts's own version, as open_hotkey_settings does, while registration goes to
// null_.shortcuts. A scripted nullopt is returned as no help text.
std::optional<std::string> HeadlessPlatform::hotkey_failure_help(std::string_view binding_display) {
  record("hotkey_failure_help");
  if (auto scripted = answer<std::optional<std::string>>("hotkey_failure_help")) return std::move(*scripted);
  return Shortcuts::hotkey_failure_help(binding_display);
}

Result<> HeadlessPlatform::open_hotkey_settings(const desktop::window_shell::AppHandle& app) {
  record("open_hotkey_settings");
  if (auto scripted = answer<Result<>>("open_hotkey_settings")) return std::move(*scripted);
  return Shortcuts::open_hotkey_settings(app);
}

Result<> HeadlessPlatform::record_shortcut(const desktop::window_shell::AppHandle& app, bool active) {
  record("record_shortcut");
  if (auto scripted = answer<Result<>>("record_shortcut")) return std::move(*scripted);
  return null_.shortcuts.record_shortcut(app, active);
}

// An empty list can be scripted as a success, which the caller must keep apart from an error.
Result<std::vector<desktop::records::WindowInfo>> HeadlessPlatform::window_geometry() {
  record("window_geometry");
  if (auto scripted = answer<Result<std::vector<desktop::records::WindowInfo>>>("window_geometry"))
    return std::move(*scripted);
  return null_.screen_reading.window_geometry();
}

Result<core::grounding::VisionObservations> HeadlessPlatform::analyze_image(std::string_view png) {
  record("analyze_image");
  if (auto scripted = answer<Result<core::grounding::VisionObservations>>("analyze_image")) return std::move(*scripted);
  return null_.image_analysis.analyze_image(png);
}

// A scripted pair is not scaled: 40 and 12 come back for a font_size of 10 as for one of 20, and
// for a short text as for a long one.
std::pair<double, double> HeadlessPlatform::measure_text(std::string_view text, double font_size) {
  record("measure_text");
  if (auto scripted = answer<std::pair<double, double>>("measure_text")) return std::move(*scripted);
  return null_.image_analysis.measure_text(text, font_size);
}

// Scripted candidates are not clipped to the image rectangle, so the test has to keep them within
// it where that matters.
Result<std::vector<core::grounding::GroundingCandidate>> HeadlessPlatform::salient_objects(
    std::string_view png, const core::geometry::Rect& image) {
  record("salient_objects");
  if (auto scripted = answer<Result<std::vector<core::grounding::GroundingCandidate>>>("salient_objects"))
    return std::move(*scripted);
  return null_.image_analysis.salient_objects(png, image);
}

// No conversion between the capture and the image size is done here. Scripted observations must
// already be in the coordinates the caller expects.
Result<AccessibilityObservations> HeadlessPlatform::analyze_accessibility(
    const std::vector<desktop::records::Point>& probes, const core::geometry::Rect& capture, double image_width,
    double image_height) {
  record("analyze_accessibility");
  if (auto scripted = answer<Result<AccessibilityObservations>>("analyze_accessibility")) return std::move(*scripted);
  return null_.screen_reading.analyze_accessibility(probes, capture, image_width, image_height);
}

// A call to request_microphone_permission does not alter a permission scripted here, whatever the
// completion is told.
MicrophonePermission HeadlessPlatform::microphone_permission() {
  record("microphone_permission");
  if (auto scripted = answer<MicrophonePermission>("microphone_permission")) return std::move(*scripted);
  return null_.audio.microphone_permission();
}

// The outcome reaches the caller only through the completion, and when it runs and with which
// value is up to null_.audio. mutex_ is already free at this point, so a completion that runs at
// once may call other recording methods.
void HeadlessPlatform::request_microphone_permission(std::function<void(bool)> completion) {
  record("request_microphone_permission");
  null_.audio.request_microphone_permission(completion);
}

// A test that keeps its own copy of the scripted shared_ptr holds the same AudioRecording that the
// caller gets, and can watch it from outside.
Result<std::shared_ptr<AudioRecording>> HeadlessPlatform::start_audio_recording(std::optional<std::string> device) {
  record("start_audio_recording");
  if (auto scripted = answer<Result<std::shared_ptr<AudioRecording>>>("start_audio_recording"))
    return std::move(*scripted);
  return null_.audio.start_audio_recording(device);
}

// Has no script, unlike start_audio_recording, so null_.audio is given the device even in a test
// that scripts the start.
void HeadlessPlatform::prepare_audio_recording(std::optional<std::string> device) {
  record("prepare_audio_recording");
  null_.audio.prepare_audio_recording(device);
}

Result<std::vector<MicrophoneDevice>> HeadlessPlatform::microphones() {
  record("microphones");
  if (auto scripted = answer<Result<std::vector<MicrophoneDevice>>>("microphones")) return std::move(*scripted);
  return null_.audio.microphones();
}

std::shared_ptr<OutputVolume> HeadlessPlatform::output_volume() {
  record("output_volume");
  // The if tests the optional, not the pointer inside it. A scripted null pointer is returned as
  // null, and null_.audio is not asked.
  if (auto scripted = answer<std::shared_ptr<OutputVolume>>("output_volume")) return std::move(*scripted);
  return null_.audio.output_volume();
}

// A scripted empty list is an answer too and does not fall back to null_.programs.
std::vector<std::string> HeadlessPlatform::speech_executables() {
  record("speech_executables");
  if (auto scripted = answer<std::vector<std::string>>("speech_executables")) return std::move(*scripted);
  return null_.programs.speech_executables();
}

Result<core::model::ModelPaths> HeadlessPlatform::model_paths(const desktop::window_shell::AppHandle& app) {
  record("model_paths");
  if (auto scripted = answer<Result<core::model::ModelPaths>>("model_paths")) return std::move(*scripted);
  return null_.programs.model_paths(app);
}

// A scripted success does not mean that the process has ended: nothing was asked of
// null_.programs, so a real child is still the test's own to stop.
Result<> HeadlessPlatform::terminate_child(std::int32_t pid) {
  record("terminate_child");
  if (auto scripted = answer<Result<>>("terminate_child")) return std::move(*scripted);
  return null_.programs.terminate_child(pid);
}

// Recorded apart from write_pasteboard and clipboard_write_files, though all three fall back to
// null_.pasteboard. A test for no clipboard writes has to check each of the names.
Result<> HeadlessPlatform::clipboard_write_image(std::string_view png) {
  record("clipboard_write_image");
  if (auto scripted = answer<Result<>>("clipboard_write_image")) return std::move(*scripted);
  return null_.pasteboard.clipboard_write_image(png);
}

Result<> HeadlessPlatform::clipboard_write_files(const std::vector<std::string>& paths) {
  record("clipboard_write_files");
  if (auto scripted = answer<Result<>>("clipboard_write_files")) return std::move(*scripted);
  return null_.pasteboard.clipboard_write_files(paths);
}

Result<> HeadlessPlatform::dismiss_card(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("dismiss_card");
  if (auto scripted = answer<Result<>>("dismiss_card")) return std::move(*scripted);
  return null_.preview_cards.dismiss_card(app, label);
}

// A scripted 0 is a successful answer and not an error; the caller sees a Result that holds 0.
Result<std::uint32_t> HeadlessPlatform::preview_capacity(const desktop::window_shell::AppHandle& app) {
  record("preview_capacity");
  if (auto scripted = answer<Result<std::uint32_t>>("preview_capacity")) return std::move(*scripted);
  return null_.preview_cards.preview_capacity(app);
}

Result<std::vector<PreviewDisplay>> HeadlessPlatform::preview_displays(const desktop::window_shell::AppHandle& app) {
  record("preview_displays");
  if (auto scripted = answer<Result<std::vector<PreviewDisplay>>>("preview_displays")) return std::move(*scripted);
  return null_.preview_cards.preview_displays(app);
}

Result<bool> HeadlessPlatform::preview_hovered(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("preview_hovered");
  // Three questions are stacked here: whether an answer is scripted, whether its Result succeeded,
  // and the bool itself. A scripted Result that holds false is returned as a success with the
  // value false.
  if (auto scripted = answer<Result<bool>>("preview_hovered")) return std::move(*scripted);
  return null_.preview_cards.preview_hovered(app, label);
}

Result<std::optional<desktop::records::Point>> HeadlessPlatform::preview_pointer(
    const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("preview_pointer");
  // A script can give an error, a success that holds nullopt, or a success that holds a point. The
  // if tells only whether one of these was scripted.
  if (auto scripted = answer<Result<std::optional<desktop::records::Point>>>("preview_pointer"))
    return std::move(*scripted);
  return null_.preview_cards.preview_pointer(app, label);
}

// The new size is not worked out here. Base size and delta go to null_.preview_cards unchanged,
// and a negative delta is not refused.
Result<> HeadlessPlatform::resize_pin(const desktop::window_shell::AppHandle& app, std::string_view label,
                                      double base_width, double base_height, double delta) {
  record("resize_pin");
  if (auto scripted = answer<Result<>>("resize_pin")) return std::move(*scripted);
  return null_.preview_cards.resize_pin(app, label, base_width, base_height, delta);
}

// Nothing here makes a scripted name unique: two calls given the same answer return the same
// string.
std::string HeadlessPlatform::screenshot_file_name() {
  record("screenshot_file_name");
  if (auto scripted = answer<std::string>("screenshot_file_name")) return std::move(*scripted);
  return null_.programs.screenshot_file_name();
}

bool HeadlessPlatform::draws_cards() {
  record("draws_cards");
  if (auto scripted = answer<bool>("draws_cards")) return std::move(*scripted);
  return null_.preview_cards.draws_cards();
}

// One letter apart from prepare_card, which is another operation: this one falls back to
// null_.preview_cards, that one to PreviewCards. Mind the spelling in scripts and counts.
Result<> HeadlessPlatform::prepare_cards(const desktop::window_shell::AppHandle& app) {
  record("prepare_cards");
  if (auto scripted = answer<Result<>>("prepare_cards")) return std::move(*scripted);
  return null_.preview_cards.prepare_cards(app);
}

Result<> HeadlessPlatform::show_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                     const desktop::records::CardContent& content) {
  record("show_card");
  if (auto scripted = answer<Result<>>("show_card")) return std::move(*scripted);
  return null_.preview_cards.show_card(app, label, content);
}

// An update for a label that was never shown is not refused here. It is recorded and then answered
// by the script or by null_.preview_cards.
Result<> HeadlessPlatform::update_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                       const desktop::records::CardContent& content) {
  record("update_card");
  if (auto scripted = answer<Result<>>("update_card")) return std::move(*scripted);
  return null_.preview_cards.update_card(app, label, content);
}

Result<> HeadlessPlatform::prepare_card(const desktop::window_shell::AppHandle& app, std::string_view label) {
  record("prepare_card");
  if (auto scripted = answer<Result<>>("prepare_card")) return std::move(*scripted);
  return PreviewCards::prepare_card(app, label);
}

// The kind and slot pass through as plain integers without a range check, so -1 is handed on like
// any other value.
Result<> HeadlessPlatform::configure_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                          std::int64_t kind, std::int64_t slot, double width, double height) {
  record("configure_card");
  if (auto scripted = answer<Result<>>("configure_card")) return std::move(*scripted);
  return null_.preview_cards.configure_card(app, label, kind, slot, width, height);
}

// The labels are passed on in the order given. An empty list is recorded and handed on as well.
Result<> HeadlessPlatform::place_card_column(const desktop::window_shell::AppHandle& app,
                                             const std::vector<std::string>& labels, double x, double y) {
  record("place_card_column");
  if (auto scripted = answer<Result<>>("place_card_column")) return std::move(*scripted);
  return null_.preview_cards.place_card_column(app, labels, x, y);
}

Result<> HeadlessPlatform::push_card_column(const desktop::window_shell::AppHandle& app) {
  record("push_card_column");
  if (auto scripted = answer<Result<>>("push_card_column")) return std::move(*scripted);
  return PreviewCards::push_card_column(app);
}

// Recorded apart from drag_files: a single file dragged through that method does not count as a
// drag_out.
Result<> HeadlessPlatform::drag_out(const desktop::window_shell::AppHandle& app, std::string_view label,
                                    std::string_view path) {
  record("drag_out");
  if (auto scripted = answer<Result<>>("drag_out")) return std::move(*scripted);
  return null_.windows.drag_out(app, label, path);
}

Result<> HeadlessPlatform::drag_files(const desktop::window_shell::AppHandle& app, std::string_view label,
                                      const std::vector<std::string>& paths) {
  record("drag_files");
  if (auto scripted = answer<Result<>>("drag_files")) return std::move(*scripted);
  return null_.windows.drag_files(app, label, paths);
}

// Neither recorded nor open to scripting: calls() gets no entry, and an answer set under this name
// has no effect. A test sees such a call only through the returned Result and what the opener
// does.
Result<> HeadlessPlatform::open_uri(std::string_view uri) { return linux_platform::opener::open_uri(uri); }

// Goes to the Linux opener in the same way as open_uri, so the path should be one the test can let
// the opener act on.
Result<> HeadlessPlatform::reveal(const std::filesystem::path& path) { return linux_platform::opener::reveal(path); }

}  // namespace quorbit::platform
