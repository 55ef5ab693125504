// JsonStore: the top-level object of settings.json held in memory, as a KeyValueStore.
// Keys are ordered byte-wise (std::string comparison); keys no code reads are kept and
// written back unchanged.
//
//   operation       JSON value
//   get_string      a JSON string, else nothing
//   get_bool        true/false, else nothing
//   get_int         an integer that fits i64 (no fraction, no exponent), else nothing
//   get_data        an array whose every element is an integer 0..255 (one per byte)
//   get_dictionary  a JSON object (copied)
//   set_*           replaces the value of any type
//   contains        present with any value, null included
//
// Not thread-safe: owned by SettingsState, or a private copy.
#pragma once

#include <map>
#include <string>

#include "core/json/json.h"
#include "core/settings/key_value_store.h"

namespace quorbit::core::settings {

class JsonStore final : public KeyValueStore {
 public:
  using Map = std::map<std::string, json::Value, std::less<>>;

  JsonStore() = default;
  explicit JsonStore(Map map) : map_(std::move(map)) {}
  // Any JSON object; nullopt for other values.
  [[nodiscard]] static std::optional<JsonStore> from_value(const json::Value& value);

  std::optional<std::string> get_string(std::string_view key) const override;
  void set_string(std::string_view key, std::string_view value) override;
  std::optional<bool> get_bool(std::string_view key) const override;
  void set_bool(std::string_view key, bool value) override;
  std::optional<std::int64_t> get_int(std::string_view key) const override;
  void set_int(std::string_view key, std::int64_t value) override;
  std::optional<Bytes> get_data(std::string_view key) const override;
  void set_data(std::string_view key, std::string_view bytes) override;
  std::optional<Dictionary> get_dictionary(std::string_view key) const override;
  void set_dictionary(std::string_view key, const Dictionary& value) override;
  bool contains(std::string_view key) const override;
  void remove(std::string_view key) override;

  // Raw access for the desktop program's own keys and for exact rollbacks.
  [[nodiscard]] const json::Value* find(std::string_view key) const;
  void set_value(std::string_view key, json::Value value);
  [[nodiscard]] const Map& map() const { return map_; }

  // settings.json text: two-space pretty print, keys ascending, no final newline.
  [[nodiscard]] std::string to_file_text() const;

  friend bool operator==(const JsonStore& a, const JsonStore& b) { return a.map_ == b.map_; }

 private:
  Map map_;
};

// An integer JSON value that fits i64.
[[nodiscard]] std::optional<std::int64_t> json_int(const json::Value& v);

}  // namespace quorbit::core::settings
