// Reading generated plans and converting them to plan payloads; see plan.h.
#include "helpers/apple-intelligence/plan.h"

#include <algorithm>

#include <fmt/format.h>

#include "helpers/apple-intelligence/schema.h"

namespace quorbit::helpers::apple_intelligence {
namespace {

using core::json::Value;

// Turns the model's JSON into a GeneratedPlan, then into the reply's payload and back into JSON.
// read_generated_plan checks the outer object and passes each element to read_action, which finds
// the action type in the schema table and has read_value check each property against its row; the
// first failure ends the read with an error text and no partial plan. convert then copies the
// values, held by camelCase name, into fixed fields, trusting the string or number types settled
// during reading. to_json writes the fields that are set under the snake_case reply keys.
std::string kind_type_name(schema::ValueKind kind) {
  switch (kind) {
    case schema::ValueKind::rectangle_kind:
      return "AppleGeneratedRectangleKind";
    case schema::ValueKind::segment_kind:
      return "AppleGeneratedSegmentKind";
    case schema::ValueKind::label_kind:
      return "AppleGeneratedLabelKind";
    case schema::ValueKind::editable_kind:
      return "AppleGeneratedEditableKind";
    case schema::ValueKind::color:
      return "AppleGeneratedColor";
    case schema::ValueKind::string:
      return "String";
    case schema::ValueKind::number:
      return "Double";
  }
  return "value";
}

// Number rows yield a double and all other rows a string. text_of and number_of depend on that
// split when they take values out of the variant. An integer in the JSON is accepted too, so 3 is
// stored as 3.0.
std::expected<std::variant<std::string, double>, std::string> read_value(const Value& v, const schema::PayloadRow& row,
                                                                         std::string_view type_name) {
  if (row.kind == schema::ValueKind::number) {
    if (!v.is_number()) return std::unexpected(fmt::format("{}.{}: expected a number", type_name, row.name));
    return v.get<double>();
  }
  if (!v.is_string()) return std::unexpected(fmt::format("{}.{}: expected a string", type_name, row.name));
  auto text = v.get<std::string>();
  // Free text has no list of choices, so it returns before the lookup. The remaining kinds must
  // match an allowed word exactly, letter case included.
  if (row.kind == schema::ValueKind::string) return text;
  const auto& allowed = schema::choices_of(row.kind);
  if (std::ranges::find(allowed, text) == allowed.end())
    return std::unexpected(fmt::format("Unexpected rawValue \"{}\" for {}", text, kind_type_name(row.kind)));
  return text;
}

std::expected<GeneratedAction, std::string> read_action(const Value& v) {
  if (!v.is_object() || !v.contains("type") || !v["type"].is_string())
    return std::unexpected(std::string("AppleGeneratedAction: missing type"));
  GeneratedAction action;
  action.type = v["type"].get<std::string>();
  // clear carries no payload, so it returns before the table lookup and the "value" check; a value
  // sent along with it is ignored.
  if (action.type == "clear") return action;
  const auto& specs = schema::payloads();
  auto spec = std::ranges::find_if(specs, [&](const auto& s) { return s.action == action.type; });
  if (spec == specs.end())
    return std::unexpected(fmt::format("Unexpected type \"{}\" for AppleGeneratedAction", action.type));
  if (!v.contains("value") || !v["value"].is_object())
    return std::unexpected(fmt::format("{}: missing value", spec->type_name));
  const Value& payload = v["value"];
  // The schema rows drive the loop, not the payload's own keys, so a property that the table does
  // not name is passed over without an error.
  for (const auto& row : spec->rows) {
    auto it = payload.find(row.name);
    // Null counts as absent only for an optional row. In a required row it goes on to read_value
    // and fails there as "expected a string" or "expected a number", while a key that is not there
    // at all is reported as "missing".
    if (it == payload.end() || (row.optional && it->is_null())) {
      if (row.optional) continue;
      return std::unexpected(fmt::format("{}.{}: missing", spec->type_name, row.name));
    }
    auto value = read_value(*it, row, spec->type_name);
    if (!value) return std::unexpected(value.error());
    action.values.emplace(std::string(row.name), std::move(*value));
  }
  return action;
}

// Absent gives nullopt. The name must belong to a string row: std::get throws
// std::bad_variant_access if the stored value is a number.
std::optional<std::string> text_of(const GeneratedAction& a, const char* name) {
  auto it = a.values.find(name);
  if (it == a.values.end()) return std::nullopt;
  return std::get<std::string>(it->second);
}

// The counterpart for number rows; asking it for a string property throws in the same way.
std::optional<double> number_of(const GeneratedAction& a, const char* name) {
  auto it = a.values.find(name);
  if (it == a.values.end()) return std::nullopt;
  return std::get<double>(it->second);
}

// Each branch lists the properties its action type can carry, so a property added to a schema row
// also needs a line here to reach the reply. A type without a branch, such as clear, comes out
// with only its type set.
ActionPayload convert(const GeneratedAction& a) {
  ActionPayload out;
  out.type = a.type;
  if (a.type == "rectangle") {
    out.kind = text_of(a, "kind");
    out.target = text_of(a, "target");
    out.color = text_of(a, "color");
    out.stroke_width = number_of(a, "strokeWidth");
    out.padding = number_of(a, "padding");
  } else if (a.type == "segment") {
    out.kind = text_of(a, "kind");
    out.start_target = text_of(a, "startTarget");
    out.end_target = text_of(a, "endTarget");
    out.color = text_of(a, "color");
    out.stroke_width = number_of(a, "strokeWidth");
  } else if (a.type == "label") {
    out.kind = text_of(a, "kind");
    out.target = text_of(a, "target");
    out.text = text_of(a, "text");
    out.color = text_of(a, "color");
    out.font_size = number_of(a, "fontSize");
  } else if (a.type == "edit") {
    out.kind = text_of(a, "kind");
    out.annotation = text_of(a, "annotation");
    out.text = text_of(a, "text");
    out.color = text_of(a, "color");
    out.stroke_width = number_of(a, "strokeWidth");
    out.font_size = number_of(a, "fontSize");
  } else if (a.type == "move") {
    out.annotation = text_of(a, "annotation");
    out.destination = text_of(a, "destination");
  } else if (a.type == "delete") {
    out.annotation = text_of(a, "annotation");
  }
  return out;
}

}  // namespace

std::expected<GeneratedPlan, std::string> read_generated_plan(const Value& content) {
  if (!content.is_object()) return std::unexpected(std::string("AppleGeneratedPlan: expected an object"));
  auto reply = content.find("reply");
  if (reply == content.end() || !reply->is_string())
    return std::unexpected(std::string("AppleGeneratedPlan.reply: missing"));
  auto actions = content.find("actions");
  if (actions == content.end() || !actions->is_array())
    return std::unexpected(std::string("AppleGeneratedPlan.actions: missing"));
  GeneratedPlan plan;
  plan.reply = reply->get<std::string>();
  // Actions are all or nothing: if the second of three is malformed, the first is discarded with
  // it and the caller gets only the error. An empty array is accepted and gives a plan with a
  // reply and no actions.
  for (const auto& element : *actions) {
    auto action = read_action(element);
    if (!action) return std::unexpected(action.error());
    plan.actions.push_back(std::move(*action));
  }
  return plan;
}

PlanPayload to_plan_payload(const GeneratedPlan& plan) {
  PlanPayload out;
  out.reply = plan.reply;
  for (const auto& action : plan.actions) out.actions.push_back(convert(action));
  return out;
}

Value to_json(const ActionPayload& a) {
  Value v = Value::object();
  v["type"] = a.type;
  auto put = [&v](const char* key, const auto& field) {
    // Tests whether the optional is set, not what it holds, so a padding of 0 or an empty text is
    // still written. Only fields that convert left unset are omitted.
    if (field) v[key] = *field;
  };
  put("kind", a.kind);
  put("target", a.target);
  put("annotation", a.annotation);
  put("destination", a.destination);
  put("text", a.text);
  put("color", a.color);
  put("padding", a.padding);
  put("start_target", a.start_target);
  put("end_target", a.end_target);
  put("stroke_width", a.stroke_width);
  put("font_size", a.font_size);
  return v;
}

Value to_json(const PlanPayload& plan) {
  Value actions = Value::array();
  for (const auto& a : plan.actions) actions.push_back(to_json(a));
  return Value{{"reply", plan.reply}, {"actions", std::move(actions)}};
}

}  // namespace quorbit::helpers::apple_intelligence
