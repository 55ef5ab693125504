// The abstract key-value store under the typed settings. JsonStore (json_store.h)
// implements it over settings.json; tests may use it directly.
//
// A typed get returns nothing both when the key is missing and when its value has
// another type. Every setter replaces the key's previous value of any type.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/json/json.h"

namespace quorbit::core::settings {

using Bytes = std::string;  // byte strings (structured values hold compact JSON text)
using Dictionary = std::map<std::string, json::Value>;

class KeyValueStore {
 public:
  virtual ~KeyValueStore() = default;
  [[nodiscard]] virtual std::optional<std::string> get_string(std::string_view key) const = 0;
  virtual void set_string(std::string_view key, std::string_view value) = 0;
  [[nodiscard]] virtual std::optional<bool> get_bool(std::string_view key) const = 0;
  virtual void set_bool(std::string_view key, bool value) = 0;
  [[nodiscard]] virtual std::optional<std::int64_t> get_int(std::string_view key) const = 0;
  virtual void set_int(std::string_view key, std::int64_t value) = 0;
  [[nodiscard]] virtual std::optional<Bytes> get_data(std::string_view key) const = 0;
  virtual void set_data(std::string_view key, std::string_view bytes) = 0;
  [[nodiscard]] virtual std::optional<Dictionary> get_dictionary(std::string_view key) const = 0;
  virtual void set_dictionary(std::string_view key, const Dictionary& value) = 0;
  [[nodiscard]] virtual bool contains(std::string_view key) const = 0;
  virtual void remove(std::string_view key) = 0;
};

}  // namespace quorbit::core::settings
