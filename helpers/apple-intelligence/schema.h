// Generation schemas of the helper's guided turns: the annotation plan
// (AppleGeneratedPlan with its seven actions, six payloads and five string choices)
// and the voice-command classification. The descriptions are instructions to the
// model; names, order, optionality, descriptions and guides are fixed.
//
// to_json renders a node as JSON Schema (properties in order, "required" for the
// non-optional ones, guides as maxItems/const/minimum/maximum), which is how a binding
// hands the schema to a model and how tests see it. Nodes are built afresh on every
// call; nothing is cached.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/json/json.h"

namespace quorbit::helpers::apple_intelligence::schema {

struct Node;

struct Property {
  std::string name;
  std::shared_ptr<const Node> value;
  bool optional = false;
  std::optional<std::string> description;
  std::optional<std::string> constant;             // guide: exactly this string
  std::optional<std::pair<double, double>> range;  // guide: closed interval
  std::optional<std::size_t> maximum_count;        // guide: array length
};

struct Node {
  enum class Type { object, any_of_objects, string_choice, string, number, array };
  Type type = Type::string;
  std::optional<std::string> description;
  std::vector<Property> properties;                  // object
  std::vector<std::shared_ptr<const Node>> members;  // any_of_objects
  std::vector<std::string> choices;                  // string_choice
  std::shared_ptr<const Node> items;                 // array
};

std::shared_ptr<const Node> generated_plan();
std::shared_ptr<const Node> voice_classification();

core::json::Value to_json(const Node& node);

// The action payloads as data, in union order (rectangle, segment, label, edit, move,
// delete); the reader of generated plans follows the same rows.
enum class ValueKind { string, number, rectangle_kind, segment_kind, label_kind, editable_kind, color };
struct PayloadRow {
  std::string_view name;
  ValueKind kind;
  bool optional;
  std::optional<std::pair<double, double>> range;
  std::string_view description;
};
struct PayloadSpec {
  std::string_view action;     // the wrapper's `type` constant
  std::string_view type_name;  // AppleGeneratedRectangleAction …
  std::string_view description;
  std::vector<PayloadRow> rows;  // in property order
};
const std::vector<PayloadSpec>& payloads();
// Allowed strings of a choice kind (empty for string and number).
const std::vector<std::string>& choices_of(ValueKind kind);

// Allowed strings, in case order.
const std::vector<std::string>& rectangle_kinds();
const std::vector<std::string>& segment_kinds();
const std::vector<std::string>& label_kinds();
const std::vector<std::string>& editable_kinds();
const std::vector<std::string>& colors();
const std::vector<std::string>& voice_commands();

}  // namespace quorbit::helpers::apple_intelligence::schema
