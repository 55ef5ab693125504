// Strict JSON reading and writing; the rules are described in json.h.
#include "core/json/json.h"

#include <algorithm>
#include <cmath>
#include <string>
#include <unordered_set>

#include <fmt/format.h>

namespace quorbit::core::json {
namespace {

// The parser reports how many containers are already open, so the outermost bracket arrives with
// depth 0. 128 nested levels are accepted, and the bracket opening the 129th stops the read.
constexpr int kMaxDepth = 128;

// Thrown from the parser callback to stop at the first duplicate key or at a nesting
// level too deep for the recursive decoders that follow.
struct StopParse {
  std::string reason;
};

std::pair<std::size_t, std::size_t> line_and_column(std::string_view text, std::size_t byte) {
  std::size_t line = 1;
  std::size_t column = 0;
  for (std::size_t i = 0; i < byte && i < text.size(); ++i) {
    if (text[i] == '\n') {
      ++line;
      column = 0;
    } else {
      ++column;
    }
  }
  return {line, column};
}

// The kind is picked by searching the library's message text, so these needles depend on its
// wording. Whatever matches none of them, such as the missing comma in "[1 2]", is reported as
// "expected value".
std::string syntax_message(std::string_view text, const nlohmann::json::parse_error& e) {
  auto [line, column] = line_and_column(text, e.byte == 0 ? 0 : e.byte);
  std::string what = e.what();
  std::string kind;
  // "unexpected end of input" contains "expected end of input": test it first.
  if (what.find("unexpected end of input") != std::string::npos ||
      what.find("attempting to parse an empty input") != std::string::npos) {
    kind = "EOF while parsing a value";
  } else if (what.find("expected end of input") != std::string::npos) {
    kind = "trailing characters";
  } else if (what.find("ill-formed UTF-8") != std::string::npos) {
    kind = "invalid unicode code point";
  } else if (what.find("control character") != std::string::npos) {
    kind = "control character (\\u0000-\\u001F) found while parsing a string";
  } else {
    kind = "expected value";
  }
  return fmt::format("{} at line {} column {}", kind, line, column);
}

// Quotes a string for an error message. Only the quote, the backslash, newline, carriage return
// and tab are escaped, and other bytes are copied as they are.
std::string debug_string(const std::string& s) {
  std::string out = "\"";
  for (char c : s) {
    switch (c) {
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '\t':
        out += "\\t";
        break;
      default:
        out += c;
    }
  }
  out += '"';
  return out;
}

// Floats are named with a decimal point, as "1.0" rather than "1".
std::string float_text(double d) {
  // NaN and the infinities are handled first, because their formatted text has neither a point nor
  // an exponent and would otherwise gain ".0".
  if (std::isnan(d)) return "NaN";
  if (std::isinf(d)) return d > 0 ? "inf" : "-inf";
  std::string s = fmt::format("{}", d);
  // An exponent already marks a float, so 1e+30 stays as it is while 2 becomes "2.0".
  if (s.find_first_of(".eE") == std::string::npos) s += ".0";
  return s;
}

}  // namespace

Result<Value> parse(std::string_view text, DuplicateKeys duplicates) {
  // Kept as a stack, so the same key in a nested or neighbouring object is no duplicate:
  // {"a":{"a":1}} passes, and {"a":1,"a":2} stops at the second key when duplicates are refused.
  std::vector<std::unordered_set<std::string>> keys;  // one set per open object
  auto callback = [&keys, duplicates](int depth, Value::parse_event_t event, Value& parsed) {
    switch (event) {
      case Value::parse_event_t::object_start:
      case Value::parse_event_t::array_start:
        // Tested before a set is pushed, for arrays as well as objects, so the stack of open
        // objects stays in step with the parser.
        if (depth >= kMaxDepth) throw StopParse{"recursion limit exceeded"};
        if (event == Value::parse_event_t::object_start) keys.emplace_back();
        break;
      case Value::parse_event_t::object_end:
        keys.pop_back();
        break;
      case Value::parse_event_t::key: {
        // At a key event the parser passes the key itself as a string value.
        const auto& key = parsed.get_ref<const std::string&>();
        // Kept duplicates need no check: the parser assigns the later value to the key.
        if (duplicates == DuplicateKeys::refuse && !keys.back().insert(key).second)
          throw StopParse{duplicate_field(key).message};
        break;
      }
      default:
        break;
    }
    // True keeps every element. A refused object would get no end event, and its key set would
    // stay on the stack.
    return true;
  };
  try {
    return Value::parse(text.begin(), text.end(), callback, /*allow_exceptions=*/true);
  } catch (const StopParse& stop) {
    return std::unexpected(JsonError{stop.reason});
  } catch (const nlohmann::json::parse_error& e) {
    return std::unexpected(JsonError{syntax_message(text, e)});
  }
}

std::string to_pretty(const Value& value) {
  // Indents by two spaces and leaves non-ASCII text unescaped. Bytes that are not UTF-8 become the
  // replacement character, where the library's default would throw.
  return value.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
}

namespace {

// Text that goes into JSON as it stands: printable ASCII without quote or backslash.
// Checked in blocks without an early exit inside, so that the check vectorises.
bool plain_text(std::string_view text) {
  auto unusual = [](char c) {
    const auto byte = static_cast<unsigned char>(c);
    return static_cast<unsigned>(byte < 0x20) | static_cast<unsigned>(byte >= 0x7F) | static_cast<unsigned>(c == '"') |
           static_cast<unsigned>(c == '\\');
  };
  constexpr std::size_t block = 64;
  std::size_t at = 0;
  // Each block is checked to its end and the result tested once after it, so a text with an early
  // quote costs at most one block.
  for (; at + block <= text.size(); at += block) {
    unsigned found = 0;
    for (std::size_t i = 0; i < block; ++i) found |= unusual(text[at + i]);
    if (found != 0) return false;
  }
  for (; at < text.size(); ++at)
    if (unusual(text[at]) != 0) return false;
  return true;
}

// Writes like Value::dump(-1, ' ', false, replace), but copies plain strings and keys
// in one piece instead of byte by byte (a camera preview is a data URL of megabytes);
// everything else goes through the library's own serializer into the same text.
class CompactWriter {
 public:
  // The serializer appends to the same string as the direct writes, so the two can alternate and
  // the pieces land in order. The string must outlive the writer.
  explicit CompactWriter(std::string& out)
      : out_(out),
        serializer_(nlohmann::detail::output_adapter<char>(out), ' ', nlohmann::json::error_handler_t::replace) {}

  // Recurses once per nesting level, which parse limits to 128 for the values it reads. Objects
  // and arrays are walked here so that strings deep inside them also reach the direct copy.
  void write(const Value& value) {
    switch (value.type()) {
      case Value::value_t::object: {
        out_ += '{';
        bool first = true;
        for (auto it = value.begin(); it != value.end(); ++it) {
          if (!first) out_ += ',';
          first = false;
          write_string(it.key());
          out_ += ':';
          write(it.value());
        }
        out_ += '}';
        return;
      }
      case Value::value_t::array: {
        out_ += '[';
        bool first = true;
        for (const auto& item : value) {
          if (!first) out_ += ',';
          first = false;
          write(item);
        }
        out_ += ']';
        return;
      }
      case Value::value_t::string:
        // A string that needs escaping or a UTF-8 check leaves the switch and is written by the
        // serializer below, like numbers, booleans and null.
        if (const auto& text = value.get_ref<const std::string&>(); plain_text(text)) {
          append_quoted(text);
          return;
        }
        break;
      default:
        break;
    }
    serializer_.dump(value, false, false, 0);
  }

 private:
  void append_quoted(const std::string& text) {
    // Makes room for the text and its two quotes at once, so a string of megabytes grows the
    // buffer at most one time.
    out_.reserve(out_.size() + text.size() + 2);
    out_ += '"';
    out_ += text;
    out_ += '"';
  }
  void write_string(const std::string& text) {
    if (plain_text(text)) return append_quoted(text);
    // The serializer's entry point takes a Value, so the key is wrapped in one, a copy made only
    // for keys that are not plain.
    serializer_.dump(Value(text), false, false, 0);
  }

  std::string& out_;
  nlohmann::detail::serializer<Value> serializer_;
};

}  // namespace

std::string to_compact(const Value& value) {
  std::string out;
  CompactWriter(out).write(value);
  return out;
}

// Names the value as it appears after "invalid type:" or "invalid value:". Scalars show their
// content, as in "integer `-3`", while arrays and objects give only their kind, so a message does
// not grow with their content.
std::string describe(const Value& value) {
  switch (value.type()) {
    case Value::value_t::null:
      return "null";
    case Value::value_t::boolean:
      return fmt::format("boolean `{}`", value.get<bool>());
    case Value::value_t::number_integer:
      return fmt::format("integer `{}`", value.get<std::int64_t>());
    case Value::value_t::number_unsigned:
      return fmt::format("integer `{}`", value.get<std::uint64_t>());
    case Value::value_t::number_float:
      return fmt::format("floating point `{}`", float_text(value.get<double>()));
    case Value::value_t::string:
      return "string " + debug_string(value.get_ref<const std::string&>());
    case Value::value_t::array:
      return "sequence";
    case Value::value_t::object:
      return "map";
    case Value::value_t::binary:
      return "byte array";
    case Value::value_t::discarded:
      return "value";
  }
  // Reached only if the type is none of the enumerators above.
  return "value";
}

// A null result means that object is not an object or lacks the key. A key present with the value
// null gives a pointer to that null value. The pointer refers into object and lasts no longer than
// the member does.
const Value* member(const Value& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

JsonError invalid_type(const Value& value, std::string_view expected) {
  return {fmt::format("invalid type: {}, expected {}", describe(value), expected)};
}

JsonError invalid_document_type(std::string_view text, const Value& root, std::string_view expected) {
  constexpr std::string_view white_space = " \t\n\r";
  const std::size_t first = text.find_first_not_of(white_space);
  const std::size_t last = text.find_last_not_of(white_space);
  // The reader sees the wrong type at an array's or object's opening bracket, and only
  // after reading any other value; the position names the character after that point.
  std::size_t at = 0;
  if (first != std::string_view::npos) at = root.is_array() || root.is_object() ? first : last + 1;
  // The extra one turns an offset into a count of bytes read, and the cap covers a value that ends
  // the text.
  const auto [line, column] = line_and_column(text, std::min(text.size(), at + 1));
  return {fmt::format("{} at line {} column {}", invalid_type(root, expected).message, line, column)};
}

JsonError invalid_value(const Value& value, std::string_view expected) {
  return {fmt::format("invalid value: {}, expected {}", describe(value), expected)};
}

JsonError missing_field(std::string_view key) { return {fmt::format("missing field `{}`", key)}; }

JsonError duplicate_field(std::string_view key) { return {fmt::format("duplicate field `{}`", key)}; }

// One name gives "`a`", two give "`a` or `b`", and three give "one of `a`, `b`, `c`". An empty
// list would end after "one of ", so unknown_field and unknown_variant deal with that case before
// calling.
std::string expected_list(std::span<const std::string_view> names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  std::string out = "one of ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

JsonError unknown_field(std::string_view key, std::span<const std::string_view> expected) {
  if (expected.empty()) return {fmt::format("unknown field `{}`, there are no fields", key)};
  return {fmt::format("unknown field `{}`, expected {}", key, expected_list(expected))};
}

JsonError unknown_variant(std::string_view word, std::span<const std::string_view> expected) {
  if (expected.empty()) return {fmt::format("unknown variant `{}`, there are no variants", word)};
  return {fmt::format("unknown variant `{}`, expected {}", word, expected_list(expected))};
}

Result<void> decode(const Value& v, bool& out) {
  // As in the other scalar decoders, a mismatch returns before out is touched, so the caller's
  // earlier value stays. Nothing is converted: 0 and "true" are both refused.
  if (!v.is_boolean()) return std::unexpected(invalid_type(v, "a boolean"));
  out = v.get<bool>();
  return {};
}

Result<void> decode(const Value& v, std::string& out) {
  if (!v.is_string()) return std::unexpected(invalid_type(v, "a string"));
  out = v.get_ref<const std::string&>();
  return {};
}

Result<void> decode(const Value& v, double& out) {
  // Integers are accepted too, so 1 decodes as 1.0.
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f64"));
  out = v.get<double>();
  return {};
}

Result<void> decode(const Value& v, float& out) {
  if (!v.is_number()) return std::unexpected(invalid_type(v, "f32"));
  out = static_cast<float>(v.get<double>());
  return {};
}

// Takes any value, null included, and cannot report a mismatch.
Result<void> decode(const Value& v, Value& out) {
  out = v;
  return {};
}

namespace detail {

Result<void> decode_integer(const Value& v, std::int64_t min, std::uint64_t max, std::string_view name,
                            std::int64_t& signed_out, std::uint64_t& unsigned_out) {
  // Unsigned values go first because the library's is_number_integer is true for them as well, and
  // one above the signed range would turn negative in the branch below. The parser stores
  // non-negative integers as unsigned.
  if (v.is_number_unsigned()) {
    auto u = v.get<std::uint64_t>();
    // A number out of range is an invalid value, not an invalid type: with bounds -128 and 127,
    // 200 is refused here and -129 below.
    if (u > max) return std::unexpected(invalid_value(v, name));
    unsigned_out = u;
    // Both outputs are set from the same number, for a signed or an unsigned target.
    signed_out = static_cast<std::int64_t>(u);
    return {};
  }
  if (v.is_number_integer()) {
    auto s = v.get<std::int64_t>();
    // The sign is tested before the cast, since a negative number cast to unsigned would look
    // larger than max. With min 0, -1 fails the first test.
    if (s < min || (s >= 0 && static_cast<std::uint64_t>(s) > max)) {
      return std::unexpected(invalid_value(v, name));
    }
    signed_out = s;
    unsigned_out = static_cast<std::uint64_t>(s);
    return {};
  }
  // Floats end here even when whole, so 1.0 is an invalid type for an integer.
  return std::unexpected(invalid_type(v, name));
}

}  // namespace detail

// Decoders run as the members are met, so after an error the fields read before it have already
// been written to their targets.
Result<void> Fields::read(const Value& v) const {
  if (!v.is_object()) return std::unexpected(invalid_type(v, expecting_));
  std::vector<bool> seen(fields_.size(), false);
  for (const auto& [key, value] : v.items()) {
    // The size serves as "not found". The first field with the key wins, so keys in fields_ have
    // to be distinct: a second, required field of the same name would be reported missing.
    std::size_t index = fields_.size();
    for (std::size_t i = 0; i < fields_.size(); ++i) {
      if (fields_[i].key == key) {
        index = i;
        break;
      }
    }
    if (index == fields_.size()) {
      // A skipped member is not decoded, so its value may have any type.
      if (ignore_unknown_) continue;
      std::vector<std::string_view> names;
      names.reserve(fields_.size());
      for (const auto& f : fields_) names.push_back(f.key);
      return std::unexpected(unknown_field(key, names));
    }
    auto r = fields_[index].decode(value);
    if (!r) return r;
    // Presence is what counts: a member holding null goes to its decoder and, if accepted there,
    // satisfies a required field.
    seen[index] = true;
  }
  // Runs after all members, so an unknown field or a bad value is reported ahead of a missing one.
  // Among several missing fields the first in the order of fields_ is named. Optional ones are
  // passed over and their targets keep what they held.
  for (std::size_t i = 0; i < fields_.size(); ++i) {
    if (!seen[i] && fields_[i].presence == Presence::required) {
      return std::unexpected(missing_field(fields_[i].key));
    }
  }
  return {};
}

}  // namespace quorbit::core::json
