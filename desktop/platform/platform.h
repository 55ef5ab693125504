// The one interface through which all operating-system work of the program goes:
// 157 operations in a fixed order (the order of declaration below). Twenty-one keep the
// body the interface gives them (marked "default" in platform.cpp); every implementation
// provides the others. Implementations: HeadlessPlatform (headless/), which records
// calls and answers scripted values, and the Linux platform.
//
// The platform object is made once at start-up and shared by every thread through the
// managed state `Shell`. Operations may be called from any thread; those with window
// work run it on the main thread through main_thread.h.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <functional>
#include <future>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/voice_gesture/publisher.h"
#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

using desktop::window_shell::AppHandle;
using desktop::window_shell::RunEvent;
using desktop::window_shell::ShellError;
using desktop::window_shell::WindowSpec;
using ShellResult = std::expected<void, ShellError>;

// A tray icon of the shell, by its identifier ("main").
struct TrayIcon {
  std::string id = "main";
};

// A running microphone recording (start_audio_recording). Dropping the last handle
// releases the input. Thread-safe: the recording takes, its level meter and its stop
// may come from different threads.
class AudioRecording {
 public:
  virtual ~AudioRecording() = default;
  // Seconds recorded so far.
  virtual double elapsed() = 0;
  // One line on how the input started (device, format, time to the first samples).
  virtual std::string startup_diagnostics() = 0;
  // The current average power in dBFS; -160 when there is no native recorder.
  virtual double average_power() = 0;
  // The mean level in dBFS of the samples that arrived since the previous call; nullopt
  // when none arrived.
  virtual std::optional<double> level() = 0;
  // Ends the recording; wav() may be called afterwards. Stopping twice does nothing.
  virtual void stop() = 0;
  // The recorded audio as a mono 16 kHz 16-bit WAV file.
  virtual Result<std::string> wav() = 0;
};

// The system's output-volume control (output_volume). Thread-safe.
class OutputVolume {
 public:
  virtual ~OutputVolume() = default;
  // The current default output with a settable volume, or none.
  virtual std::optional<OutputDevice> default_output() = 0;
  // Its volume, 0 to 1; none when it is no longer the device it was, or cannot be read.
  virtual std::optional<float> volume(const OutputDevice& device) = 0;
  // Sets it (clamped to 0..1); "the output device changed" when it is no longer that
  // device.
  virtual Result<> set_volume(const OutputDevice& device, float volume) = 0;
};

// The operation names in their order.
extern const std::array<std::string_view, 157> operation_names;

class Platform {
 public:
  virtual ~Platform() = default;

  /*   1 */ virtual std::chrono::milliseconds menu_capture_delay();
  /*   2 */ virtual Result<ProcessCommand> video_helper_command(const AppHandle& app);
  /*   3 */ virtual void update_video_indicator(const AppHandle& app, std::string_view title, std::string_view tooltip);
  /*   4 */ virtual Result<std::vector<std::uint32_t>> present_video_overlay(const AppHandle& app,
                                                                             const VideoOverlay& overlay) = 0;
  /*   5 */ virtual Result<> clear_video_overlay(const AppHandle& app, std::uint64_t overlay) = 0;
  /*   6 */ virtual StaticImage tray_icon();
  /*   7 */ virtual StaticImage tray_update_icon();
  /*   8 */ virtual ShellResult mark_tray_update(const TrayIcon& tray, bool available) = 0;
  /*   9 */ virtual bool tray_icon_is_template() = 0;
  /*  10 */ virtual ShellResult set_tray_menu_icons(const TrayIcon& tray, const std::vector<std::string>& item_ids) = 0;
  /*  11 */ virtual bool tray_menu_on_left_click();
  /*  12 */ virtual std::string tray_menu_label(std::string_view label, std::string_view binding_display);
  /*  13 */ virtual std::string menu_text(std::string_view text);
  /*  14 */ virtual std::string tray_quit_accelerator();
  /*  15 */ virtual Result<std::future<std::optional<std::string>>> notify(const AppHandle& app, const Notice& notice);
  /*  16 */ virtual WindowChrome window_chrome(std::string_view label) = 0;
  /*  17 */ virtual std::optional<PresenceSample> presence() = 0;  // none: presence cannot be sampled
  /*  18 */ virtual void play_sound(const AppHandle& app, feedback::Sound sound) = 0;
  /*  19 */ virtual void haptic_tap(const AppHandle& app) = 0;
  /*  20 */ virtual std::string hud_backdrop() = 0;
  /*  21 */ virtual Result<> fill_window_with_glass(const AppHandle& app, std::string_view label,
                                                    double corner_radius) = 0;
  /*  22 */ virtual Result<> set_glass_region(const AppHandle& app, std::string_view label, std::optional<Rect> region,
                                              double corner_radius) = 0;
  /*  23 */ virtual WindowSpec chrome_window_builder(WindowSpec builder, const WindowChrome& chrome) = 0;
  /*  24 */ virtual Result<> show_window_menu(std::string_view label);
  /*  25 */ virtual Result<std::string> default_screenshot_directory(const AppHandle& app);
  /*  26 */ virtual std::optional<std::string> default_recording_directory(const AppHandle& app);
  /*  27 */ virtual Result<std::string> data_directory(const AppHandle& app);
  /*  28 */ virtual void configure_webview(std::string_view label) = 0;
  /*  29 */ virtual std::optional<ForegroundApplication> keyboard_focus_application() = 0;
  /*  30 */ virtual Result<> activate_application(std::int32_t pid) = 0;
  /*  31 */ virtual bool can_post_paste_keystroke() = 0;
  /*  32 */ virtual Result<> post_paste_keystroke(std::optional<std::int32_t> pid) = 0;
  /*  33 */ virtual std::optional<std::uint64_t> pasteboard_change_count() = 0;
  /*  34 */ virtual PasteboardSnapshot read_pasteboard() = 0;
  /*  35 */ virtual Result<> write_pasteboard(const PasteboardContent& content, std::string_view source_marker,
                                              bool concealed) = 0;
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
  /*  47 */ virtual bool supports_clipboard_palette() = 0;
  /*  48 */ virtual Result<> configure_palette_window(const AppHandle& app, std::string_view label) = 0;
  /*  49 */ virtual Result<std::pair<double, double>> present_palette_window(const AppHandle& app,
                                                                             std::string_view label, double width,
                                                                             double height, double min_width,
                                                                             double min_height) = 0;
  /*  50 */ virtual bool palette_window_is_key_on_active_space(const AppHandle& app, std::string_view label) = 0;
  /*  51 */ virtual Result<> retake_palette_keyboard(const AppHandle& app, std::string_view label) = 0;
  /*  52 */ virtual Result<> configure_app(const AppHandle& app) = 0;
  /*  53 */ virtual Result<> set_show_in_dock(const AppHandle& app, bool show) = 0;
  /*  54 */ virtual Result<> set_dock_icon(const AppHandle& app, std::string_view choice) = 0;
  /*  55 */ virtual void handle_run_event(const AppHandle& app, const RunEvent& event) = 0;
  /*  56 */ virtual std::optional<std::string> library_source_icon(std::string_view bundle_id) = 0;
  /*  57 */ virtual std::map<std::string, std::string> symbol_images(const std::vector<std::string>& names,
                                                                     std::string_view weight) = 0;
  /*  58 */ virtual WindowSpec window_builder(WindowSpec builder);
  /*  59 */ virtual WindowSpec library_window_builder(WindowSpec builder) = 0;
  /*  60 */ virtual Result<> focus_window(const AppHandle& app, std::string_view label) = 0;
  /*  61 */ virtual Result<> focus_library(const AppHandle& app);
  /*  62 */ virtual Result<> place_on_display(const AppHandle& app, std::string_view label,
                                              std::optional<std::uint32_t> display) = 0;
  /*  63 */ virtual Result<> focus_onboarding(const AppHandle& app);
  /*  64 */ virtual Result<> hold_foreground_windows(const AppHandle& app, std::string_view hold_label, bool hold) = 0;
  /*  65 */ virtual Result<> foreground_window_focus_changed(const AppHandle& app, std::string_view label,
                                                             bool focused) = 0;
  /*  66 */ virtual WindowSpec editor_window_builder(WindowSpec builder) = 0;
  /*  67 */ virtual Result<> configure_editor_window(const AppHandle& app, std::string_view label) = 0;
  /*  68 */ virtual Result<> destroy_parked_editor(const AppHandle& app, std::string_view label) = 0;
  /*  69 */ virtual Result<> toggle_activity(const AppHandle& app) = 0;
  /*  70 */ virtual Result<std::string> debug_report(const AppHandle& app) = 0;
  /*  71 */ virtual bool window_is_visible(const AppHandle& app, std::string_view label) = 0;
  /*  72 */ virtual Result<> set_window_visible(const AppHandle& app, std::string_view label, bool visible) = 0;
  /*  73 */ virtual PointerSample voice_pointer() = 0;
  /*  74 */ virtual Result<> prepare_voice_input(const AppHandle& app) = 0;
  /*  75 */ virtual Result<> begin_voice_input(const AppHandle& app, std::string_view label) = 0;
  // Becomes true once the take's input has ended (at once when it does not own it);
  // false when the input could not be released.
  /*  76 */ virtual std::future<bool> finish_voice_input(const AppHandle& app, std::string_view label) = 0;
  /*  77 */ virtual Result<> configure_voice_overlay(const AppHandle& app, std::string_view label,
                                                     const Rect& area) = 0;
  /*  78 */ virtual Result<> reveal_voice_overlay_content(const AppHandle& app, std::string_view label) = 0;
  /*  79 */ virtual void conceal_voice_overlay_content(const AppHandle& app, std::string_view label) = 0;
  /*  80 */ virtual bool prepare_voice_hud(const AppHandle& app) = 0;
  // No frame hides the HUD.
  /*  81 */ virtual void present_voice_hud(const AppHandle& app,
                                           const std::optional<core::voice_gesture::HudFrame>& frame) = 0;
  /*  82 */ virtual Result<VoiceDisplay> voice_display(const AppHandle& app) = 0;
  /*  83 */ virtual Result<Capture> capture_voice_display(const AppHandle& app, const VoiceDisplay& display) = 0;
  /*  84 */ virtual SourceContext voice_source_context(const AppHandle& app, const Rect& snapshot_area,
                                                       const Rect& captured_area) = 0;
  /*  85 */ virtual SourceContext capture_source_snapshot(const Rect& area) = 0;
  /*  86 */ virtual SourceContext enrich_capture_sources(SourceContext context, const Rect& captured_area) = 0;
  /*  87 */ virtual SourceContext enrich_capture_sources_after_preview(SourceContext context,
                                                                       const Rect& captured_area) = 0;
  /*  88 */ virtual std::map<std::string, std::string> voice_source_icons(
      const std::vector<CaptureSource>& sources) = 0;
  /*  89 */ virtual Result<> prepare_text_recognition() = 0;
  /*  90 */ virtual Result<> open_accessibility_settings() = 0;
  /*  91 */ virtual Result<Capture> capture_region() = 0;
  /*  92 */ virtual Result<Capture> capture_window(const AppHandle& app) = 0;
  /*  93 */ virtual Result<std::pair<Capture, CaptureSource>> capture_window_at_pointer(bool exclude_own, double x,
                                                                                        double y) = 0;
  /*  94 */ virtual Result<ScrollingTarget> scrolling_target(const Capture& selection, bool skip_own_windows) = 0;
  /*  95 */ virtual Result<RgbaImage> scrolling_frame(const ScrollingTarget& target, bool hide_own_windows) = 0;
  /*  96 */ virtual Result<> scrolling_step(const ScrollingTarget& target, double distance) = 0;
  /*  97 */ virtual bool scrolling_automatic_available() = 0;
  /*  98 */ virtual ScrollEnd scrolling_at_end(const ScrollingTarget& target) = 0;
  /*  99 */ virtual Result<> present_scroll_shade(const AppHandle& app, const Rect& selection) = 0;
  /* 100 */ virtual void clear_scroll_shade(const AppHandle& app) = 0;
  /* 101 */ virtual Result<Capture> capture_text_region() = 0;
  /* 102 */ virtual Result<std::string> recognize_text(std::string_view png) = 0;
  /* 103 */ virtual Result<ImageObservations> classify_image(std::string_view png) = 0;
  /* 104 */ virtual Result<Capture> capture_color_picker(const AppHandle& app) = 0;
  /* 105 */ virtual Result<> configure_color_picker(const AppHandle& app, std::string_view label,
                                                    const Rect& frame) = 0;
  /* 106 */ virtual bool reuses_color_picker() = 0;
  /* 107 */ virtual Result<> prepare_color_picker(const AppHandle& app, std::string_view label) = 0;
  /* 108 */ virtual Result<> stage_color_picker(const AppHandle& app, std::string_view label) = 0;
  /* 109 */ virtual Result<> present_color_picker(const AppHandle& app, std::string_view label) = 0;
  /* 110 */ virtual void hide_color_picker(const AppHandle& app, std::string_view label) = 0;
  /* 111 */ virtual std::optional<Point> color_picker_pointer(const AppHandle& app, const Rect& frame) = 0;
  /* 112 */ virtual std::optional<ActivationSnapshot> activation_snapshot(const AppHandle& app) = 0;
  /* 113 */ virtual void restore_activation(const AppHandle& app, const ActivationSnapshot& snapshot) = 0;
  /* 114 */ virtual Result<Capture> capture_full() = 0;
  /* 115 */ virtual Result<> exclude_windows_from_capture(const AppHandle& app,
                                                          const std::vector<std::string>& labels) = 0;
  /* 116 */ virtual Result<> restore_windows_to_capture(const AppHandle& app,
                                                        const std::vector<std::string>& labels) = 0;
  /* 117 */ virtual Result<std::map<std::string, json::Value>> legacy_settings() = 0;
  /* 118 */ virtual bool login_item_enabled() = 0;
  /* 119 */ virtual Result<> set_login_item_enabled(bool enabled) = 0;
  /* 120 */ virtual Result<> register_hotkey(const AppHandle& app, HotkeyAction action, std::string_view shortcut,
                                             HotkeyHandler handler) = 0;
  /* 121 */ virtual Result<> unregister_hotkey(const AppHandle& app, HotkeyAction action) = 0;
  /* 122 */ virtual std::optional<std::string> hotkey_failure_help(std::string_view binding_display);
  /* 123 */ virtual Result<> open_hotkey_settings(const AppHandle& app);
  /* 124 */ virtual Result<> record_shortcut(const AppHandle& app, bool active) = 0;
  /* 125 */ virtual Result<std::vector<WindowInfo>> window_geometry() = 0;
  /* 126 */ virtual Result<VisionObservations> analyze_image(std::string_view png) = 0;
  /* 127 */ virtual std::pair<double, double> measure_text(std::string_view text, double font_size) = 0;
  /* 128 */ virtual Result<std::vector<GroundingCandidate>> salient_objects(std::string_view png,
                                                                            const Rect& image) = 0;
  /* 129 */ virtual Result<AccessibilityObservations> analyze_accessibility(const std::vector<Point>& probes,
                                                                            const Rect& capture, double image_width,
                                                                            double image_height) = 0;
  /* 130 */ virtual MicrophonePermission microphone_permission() = 0;
  /* 131 */ virtual void request_microphone_permission(std::function<void(bool)> completion) = 0;
  /* 132 */ virtual Result<std::shared_ptr<AudioRecording>> start_audio_recording(
      std::optional<std::string> device) = 0;
  /* 133 */ virtual void prepare_audio_recording(std::optional<std::string> device) = 0;
  /* 134 */ virtual Result<std::vector<MicrophoneDevice>> microphones() = 0;
  /* 135 */ virtual std::shared_ptr<OutputVolume> output_volume() = 0;
  /* 136 */ virtual std::vector<std::string> speech_executables() = 0;
  /* 137 */ virtual Result<ModelPaths> model_paths(const AppHandle& app) = 0;
  /* 138 */ virtual Result<> terminate_child(std::int32_t pid) = 0;
  /* 139 */ virtual Result<> clipboard_write_image(std::string_view png) = 0;
  /* 140 */ virtual Result<> clipboard_write_files(const std::vector<std::string>& paths) = 0;
  /* 141 */ virtual Result<> dismiss_card(const AppHandle& app, std::string_view label) = 0;
  /* 142 */ virtual Result<std::uint32_t> preview_capacity(const AppHandle& app) = 0;
  /* 143 */ virtual Result<std::vector<PreviewDisplay>> preview_displays(const AppHandle& app) = 0;
  /* 144 */ virtual Result<bool> preview_hovered(const AppHandle& app, std::string_view label) = 0;
  /* 145 */ virtual Result<std::optional<Point>> preview_pointer(const AppHandle& app, std::string_view label) = 0;
  /* 146 */ virtual Result<> resize_pin(const AppHandle& app, std::string_view label, double base_width,
                                        double base_height, double delta) = 0;
  /* 147 */ virtual std::string screenshot_file_name() = 0;
  /* 148 */ virtual bool draws_cards() = 0;
  /* 149 */ virtual Result<> prepare_cards(const AppHandle& app) = 0;
  /* 150 */ virtual Result<> show_card(const AppHandle& app, std::string_view label, const CardContent& content) = 0;
  /* 151 */ virtual Result<> update_card(const AppHandle& app, std::string_view label, const CardContent& content) = 0;
  /* 152 */ virtual Result<> prepare_card(const AppHandle& app, std::string_view label);
  /* 153 */ virtual Result<> configure_card(const AppHandle& app, std::string_view label, std::int64_t kind,
                                            std::int64_t slot, double width, double height) = 0;
  /* 154 */ virtual Result<> place_card_column(const AppHandle& app, const std::vector<std::string>& labels, double x,
                                               double y) = 0;
  /* 155 */ virtual Result<> push_card_column(const AppHandle& app);
  /* 156 */ virtual Result<> drag_out(const AppHandle& app, std::string_view label, std::string_view path) = 0;
  /* 157 */ virtual Result<> drag_files(const AppHandle& app, std::string_view label,
                                        const std::vector<std::string>& paths) = 0;
};

// The managed state through which every feature reaches the platform object. Made once
// at start-up, before any window, command or background thread; never replaced.
struct Shell {
  std::shared_ptr<Platform> platform;
  Platform* operator->() const { return platform.get(); }
};

// A new platform object for this process: the Linux platform (linux/) when an X display
// opens, the headless one otherwise or when QUORBIT_HEADLESS is "1". Apart from that
// display probe, no window, thread or system call is made until an operation is called.
std::unique_ptr<Platform> current();

// Whether the clipboard palette is supported, asked once per process.
bool clipboard_palette_supported(Platform& platform);

}  // namespace quorbit::platform
