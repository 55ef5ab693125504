// LinuxBackend's operations of application integration: each forwards to the module of
// its feature in this folder (see app_integration.h for what each does on Linux).
#include <glib.h>

#include "core/process/install_layout.h"
#include "desktop/platform/linux/applications/app_focus.h"
#include "desktop/platform/linux/audio/audio_inputs.h"
#include "desktop/platform/linux/audio/microphone.h"
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/session/install_paths.h"
#include "desktop/platform/linux/session/legacy_settings.h"
#include "desktop/platform/linux/session/presence.h"
#include "desktop/platform/web_cards.h"
#include "desktop/records/window_labels.h"

namespace quorbit::platform {

namespace integration = linux_platform;

Result<ProcessCommand> LinuxBackend::video_helper_command(const AppHandle&) {
  return integration::video_helper_command(core::process::running_program());
}

// The XDG Videos folder (user-dirs.dirs), where the save dialog of an export opens.
std::optional<std::string> LinuxBackend::default_recording_directory(const AppHandle&) {
  const char* videos = g_get_user_special_dir(G_USER_DIRECTORY_VIDEOS);
  if (videos == nullptr || *videos == '\0') return std::nullopt;
  return std::string(videos);
}

std::optional<PresenceSample> LinuxBackend::presence() {
  // One sampler for the process: its X and bus connections are kept between samples.
  static integration::PresenceSampler sampler;
  return sampler.sample();
}

MicrophonePermission LinuxBackend::microphone_permission() {
  // No prompt exists: access is there while the sound server answers with an input.
  return microphone().available() ? MicrophonePermission::granted : MicrophonePermission::unavailable;
}

void LinuxBackend::request_microphone_permission(std::function<void(bool)> completion) {
  // Nothing to ask for: the answer is whether an input is there.
  bool granted = microphone_permission() == MicrophonePermission::granted;
  if (completion) completion(granted);
}

std::optional<ForegroundApplication> LinuxBackend::keyboard_focus_application() {
  auto* connection = integration::focus_connection();
  if (connection == nullptr) return std::nullopt;
  return integration::keyboard_focus_application(*connection);
}

Result<> LinuxBackend::activate_application(std::int32_t pid) {
  auto* connection = integration::focus_connection();
  if (connection == nullptr) return std::unexpected(PlatformError::native("That app is no longer running."));
  return integration::activate_application(*connection, pid);
}

std::optional<std::string> LinuxBackend::application_icon_png(std::string_view bundle_id, std::uint32_t edge) {
  return integration::application_icon_png(bundle_id, edge);
}

Result<InstalledApplication> LinuxBackend::application_at_path(std::string_view path) {
  return integration::application_at_path(path);
}

std::optional<std::string> LinuxBackend::application_name(std::string_view bundle_id) {
  return integration::application_name(bundle_id);
}

bool LinuxBackend::can_post_paste_keystroke() { return integration::xtest_available(); }
bool LinuxBackend::scrolling_automatic_available() { return integration::xtest_available(); }

Result<> LinuxBackend::configure_app(const AppHandle& app) { return integration::configure_app(app); }

Result<> LinuxBackend::set_show_in_dock(const AppHandle& app, bool show) {
  return integration::set_show_in_dock(app, show);
}

WindowSpec LinuxBackend::window_builder(WindowSpec builder) {
  if (desktop::records::is_foreground(builder.label)) builder.skip_taskbar = !integration::show_in_taskbar().load();
  return builder;
}

Result<std::map<std::string, json::Value>> LinuxBackend::legacy_settings() { return integration::legacy_settings(); }

bool LinuxBackend::login_item_enabled() { return integration::login_item_enabled(); }
Result<> LinuxBackend::set_login_item_enabled(bool enabled) { return integration::set_login_item_enabled(enabled); }

std::vector<std::string> LinuxBackend::speech_executables() { return integration::speech_executables(); }
Result<ModelPaths> LinuxBackend::model_paths(const AppHandle&) { return integration::model_paths(); }
Result<> LinuxBackend::terminate_child(std::int32_t pid) { return integration::terminate_child(pid); }

std::string LinuxBackend::screenshot_file_name() {
  return web_cards::screenshot_file_name(std::chrono::system_clock::now());
}

}  // namespace quorbit::platform
