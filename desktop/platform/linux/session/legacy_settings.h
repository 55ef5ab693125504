// The settings of earlier versions, read once on the first launch of this version and
// merged into settings.json by the settings state.
//
// Where they live: each earlier version kept one property list (XML or binary) per
// domain, $XDG_CONFIG_HOME/<domain>.plist (~/.config when unset). The domains are read
// in order and only the first file that exists is read:
//
//   | domain          | what                                   |
//   |-----------------|----------------------------------------|
//   | "quorbit.voice" | the previous version of this program   |
//   | "talvenmark"    | the product that came before it        |
//
// What is carried over (every other key is left out, and so is a key whose value has
// another type; "number" is an integer, real or boolean):
//
//   | key                            | stored as  | becomes                                  |
//   |--------------------------------|------------|------------------------------------------|
//   | VisionModel                    | string     | the string                               |
//   | VisionReasoningEffort          | string     | the string                               |
//   | UseLocalGrounding              | number     | true when non-zero                       |
//   | ShowQuickPreviewAfterCapture   | number     | true when non-zero                       |
//   | HideWindowsDuringCapture       | number     | true when non-zero                       |
//   | UseOnDeviceTranscription       | number     | true when non-zero                       |
//   | SettingsSchemaVersion          | number     | its integer part (2.9 -> 2), clamped to 64 bits; NaN left out |
//   | CaptureRegionHotKey            | data       | array of its bytes (0..255)              |
//   | CaptureFullScreenHotKey        | data       | array of its bytes                       |
//   | "ModelRate." + anything        | dictionary | {"input", "cachedInput"?, "output"}: the finite numbers; kept only
//   with both input and output |
//
// A missing, unreadable, oversized or malformed file gives an empty object: nothing is
// reported, nothing fails. Thread-safe (reads files only).
#pragma once

#include <filesystem>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quorbit::platform::linux_platform {

inline constexpr std::string_view legacy_domains[] = {"quorbit.voice", "talvenmark"};

// The files of the domains, in the order they are tried.
std::vector<std::filesystem::path> legacy_settings_files();

// The carried-over keys of one property list's bytes; {} when they are no dictionary.
std::map<std::string, core::json::Value> convert_legacy_plist(std::string_view bytes);

// The first existing domain file, converted; {} when there is none.
std::map<std::string, core::json::Value> legacy_settings(const std::vector<std::filesystem::path>& files);
inline std::map<std::string, core::json::Value> legacy_settings() { return legacy_settings(legacy_settings_files()); }

}  // namespace quorbit::platform::linux_platform
