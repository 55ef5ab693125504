// The settings.json object as a key-value store; see json_store.h.
#include "core/settings/json_store.h"

#include <limits>

namespace quorbit::core::settings {

// The library's integer test is true for unsigned numbers as well, so they are kept out of the
// first branch and get a range check. 9223372036854775808 therefore gives nothing instead of
// wrapping to a negative number, and 1.0 gives nothing because it is a float.
std::optional<std::int64_t> json_int(const json::Value& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return v.get<std::int64_t>();
  if (v.is_number_unsigned()) {
    const auto u = v.get<std::uint64_t>();
    if (u <= static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return static_cast<std::int64_t>(u);
  }
  return std::nullopt;
}

std::optional<JsonStore> JsonStore::from_value(const json::Value& value) {
  if (!value.is_object()) return std::nullopt;
  Map map;
  for (const auto& [k, v] : value.items()) map.emplace(k, v);
  return JsonStore(std::move(map));
}

// The pointer refers to the value inside the map: adding other keys leaves it valid, removing this
// key ends it, and set_value on the same key changes what it shows. A stored JSON null gives a
// non-null pointer.
const json::Value* JsonStore::find(std::string_view key) const {
  auto it = map_.find(key);
  return it == map_.end() ? nullptr : &it->second;
}

// The transparent comparison of the map looks up the view directly, so a key string is built only
// when a new entry is inserted.
void JsonStore::set_value(std::string_view key, json::Value value) {
  auto it = map_.find(key);
  if (it == map_.end()) {
    map_.emplace(std::string(key), std::move(value));
  } else {
    it->second = std::move(value);
  }
}

std::optional<std::string> JsonStore::get_string(std::string_view key) const {
  auto v = find(key);
  if (!v || !v->is_string()) return std::nullopt;
  return v->get<std::string>();
}
void JsonStore::set_string(std::string_view key, std::string_view value) { set_value(key, std::string(value)); }

std::optional<bool> JsonStore::get_bool(std::string_view key) const {
  auto v = find(key);
  if (!v || !v->is_boolean()) return std::nullopt;
  return v->get<bool>();
}
void JsonStore::set_bool(std::string_view key, bool value) { set_value(key, value); }

std::optional<std::int64_t> JsonStore::get_int(std::string_view key) const {
  auto v = find(key);
  if (!v) return std::nullopt;
  return json_int(*v);
}
void JsonStore::set_int(std::string_view key, std::int64_t value) { set_value(key, value); }

// One element that isn't an integer from 0 to 255 rejects the whole array; no partial bytes are
// returned. An empty array gives an empty byte string, which differs from nothing.
std::optional<Bytes> JsonStore::get_data(std::string_view key) const {
  auto v = find(key);
  if (!v || !v->is_array()) return std::nullopt;
  Bytes out;
  out.reserve(v->size());
  for (const auto& e : *v) {
    auto n = json_int(e);
    if (!n || *n < 0 || *n > 255) return std::nullopt;
    out += static_cast<char>(static_cast<unsigned char>(*n));
  }
  return out;
}
// Walking the text as unsigned char keeps bytes above 127 positive: 0xE2 is stored as 226. As a
// signed char it would become -30, which get_data refuses.
void JsonStore::set_data(std::string_view key, std::string_view bytes) {
  json::Value a = json::Value::array();
  a.get_ref<json::Value::array_t&>().reserve(bytes.size());
  for (unsigned char b : bytes) a.push_back(static_cast<unsigned>(b));
  set_value(key, std::move(a));
}

std::optional<Dictionary> JsonStore::get_dictionary(std::string_view key) const {
  auto v = find(key);
  if (!v || !v->is_object()) return std::nullopt;
  Dictionary out;
  for (const auto& [k, e] : v->items()) out.emplace(k, e);
  return out;
}
void JsonStore::set_dictionary(std::string_view key, const Dictionary& value) {
  json::Value o = json::Value::object();
  for (const auto& [k, e] : value) o[k] = e;
  set_value(key, std::move(o));
}

bool JsonStore::contains(std::string_view key) const { return map_.find(key) != map_.end(); }

// Removing a missing key does nothing. Erasing goes through the iterator because the lookup takes
// a view, not a std::string.
void JsonStore::remove(std::string_view key) {
  auto it = map_.find(key);
  if (it != map_.end()) map_.erase(it);
}

std::string JsonStore::to_file_text() const {
  json::Value o = json::Value::object();
  for (const auto& [k, v] : map_) o[k] = v;  // map order is byte order
  return json::to_pretty(o);
}

}  // namespace quorbit::core::settings
