// The plan operation's data: the model's guided output (AppleGeneratedPlan) read from
// generated content, and its conversion to the reply's plan payload whose actions use
// the desktop's twelve action keys.
//
// Generated content: {"reply": string, "actions": [action…]}; an action is
// {"type": "rectangle"|"segment"|"label"|"edit"|"move"|"delete", "value": {payload}} or
// {"type": "clear"}; payload properties are the camelCase names of schema.h.
//
// Reply form of one action (ActionPayload), keys in this order, empty ones left out:
//   type, kind, target, annotation, destination, text, color, padding, start_target,
//   end_target, stroke_width, font_size
#pragma once

#include <expected>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "core/json/json.h"

namespace quorbit::helpers::apple_intelligence {

// One payload as read: its action type and its properties by schema name (strings and
// numbers; optional properties the model left out are absent).
struct GeneratedAction {
  std::string type;                                                 // one of the seven
  std::map<std::string, std::variant<std::string, double>> values;  // empty for clear
};

struct GeneratedPlan {
  std::string reply;
  std::vector<GeneratedAction> actions;
};

// Reads generated content under the plan schema; the error names the unexpected value
// and the type being read. Numbers are taken unchanged and any number of actions is
// accepted: reading does not repeat the guides.
std::expected<GeneratedPlan, std::string> read_generated_plan(const core::json::Value& content);

struct ActionPayload {
  std::string type;
  std::optional<std::string> kind, target, annotation, destination, text, color;
  std::optional<double> padding;
  std::optional<std::string> start_target, end_target;
  std::optional<double> stroke_width, font_size;
  friend bool operator==(const ActionPayload&, const ActionPayload&) = default;
};

struct PlanPayload {
  std::string reply;
  std::vector<ActionPayload> actions;
};

// Copies every action across unchanged, in order: nothing dropped, trimmed, rounded or
// defaulted.
PlanPayload to_plan_payload(const GeneratedPlan& plan);

core::json::Value to_json(const ActionPayload& action);
core::json::Value to_json(const PlanPayload& plan);

}  // namespace quorbit::helpers::apple_intelligence
