// Strict JSON reading and writing for every stored file and wire record.
//
// Values are nlohmann::ordered_json, so keys keep the order they were written in.
// Reading is strict in the ways our files and peers rely on:
//   - a key given twice in one object is refused ("duplicate field `x`");
//   - typed decoding refuses a wrong type instead of defaulting it;
//   - records refuse keys they do not have unless they say otherwise.
// The descriptions follow the wording users and peers already know from our files'
// earlier readers: "missing field `x`", "unknown field `x`, expected one of `a`, `b`",
// "unknown variant `x`, expected `a` or `b`", "invalid type: string \"x\", expected u32",
// "invalid value: integer `-1`, expected u32".
//
// Writing: to_pretty() indents by two spaces with ": " after keys and no newline at
// the end; to_compact() has no whitespace. Both write UTF-8 unescaped and replace
// invalid UTF-8 in strings with U+FFFD rather than failing.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <functional>
#include <limits>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include <nlohmann/json.hpp>

namespace quorbit::core::json {

using Value = nlohmann::ordered_json;

// A description of why a document or record could not be read. It names the key or
// word at fault; callers put it into their own sentence ("Invalid metadata: …").
struct JsonError {
  std::string message;
  friend bool operator==(const JsonError&, const JsonError&) = default;
};

template <class T>
using Result = std::expected<T, JsonError>;

// How a key given twice in one object is read: refused (our own files and peers), or
// the later value kept (files another program writes that way).
enum class DuplicateKeys { refuse, keep_last };

// Parses one JSON document. Refuses duplicate keys (unless told to keep the last),
// trailing characters and nesting deeper than 128 levels. Messages carry line and
// column ("… at line 1 column 5").
[[nodiscard]] Result<Value> parse(std::string_view text, DuplicateKeys duplicates = DuplicateKeys::refuse);

[[nodiscard]] std::string to_pretty(const Value& value);
[[nodiscard]] std::string to_compact(const Value& value);

// How a value is named in a type error: `string "x"`, `integer `5``, `floating point
// `1.5``, `boolean `true``, `null`, `sequence`, `map`.
[[nodiscard]] std::string describe(const Value& value);
[[nodiscard]] JsonError invalid_type(const Value& value, std::string_view expected);
// invalid_type for a whole document parsed from text, placed like a syntax error:
// "invalid type: map, expected a sequence at line 1 column 1" (after the opening bracket
// of an array or object, after the end of any other value).
[[nodiscard]] JsonError invalid_document_type(std::string_view text, const Value& root, std::string_view expected);
[[nodiscard]] JsonError invalid_value(const Value& value, std::string_view expected);
[[nodiscard]] JsonError missing_field(std::string_view key);
[[nodiscard]] JsonError duplicate_field(std::string_view key);
[[nodiscard]] JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected);
[[nodiscard]] JsonError unknown_variant(std::string_view word, std::span<const std::string_view> expected);
// The value under `key` when `object` is an object that has it; nullptr otherwise (a
// peer's reply of another shape reads as a missing key).
[[nodiscard]] const Value* member(const Value& object, std::string_view key);
// "`a`", "`a` or `b`", "one of `a`, `b`, `c`"; "there are no fields" style callers
// handle the empty list themselves.
[[nodiscard]] std::string expected_list(std::span<const std::string_view> names);

// ---- typed decoding -------------------------------------------------------------------
// decode(value, out) fills out or says why not. Records add their own overload in their
// namespace (found by argument-dependent lookup), usually built with Fields below.

Result<void> decode(const Value& v, bool& out);
Result<void> decode(const Value& v, std::string& out);
Result<void> decode(const Value& v, double& out);
Result<void> decode(const Value& v, float& out);
Result<void> decode(const Value& v, Value& out);  // any value, kept as it is

namespace detail {
Result<void> decode_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name,
                            std::int64_t& signed_out, std::uint64_t& unsigned_out);
template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_same_v<T, std::uint8_t>)
    return "u8";
  else if constexpr (std::is_same_v<T, std::uint16_t>)
    return "u16";
  else if constexpr (std::is_same_v<T, std::uint32_t>)
    return "u32";
  else if constexpr (std::is_same_v<T, std::uint64_t>)
    return "u64";
  else if constexpr (std::is_same_v<T, std::int8_t>)
    return "i8";
  else if constexpr (std::is_same_v<T, std::int16_t>)
    return "i16";
  else if constexpr (std::is_same_v<T, std::int32_t>)
    return "i32";
  else if constexpr (std::is_same_v<T, std::int64_t>)
    return "i64";
  else
    return "integer";
}
}  // namespace detail

// The container overloads are declared together first, so that each can reach the
// others whatever order they are nested in (an optional of a vector of maps …).
template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Result<void> decode(const Value& v, T& out);
template <class T>
Result<void> decode(const Value& v, std::optional<T>& out);
template <class T>
Result<void> decode(const Value& v, std::vector<T>& out);
template <class T>
Result<void> decode(const Value& v, std::map<std::string, T>& out);

template <class T>
requires(std::is_integral_v<T> && !std::is_same_v<T, bool>) Result<void> decode(const Value& v, T& out) {
  std::int64_t s = 0;
  std::uint64_t u = 0;
  auto r = detail::decode_integer(v, static_cast<std::int64_t>(std::numeric_limits<T>::min()),
                                  static_cast<std::uint64_t>(std::numeric_limits<T>::max()), detail::integer_name<T>(),
                                  s, u);
  if (!r) return r;
  out = std::is_signed_v<T> ? static_cast<T>(s) : static_cast<T>(u);
  return {};
}

// A JSON null is an absent value.
template <class T>
Result<void> decode(const Value& v, std::optional<T>& out) {
  if (v.is_null()) {
    out.reset();
    return {};
  }
  T inner{};
  auto r = decode(v, inner);
  if (!r) return r;
  out = std::move(inner);
  return {};
}

template <class T>
Result<void> decode(const Value& v, std::vector<T>& out) {
  if (!v.is_array()) return std::unexpected(invalid_type(v, "a sequence"));
  std::vector<T> items;
  items.reserve(v.size());
  for (const auto& element : v) {
    T item{};
    auto r = decode(element, item);
    if (!r) return r;
    items.push_back(std::move(item));
  }
  out = std::move(items);
  return {};
}

template <class T>
Result<void> decode(const Value& v, std::map<std::string, T>& out) {
  if (!v.is_object()) return std::unexpected(invalid_type(v, "a map"));
  std::map<std::string, T> items;
  for (const auto& [key, element] : v.items()) {
    T item{};
    auto r = decode(element, item);
    if (!r) return r;
    items.emplace(key, std::move(item));
  }
  out = std::move(items);
  return {};
}

// Decodes a word into an enumeration whose values are 0, 1, … in the order of names.
template <class E, std::size_t N>
Result<void> decode_enum(const Value& v, E& out, const std::array<std::string_view, N>& names) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "string or map"));
  const auto& word = v.get_ref<const std::string&>();
  for (std::size_t i = 0; i < N; ++i) {
    if (names[i] == word) {
      out = static_cast<E>(i);
      return {};
    }
  }
  return std::unexpected(unknown_variant(word, names));
}

template <class E, std::size_t N>
std::string_view enum_name(E value, const std::array<std::string_view, N>& names) {
  return names.at(static_cast<std::size_t>(value));
}

// Reads an object into a record's fields:
//
//   Result<void> decode(const Value& v, Tag& tag) {
//     return json::Fields("struct Tag").required("name", tag.name).required("source", tag.source).read(v);
//   }
//
// Keys are checked in document order (unknown key, then the value's own decoding), and
// afterwards the first absent required key in declaration order is named.
class Fields {
 public:
  explicit Fields(std::string_view expecting) : expecting_(expecting) {}

  template <class T>
  Fields& required(std::string_view key, T& out) {
    add(key, Presence::required, [&out](const Value& v) { return decode(v, out); });
    return *this;
  }

  // Absent and null both leave nullopt.
  template <class T>
  Fields& optional(std::string_view key, std::optional<T>& out) {
    out.reset();
    add(key, Presence::optional, [&out](const Value& v) { return decode(v, out); });
    return *this;
  }

  // Absent leaves out as the caller initialised it; present values must decode.
  template <class T>
  Fields& defaulted(std::string_view key, T& out) {
    add(key, Presence::optional, [&out](const Value& v) { return decode(v, out); });
    return *this;
  }

  // Absent or null leaves out as the caller initialised it.
  template <class T>
  Fields& defaulted_or_null(std::string_view key, T& out) {
    add(key, Presence::optional, [&out](const Value& v) -> Result<void> {
      if (v.is_null()) return {};
      return decode(v, out);
    });
    return *this;
  }

  // Keys the record does not have are skipped instead of refused.
  Fields& ignore_unknown() {
    ignore_unknown_ = true;
    return *this;
  }

  [[nodiscard]] Result<void> read(const Value& v) const;

 private:
  enum class Presence { required, optional };
  struct Field {
    std::string_view key;
    Presence presence;
    std::function<Result<void>(const Value&)> decode;
  };
  void add(std::string_view key, Presence presence, std::function<Result<void>(const Value&)> fn) {
    fields_.push_back(Field{key, presence, std::move(fn)});
  }

  std::string_view expecting_;  // "struct Item": named when the value is not an object
  std::vector<Field> fields_;   // in declaration order
  bool ignore_unknown_ = false;
};

// Parses text and decodes it into out in one step.
template <class T>
Result<void> read(std::string_view text, T& out) {
  auto value = parse(text);
  if (!value) return std::unexpected(value.error());
  return decode(*value, out);
}

}  // namespace quorbit::core::json
