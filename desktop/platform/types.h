// Records that cross the platform interface. The shared ones (HotkeyAction, Rect,
// PreviewDisplay, MicrophoneDevice, MicrophonePermission, Capture, Notice) have fixed
// JSON forms:
//
//   | record               | JSON                                                      |
//   |----------------------|-----------------------------------------------------------|
//   | HotkeyAction         | the member's name as a string: "CaptureText"              |
//   | Rect                 | {"x":1.0,"y":2.0,"width":3.5,"height":4.0}, all required  |
//   | PreviewDisplay       | {"id":…,"name":…,"isPrimary":bool}                        |
//   | MicrophoneDevice     | {"id":…,"name":…}                                         |
//   | MicrophonePermission | "granted" / "undetermined" / "denied" / "unavailable"     |
//
// The feature records further down belong to the features whose native code fills them
// (text delivery, grounding, previews, voice, video); they carry what those features
// pass through the interface and grow with them.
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

#include "core/grounding/candidate.h"
#include "core/grounding/platform.h"
#include "core/json/json.h"
#include "core/model/store.h"
#include "desktop/records/capture_sources.h"
#include "desktop/records/card.h"
#include "desktop/records/geometry.h"

namespace quorbit::platform {

namespace json = core::json;

// Global actions that shortcuts trigger. Only ever add at the end.
enum class HotkeyAction {
  CaptureRegion,
  CaptureWindow,
  StopVideo,
  CaptureFull,
  CaptureScrolling,
  CaptureText,
  PickColor,
  VoiceCapture,
  VoiceRectangle,
  Dictate,
  CommandMode,
  OpenLibrary,
  OpenEditor,
  OpenSettings,
  ClipboardHistory,
};
inline constexpr std::array<std::string_view, 15> hotkey_action_names{
    "CaptureRegion", "CaptureWindow", "StopVideo",    "CaptureFull",    "CaptureScrolling",
    "CaptureText",   "PickColor",     "VoiceCapture", "VoiceRectangle", "Dictate",
    "CommandMode",   "OpenLibrary",   "OpenEditor",   "OpenSettings",   "ClipboardHistory"};
std::string_view hotkey_action_name(HotkeyAction action);
void to_json(json::Value& out, HotkeyAction action);
json::Result<void> decode(const json::Value& v, HotkeyAction& out);

// The geometry records (records/geometry.h) under their platform names.

struct PreviewDisplay {
  std::string id;    // the display's stable identifier (what the preview-display setting holds)
  std::string name;  // shown in the settings list
  bool is_primary = false;
  friend bool operator==(const PreviewDisplay&, const PreviewDisplay&) = default;
};
void to_json(json::Value& out, const PreviewDisplay& display);

struct MicrophoneDevice {
  std::string id;    // the device's unique identifier
  std::string name;  // its display name
  friend bool operator==(const MicrophoneDevice&, const MicrophoneDevice&) = default;
};
void to_json(json::Value& out, const MicrophoneDevice& device);

enum class MicrophonePermission { granted, undetermined, denied, unavailable };
inline constexpr std::array<std::string_view, 4> microphone_permission_names{"granted", "undetermined", "denied",
                                                                             "unavailable"};
void to_json(json::Value& out, MicrophonePermission permission);

// A borrowed RGBA image embedded in the program.
struct StaticImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  const std::uint8_t* pixels = nullptr;  // width * height * 4 bytes, lives as long as the program
};

// One screenshot from the platform layer.
struct Capture {
  std::optional<core::geometry::Rect> rect;                   // the captured area in global points, when known
  std::string png;                                            // the image as PNG bytes (empty for pixel-only captures)
  std::shared_ptr<const desktop::records::RgbaImage> pixels;  // the same area as pixels, where the capture kept them
  std::uint32_t width = 0;                                    // pixel size of the image
  std::uint32_t height = 0;
  std::optional<std::uint32_t> window = std::nullopt;  // the picked window's id, for a window capture
};

struct NoticeAction {
  std::string id;
  std::string title;
};
struct Notice {
  std::string title;
  std::optional<std::string> body;
  std::vector<NoticeAction> actions;
};

// The chrome of one window kind: its page's captions flag and optional backdrop.
struct WindowChrome {
  std::optional<std::string> backdrop;  // "window", "sidebar", "glass", "hud"
  bool captions = false;
  // "&captions=1" when captions are on, then "&backdrop=" and the name; "" for neither.
  std::string query() const;
  friend bool operator==(const WindowChrome&, const WindowChrome&) = default;
};

// The program a child process is started from, with its arguments.
struct ProcessCommand {
  std::string program;
  std::vector<std::string> args;
};

// Screen lock, console and idle state for break reminders.
struct PresenceSample {
  bool screen_locked = false;
  bool on_console = true;
  bool displays_asleep = false;
  double idle_seconds = 0;
};

namespace feedback {
// The feedback sounds; codes 0 to 4.
enum class Sound { Shutter, Copy, RecordStart, RecordStop, BreakChime };
}  // namespace feedback

// ---- records of the features that own them ------------------------------------------

// The recording target of the guidance panel and its state.
struct VideoOverlay {
  std::uint64_t generation = 0;              // the recording session's; later ones replace earlier ones
  std::optional<std::uint32_t> window;       // window number when a window is recorded
  std::optional<std::uint32_t> display;      // the recorded display when no window is
  std::optional<core::geometry::Rect> area;  // the recorded area, global points (y down), for area recordings
  std::optional<std::uint32_t> countdown;    // seconds left; absent once the countdown is over
};

// The application that has keyboard focus.
struct ForegroundApplication {
  std::optional<std::string> bundle_id;  // desktop-file id / WM_CLASS on Linux
  std::optional<std::int32_t> pid;
  std::string name;
  // One of the known terminals, by any name its window shows (the desktop-file id, the
  // WM_CLASS, the executable); the platform that reads the window decides.
  bool terminal = false;
};

// One clipboard content: exactly one of a text, a list of files or a picture.
struct PasteboardContent {
  enum class Kind { text, files, image };
  Kind kind = Kind::text;
  std::string text;                        // text: the text, unchanged
  std::vector<std::string> files;          // files: absolute paths, in order
  std::string png;                         // image: the PNG bytes
  std::optional<std::string> staged_path;  // image: a file holding the same picture, when written with one
  std::uint32_t width = 0, height = 0;     // image: pixel size (0 when unknown)

  static PasteboardContent of_text(std::string text) {
    PasteboardContent c;
    c.text = std::move(text);
    return c;
  }
  static PasteboardContent of_files(std::vector<std::string> files) {
    PasteboardContent c;
    c.kind = Kind::files;
    c.files = std::move(files);
    return c;
  }
  static PasteboardContent of_image(std::string png, std::uint32_t width, std::uint32_t height,
                                    std::optional<std::string> staged_path = std::nullopt) {
    PasteboardContent c;
    c.kind = Kind::image;
    c.png = std::move(png);
    c.width = width;
    c.height = height;
    c.staged_path = std::move(staged_path);
    return c;
  }
  friend bool operator==(const PasteboardContent&, const PasteboardContent&) = default;
};

// What the clipboard holds at one moment.
struct PasteboardSnapshot {
  std::optional<std::uint64_t> change_count;    // the change count the snapshot was read at
  std::optional<std::string> source_bundle_id;  // the source marker, trimmed; none when blank
  std::optional<PasteboardContent> content;     // none when nothing readable is offered
  bool transient = false;                       // a transient marker is offered
  bool concealed = false;                       // a password manager marked it secret
  bool auto_generated = false;                  // an auto-generated marker is offered
  // The program that owns the clipboard, where the platform can tell (X11: the selection
  // owner's application); without a bundle id when only its process is known.
  std::optional<ForegroundApplication> owner;
};

struct InstalledApplication {
  std::string bundle_id;
  std::string name;
  std::string path;
};

// The focused text field captured before dictation. It holds no live accessibility
// object: later operations find the element again from the process id.
struct TextTarget {
  ForegroundApplication application;  // the application holding keyboard focus
  std::optional<std::string> role;    // AX role of the focused element; none without one
  bool accepts_text = false;          // the element (or its selection owner) takes typed text
  bool password_field = false;        // a password entry (AX subrole AXSecureTextField)
  bool terminal = false;              // the application is one of the built-in terminals
};

// The result of typing text into a target.
struct InsertOutcome {
  enum class Kind {
    typed,   // the paste went to a field that takes text
    sent,    // the paste went out without a confirmed field; the text stays on the clipboard
    copied,  // nothing typed; the text was left on the clipboard
    failed,  // nothing typed, nothing copied
  };
  Kind kind = Kind::typed;
  std::string message;  // the user's sentence (sent, copied, failed)

  static InsertOutcome typed() { return {}; }
  static InsertOutcome sent(std::string note) { return {Kind::sent, std::move(note)}; }
  static InsertOutcome copied(std::string message) { return {Kind::copied, std::move(message)}; }
  static InsertOutcome failed(std::string message) { return {Kind::failed, std::move(message)}; }
  friend bool operator==(const InsertOutcome&, const InsertOutcome&) = default;
};

// Which application was in front before a colour pick.
struct ActivationSnapshot {
  std::optional<std::int32_t> pid;
};

// One sample of the pointer for voice area selection.
struct PointerSample {
  double x = 0;
  double y = 0;
  double activity = 0;  // changes whenever the user clicks or scrolls
  bool pressed = false;
};

// The display under the pointer.
struct VoiceDisplay {
  std::uint32_t id = 0;
  core::geometry::Rect bounds;
  std::uint32_t pixel_width = 0;
  std::uint32_t pixel_height = 0;
};

// The capture-source records (records/capture_sources.h) under their platform names.

// The one window that holds a scrolling selection, as it was when it was chosen; every
// later scrolling operation is handed it back and checks the window against it.
struct ScrollingTarget {
  std::uint32_t window = 0;       // the X window id of the application's window
  std::int32_t pid = 0;           // its owner's process id
  core::geometry::Rect area;      // the selection, global points
  core::geometry::Rect bounds;    // the window's frame when it was chosen, global points
  std::uint32_t pixel_width = 0;  // pixel size of the selection's capture; every frame has it
  std::uint32_t pixel_height = 0;
  friend bool operator==(const ScrollingTarget&, const ScrollingTarget&) = default;
};

// Whether the target's vertical scroll bar sits at its end.
enum class ScrollEnd : std::uint8_t { at_end, not_at_end, unknown };

// Grounding's records: a candidate target (T1, D1, E1, O1 …) and the image analysis of one
// capture (recognised text and detected rectangles), in pixels of the captured image.

// What an image shows beyond text.
struct ImageObservations {
  std::vector<std::pair<std::string, float>> classifications;  // (identifier, confidence) as the classifier gives them
  std::vector<std::string> animals;  // the first label of each animal covering at least 2% of the image
  std::uint32_t people = 0;          // people covering at least 2% of the image
  friend bool operator==(const ImageObservations&, const ImageObservations&) = default;
};

// The accessibility elements under the probe points of one request (E1 …, in image
// pixels); available is false when the accessibility service cannot be used at all.
struct AccessibilityObservations {
  std::vector<core::grounding::GroundingCandidate> elements;
  bool available = false;
  friend bool operator==(const AccessibilityObservations&, const AccessibilityObservations&) = default;
};

// The content of a native preview card (records/card.h).

// Where the local model store and the model server live: the model runtime's own
// defaults record, which StoreLocation::resolve reads.

// The default output device's volume, for ducking while recording.
// The output device whose volume ducking manages, as OutputVolume::default_output
// names it. On Linux: the default sink's name and index (property unused).
struct OutputDevice {
  std::string uid;             // unique id
  std::uint32_t id = 0;        // the system's number for it
  std::uint32_t property = 0;  // which volume control is used
  friend bool operator==(const OutputDevice&, const OutputDevice&) = default;
};

using HotkeyHandler = std::function<void(HotkeyAction)>;

}  // namespace quorbit::platform
