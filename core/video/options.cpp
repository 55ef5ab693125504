// Recording options, session status and video-settings.json; see options.h.
#include "core/video/options.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>
#include <utility>
#include <vector>

#include "core/files/files.h"

namespace quorbit::core::video {

namespace {

// One sentence serves each failure of the general checks in validate, so the caller does not learn
// which option was refused.
constexpr std::string_view invalid_options = "Choose valid recording options.";

bool one_of(const std::string& value, std::initializer_list<std::string_view> allowed) {
  for (auto word : allowed) {
    if (value == word) return true;
  }
  return false;
}

// Position carries meaning here: decode pairs element i of an array with entry i, so index 0 is
// target, 7 is cameraId and 13 is countdown. Reordering the names would silently assign array
// values to other options.
constexpr std::array<std::string_view, 14> option_keys = {
    "target",   "displayId",      "windowId",   "region",      "microphone", "microphoneId", "webcam",
    "cameraId", "cameraPosition", "cameraSize", "systemAudio", "showCursor", "resolution",   "countdown"};

}  // namespace

// x and y only have to be finite, so an area may start at negative coordinates. The size bounds
// are inclusive: a width of 2 or 32768 passes, 1.5 does not.
bool valid_region(const geometry::Rect& r) {
  for (double v : {r.x, r.y, r.width, r.height}) {
    if (!std::isfinite(v)) return false;
  }
  return r.width >= 2 && r.width <= 32768 && r.height >= 2 && r.height <= 32768;
}

// Works in two stages: the general checks run on each call, the target checks only with
// `require_target`. That lets load_settings accept options whose display, window or area has not
// been chosen yet.
std::expected<void, std::string> Options::validate(bool require_target) const {
  auto fail = [](std::string_view text) { return std::unexpected(std::string(text)); };
  // An absent device id passes; a present one may hold up to 512 bytes, since size() counts bytes
  // and not characters.
  bool general = one_of(target, {"screen", "window", "area"}) && one_of(resolution, {"original", "1080p"}) &&
                 (countdown == 0 || countdown == 3 || countdown == 5) &&
                 (!microphoneId || microphoneId->size() <= 512) && (!cameraId || cameraId->size() <= 512) &&
                 one_of(cameraPosition, {"top-left", "top-right", "bottom-left", "bottom-right"}) &&
                 one_of(cameraSize, {"small", "medium", "large"});
  if (!general) return fail(invalid_options);
  if (!require_target) return {};
  // An id of 0 counts as no choice, the same as an absent one; the window check below treats
  // windowId likewise.
  bool has_display = displayId.value_or(0) != 0;
  if (target == "area") {
    if (!has_display) return fail("Choose a display to record.");
    if (!region || !valid_region(*region)) return fail("Select an area to record.");
  } else if (target == "window") {
    if (windowId.value_or(0) == 0) return fail("Choose a window to record.");
  } else if (!has_display) {
    return fail("Choose a display to record.");
  }
  return {};
}

json::Value to_json(const Options& o) {
  // An absent value is written as null instead of being left out, so the object has the same
  // fourteen keys whatever is set.
  auto optional = [](const auto& value) -> json::Value {
    if (!value) return nullptr;
    return *value;
  };
  json::Value out = json::Value::object();
  out["target"] = o.target;
  out["displayId"] = optional(o.displayId);
  out["windowId"] = optional(o.windowId);
  out["region"] = o.region ? json::Value(*o.region) : json::Value(nullptr);
  out["microphone"] = o.microphone;
  out["microphoneId"] = optional(o.microphoneId);
  out["webcam"] = o.webcam;
  out["cameraId"] = optional(o.cameraId);
  out["cameraPosition"] = o.cameraPosition;
  out["cameraSize"] = o.cameraSize;
  out["systemAudio"] = o.systemAudio;
  out["showCursor"] = o.showCursor;
  out["resolution"] = o.resolution;
  out["countdown"] = o.countdown;
  return out;
}

// Fills a local Options and moves it to `out` only after the whole read succeeded, so a failed
// decode leaves the caller's value untouched.
json::Result<void> decode(const json::Value& value, Options& out) {
  Options read;
  if (value.is_array()) {
    // The sequence form: up to fourteen values in field order.
    if (value.size() > option_keys.size()) {
      return std::unexpected(json::JsonError{"invalid length " + std::to_string(value.size()) +
                                             ", expected struct Options with 14 elements"});
    }
    // Turns the array into the object form and decodes that, so both forms share one set of rules.
    // ["window", null, 7] becomes target "window", displayId null and windowId 7; the keys after
    // the last element stay missing and are handled as in an object. The length check above keeps
    // the index within option_keys.
    json::Value object = json::Value::object();
    for (std::size_t i = 0; i < value.size(); ++i) object[std::string(option_keys[i])] = value[i];
    return decode(object, out);
  }
  auto result = json::Fields("struct Options")
                    .defaulted("target", read.target)
                    .defaulted_or_null("displayId", read.displayId)
                    .defaulted_or_null("windowId", read.windowId)
                    .defaulted_or_null("region", read.region)
                    .defaulted("microphone", read.microphone)
                    .defaulted_or_null("microphoneId", read.microphoneId)
                    .defaulted("webcam", read.webcam)
                    .defaulted_or_null("cameraId", read.cameraId)
                    .defaulted("cameraPosition", read.cameraPosition)
                    .defaulted("cameraSize", read.cameraSize)
                    .defaulted("systemAudio", read.systemAudio)
                    .defaulted("showCursor", read.showCursor)
                    .defaulted("resolution", read.resolution)
                    .defaulted("countdown", read.countdown)
                    .read(value);
  if (!result) return result;
  out = std::move(read);
  return {};
}

// A phase outside these four, the empty string included, counts as not busy. `discarding` and the
// two testing flags play no part.
bool Status::busy() const {
  return phase == "countdown" || phase == "recording" || phase == "paused" || phase == "finalizing";
}

json::Value to_json(const Status& s) {
  auto optional = [](const std::optional<std::string>& value) -> json::Value {
    if (!value) return nullptr;
    return *value;
  };
  json::Value out = json::Value::object();
  out["phase"] = s.phase;
  out["elapsedSeconds"] = std::max(s.elapsedSeconds, 0.0);
  out["countdownRemaining"] = s.countdownRemaining;
  out["microphoneLevel"] = s.microphoneLevel;
  out["microphoneTesting"] = s.microphoneTesting;
  out["cameraTesting"] = s.cameraTesting;
  out["cameraPreview"] = optional(s.cameraPreview);
  out["muted"] = s.muted;
  out["discarding"] = s.discarding;
  out["reason"] = optional(s.reason);
  out["error"] = optional(s.error);
  out["result"] = s.result;
  out["options"] = to_json(s.options);
  return out;
}

// For a Status the caller gives up: the preview text, which can be large, is taken out first, so
// the const overload writes null for it and the text is then moved in without a copy. Afterwards
// `s` has no preview.
json::Value to_json(Status&& s) {
  auto preview = std::exchange(s.cameraPreview, std::nullopt);
  auto out = to_json(std::as_const(s));
  if (preview) out["cameraPreview"] = std::move(*preview);
  return out;
}

// A smaller object than to_json gives, without the preview, error, result or full options.
// `countdown` is the chosen length, `countdownRemaining` what is left of it.
json::Value controls_status_json(const Status& s) {
  json::Value out = json::Value::object();
  out["phase"] = s.phase;
  out["elapsedSeconds"] = std::max(s.elapsedSeconds, 0.0);
  out["countdownRemaining"] = s.countdownRemaining;
  out["countdown"] = s.options.countdown;
  out["muted"] = s.muted;
  out["microphone"] = s.options.microphone;
  out["microphoneLevel"] = s.microphoneLevel;
  out["discarding"] = s.discarding;
  return out;
}

std::filesystem::path settings_path(const std::filesystem::path& config_dir) {
  return config_dir / "video-settings.json";
}

namespace {

// A bare file name has no parent and a path ending in a separator has no file name; both are
// refused before anything is created. The folders must come first, because the replacement is
// written inside them.
std::expected<void, std::string> write_text(const std::filesystem::path& path, const std::string& text) {
  auto parent = path.parent_path();
  if (parent.empty() || !path.has_filename()) return std::unexpected(std::string("Invalid recording destination."));
  if (auto made = files::create_private_folders(parent); !made) return std::unexpected(made.error().message);
  auto written = files::atomic_replace(path, text);
  if (!written) return std::unexpected(written.error().message);
  return {};
}

}  // namespace

// Sorts at each depth: {"b":1,"a":{"d":2,"c":3}} becomes {"a":{"c":3,"d":2},"b":1}. Arrays keep
// their element order, and only the objects inside them are sorted.
json::Value sorted_keys(const json::Value& value) {
  if (value.is_array()) {
    json::Value out = json::Value::array();
    for (const auto& element : value) out.push_back(sorted_keys(element));
    return out;
  }
  if (!value.is_object()) return value;
  // Holds pointers into `value` to avoid copying whole subtrees before the recursion, so `value`
  // must stay unchanged until the loop below ends.
  std::vector<std::pair<std::string, const json::Value*>> entries;
  entries.reserve(value.size());
  for (const auto& [key, element] : value.items()) entries.emplace_back(key, &element);
  std::sort(entries.begin(), entries.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  json::Value out = json::Value::object();
  for (const auto& [key, element] : entries) out[key] = sorted_keys(*element);
  return out;
}

// Keeps the key order of to_json, unlike the overload for a json::Value, which sorts the keys
// first.
std::expected<void, std::string> write_json(const std::filesystem::path& path, const Options& options) {
  return write_text(path, json::to_compact(to_json(options)));
}

std::expected<void, std::string> write_json(const std::filesystem::path& path, const json::Value& value) {
  return write_text(path, json::to_compact(sorted_keys(value)));
}

// Settings are taken whole or not at all: a failed read, text that does not decode or one refused
// value, such as a countdown of 4, gives default options instead of an error. The read is limited
// to 1 << 20 = 1,048,576 bytes.
Options load_settings(const std::filesystem::path& path) {
  auto text = files::read_file(path, 1 << 20);
  if (!text) return {};
  Options options;
  if (!json::read(*text, options)) return {};
  if (!options.validate(false)) return {};
  return options;
}

}  // namespace quorbit::core::video
