// Reading the earlier versions' property lists. See legacy_settings.h.
#include "desktop/platform/linux/session/legacy_settings.h"

#include <plist/plist.h>

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <memory>
#include <optional>

namespace quorbit::platform::linux_platform {

namespace fs = std::filesystem;
using core::json::Value;

namespace {

// Settings files are a few kilobytes; anything far larger is not one of ours.
constexpr std::uintmax_t max_file_bytes = 8u << 20;

// Frees the whole tree from its root. Nodes fetched from a dictionary are borrowed from that tree,
// so they must not be freed on their own or used after the root is gone.
struct PlistFree {
  void operator()(plist_t node) const { plist_free(node); }
};
using Plist = std::unique_ptr<void, PlistFree>;

// The gate for number_value, which reads any type other than integer and real as a boolean; call
// this first.
bool is_number(plist_t node) {
  auto type = plist_get_node_type(node);
  return type == PLIST_UINT || type == PLIST_REAL || type == PLIST_BOOLEAN;
}

// A number node as a double. Integers are stored as 64 bits; negative ones come back
// in two's complement from the unsigned reader.
double number_value(plist_t node) {
  switch (plist_get_node_type(node)) {
    case PLIST_UINT: {
      std::uint64_t raw = 0;
      plist_get_uint_val(node, &raw);
      // All 64 bits set, for example, become -1.0 here instead of about 1.8e19.
      return static_cast<double>(static_cast<std::int64_t>(raw));
    }
    case PLIST_REAL: {
      double value = 0;
      plist_get_real_val(node, &value);
      return value;
    }
    default: {
      std::uint8_t value = 0;
      plist_get_bool_val(node, &value);
      return value != 0 ? 1.0 : 0.0;
    }
  }
}

// The integer part of a node that passed is_number; empty only for NaN.
std::optional<std::int64_t> integer_value(plist_t node) {
  // Integers skip number_value because a double holds them exactly only up to 2^53.
  if (plist_get_node_type(node) == PLIST_UINT) {
    std::uint64_t raw = 0;
    plist_get_uint_val(node, &raw);
    return static_cast<std::int64_t>(raw);
  }
  double value = number_value(node);
  if (std::isnan(value)) return std::nullopt;
  // As a double this literal rounds up to 2^63, one past the largest int64. Comparing with >=
  // therefore catches each value the cast below could not hold, infinities included; casting one
  // of those would be undefined.
  constexpr double limit = 9223372036854775807.0;
  if (value >= limit) return std::numeric_limits<std::int64_t>::max();
  if (value <= -limit) return std::numeric_limits<std::int64_t>::min();
  return static_cast<std::int64_t>(std::trunc(value));
}

// A rate needs finite input and output, while a bad cachedInput only loses itself. So input 3 with
// output 15 is kept, but input 3 with an infinite output gives nothing.
std::optional<Value> rate_object(plist_t dict) {
  Value rate = Value::object();
  for (const char* name : {"input", "cachedInput", "output"}) {
    plist_t item = plist_dict_get_item(dict, name);
    if (item == nullptr || !is_number(item)) continue;
    double value = number_value(item);
    if (std::isfinite(value)) rate[name] = value;
  }
  if (!rate.contains("input") || !rate.contains("output")) return std::nullopt;
  return rate;
}

// Handles each key on its own: a missing one or one of another type is skipped and the rest still
// convert.
void convert_fixed_keys(plist_t root, std::map<std::string, Value>& out) {
  for (const char* key : {"VisionModel", "VisionReasoningEffort"}) {
    plist_t item = plist_dict_get_item(root, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_STRING) continue;
    std::uint64_t length = 0;
    const char* text = plist_get_string_ptr(item, &length);
    // Copied by length, so the text outlives the tree and a zero byte inside does not cut it
    // short.
    if (text != nullptr) out[key] = std::string(text, length);
  }
  for (const char* key :
       {"UseLocalGrounding", "ShowQuickPreviewAfterCapture", "HideWindowsDuringCapture", "UseOnDeviceTranscription"}) {
    plist_t item = plist_dict_get_item(root, key);
    if (item != nullptr && is_number(item)) out[key] = number_value(item) != 0.0;
  }
  if (plist_t item = plist_dict_get_item(root, "SettingsSchemaVersion"); item != nullptr && is_number(item)) {
    if (auto value = integer_value(item)) out["SettingsSchemaVersion"] = *value;
  }
  for (const char* key : {"CaptureRegionHotKey", "CaptureFullScreenHotKey"}) {
    plist_t item = plist_dict_get_item(root, key);
    if (item == nullptr || plist_get_node_type(item) != PLIST_DATA) continue;
    std::uint64_t length = 0;
    const char* bytes = plist_get_data_ptr(item, &length);
    Value array = Value::array();
    for (std::uint64_t i = 0; i < length; ++i)
      array.push_back(static_cast<unsigned>(static_cast<unsigned char>(bytes[i])));
    out[key] = std::move(array);
  }
}

// The names after the prefix are not known beforehand, so this walks the whole dictionary instead
// of looking keys up.
void convert_rates(plist_t root, std::map<std::string, Value>& out) {
  plist_dict_iter iter = nullptr;
  plist_dict_new_iter(root, &iter);
  if (iter == nullptr) return;
  for (;;) {
    char* key = nullptr;
    plist_t value = nullptr;
    plist_dict_next_item(root, iter, &key, &value);
    // A null value marks the end of the dictionary.
    if (value == nullptr) {
      std::free(key);
      break;
    }
    std::string name = key != nullptr ? key : "";
    // The key is a copy handed to us and must be freed on each pass, also for skipped entries; the
    // value stays owned by the tree.
    std::free(key);
    if (!name.starts_with("ModelRate.") || plist_get_node_type(value) != PLIST_DICT) continue;
    if (auto rate = rate_object(value)) out[name] = std::move(*rate);
  }
  std::free(iter);
}

}  // namespace

std::vector<fs::path> legacy_settings_files() {
  fs::path config;
  // A relative XDG_CONFIG_HOME is ignored and HOME decides, as the XDG rules ask. With neither
  // usable there are no files to try.
  if (const char* value = std::getenv("XDG_CONFIG_HOME"); value && *value && fs::path(value).is_absolute()) {
    config = value;
  } else if (const char* home = std::getenv("HOME"); home && *home) {
    config = fs::path(home) / ".config";
  } else {
    return {};
  }
  std::vector<fs::path> files;
  // The suffix is appended as text because a domain may hold a dot: replace_extension would turn
  // quorbit.voice into quorbit.plist.
  for (auto domain : legacy_domains) files.push_back(config / (std::string(domain) + ".plist"));
  return files;
}

std::map<std::string, Value> convert_legacy_plist(std::string_view bytes) {
  std::map<std::string, Value> out;
  // The 8 MiB cap also keeps the size within the 32 bits that the parser's length takes below.
  if (bytes.empty() || bytes.size() > max_file_bytes) return out;
  plist_t raw = nullptr;
  plist_from_memory(bytes.data(), static_cast<std::uint32_t>(bytes.size()), &raw);
  Plist root(raw);
  // Input that does not parse leaves the root null; a list with an array or string at its top is
  // turned away here too.
  if (!root || plist_get_node_type(root.get()) != PLIST_DICT) return out;
  convert_fixed_keys(root.get(), out);
  convert_rates(root.get(), out);
  return out;
}

std::map<std::string, Value> legacy_settings(const std::vector<fs::path>& files) {
  for (const auto& file : files) {
    std::error_code ec;
    // A lookup that fails counts as missing, so the next domain is tried.
    if (!fs::exists(file, ec)) continue;
    // Only the first domain that exists is read, even when it cannot be.
    auto size = fs::file_size(file, ec);
    // Checked before the buffer is allocated, so an oversized file costs no memory.
    if (ec || size > max_file_bytes) return {};
    std::ifstream in(file, std::ios::binary);
    std::string bytes(static_cast<std::size_t>(size), '\0');
    // Fails when the file yields fewer bytes than its size promised, so a partly read list is
    // never converted.
    if (!in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()))) return {};
    return convert_legacy_plist(bytes);
  }
  return {};
}

}  // namespace quorbit::platform::linux_platform
