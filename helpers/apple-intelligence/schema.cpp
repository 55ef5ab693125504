// The guided-generation schemas; see schema.h. Every text here is read by the model
// and is part of the behaviour.
#include "helpers/apple-intelligence/schema.h"

#include <array>

namespace quorbit::helpers::apple_intelligence::schema {
namespace {

using core::json::Value;

// Builds the two generation schemas as trees of Node objects and renders them as JSON Schema. The
// table returned by payloads() drives the annotation plan: generated_plan wraps every row set in
// an object with a fixed type string, and value_node turns each ValueKind into a plain string, a
// number or a list of choices taken from choices_of. Finished nodes are held through pointers to
// const, so a tree is not changed once it is assembled. The word lists and the table are
// function-local statics built on first use, so the functions can be called in any order. to_json
// then walks a tree recursively.
constexpr std::string_view kPlanDescription = "The minimum exact annotation plan for one user request.";
constexpr std::string_view kReplyDescription =
    "A short confirmation, or ask the user to point more precisely when no action is safe.";
constexpr std::string_view kActionsDescription =
    "Only actions explicitly requested by the user, in request order. Usually one. Empty when no supplied target "
    "works.";
// Ends up as maxItems on the "actions" property. Node has no length field of its own, so the limit
// has to travel on the Property that holds the array.
constexpr std::size_t kMaximumActions = 12;
// Used for the union and again for each wrapper in it, so one rendered plan carries this text
// eight times: once beside anyOf and once in each of the seven members.
constexpr std::string_view kActionDescription =
    "Exactly one requested annotation action. Never infer extra actions from the candidate list.";
constexpr std::string_view kVoiceActionDescription =
    "One supported command, or none when no clear supported action was requested.";

// Ties a choice kind to the text that describes the kind in general, whatever property it is used
// for.
struct Choice {
  ValueKind kind;
  std::string_view description;
};
// The string and number kinds have no row because value_node never sends them to choice_node. A
// choice kind without a row would still get its list of words, but no description.
constexpr std::array<Choice, 5> kChoiceDescriptions{{
    {ValueKind::rectangle_kind, "A rectangle-shaped annotation tool."},
    {ValueKind::segment_kind, "A two-endpoint annotation tool."},
    {ValueKind::label_kind, "A visible text-label tool."},
    {ValueKind::editable_kind, "An annotation kind that an existing annotation may become."},
    {ValueKind::color, "An annotation color."},
}};

// The node is filled in while still mutable and converted to a pointer to const on return, which
// is why each builder here sets its fields before handing the node out.
std::shared_ptr<const Node> primitive(Node::Type type) {
  auto node = std::make_shared<Node>();
  node->type = type;
  return node;
}
std::shared_ptr<const Node> string_node() { return primitive(Node::Type::string); }
std::shared_ptr<const Node> number_node() { return primitive(Node::Type::number); }

// Leaves optional at false and the guides empty, so the result is a required property. A caller
// that wants a guide sets it afterwards, as generated_plan does with maximum_count.
Property property(std::string_view name, std::shared_ptr<const Node> value, std::string_view description) {
  Property p;
  p.name = std::string(name);
  p.value = std::move(value);
  p.description = std::string(description);
  return p;
}

// The order of choices_of(kind) becomes the order of the "enum" array that the model sees.
std::shared_ptr<const Node> choice_node(ValueKind kind) {
  auto node = std::make_shared<Node>();
  node->type = Node::Type::string_choice;
  for (const auto& c : kChoiceDescriptions) {
    if (c.kind == kind) node->description = std::string(c.description);
  }
  node->choices = choices_of(kind);
  return node;
}

// The default branch treats any kind other than string and number as a choice, so a new choice
// kind needs a case in choices_of, or its enum comes out empty.
std::shared_ptr<const Node> value_node(ValueKind kind) {
  switch (kind) {
    case ValueKind::string:
      return string_node();
    case ValueKind::number:
      return number_node();
    default:
      return choice_node(kind);
  }
}

// Rows become properties one for one and in the same order. The description goes on the node
// itself, not on the "value" property that will hold it, so to_json writes it directly on the
// payload object.
std::shared_ptr<const Node> payload_node(const PayloadSpec& spec) {
  auto node = std::make_shared<Node>();
  node->type = Node::Type::object;
  node->description = std::string(spec.description);
  for (const auto& row : spec.rows) {
    Property p;
    p.name = std::string(row.name);
    p.value = value_node(row.kind);
    p.optional = row.optional;
    p.description = std::string(row.description);
    p.range = row.range;
    node->properties.push_back(std::move(p));
  }
  return node;
}

// Builds one member of the action union. With a payload the shape is {"type": "move", "value":
// {...}}; with a null payload only "type" remains, as for "clear". The constant is what tells the
// members apart.
std::shared_ptr<const Node> wrapper_node(std::string_view constant, const PayloadSpec* payload) {
  auto node = std::make_shared<Node>();
  node->type = Node::Type::object;
  node->description = std::string(kActionDescription);
  Property type;
  type.name = "type";
  type.value = string_node();
  type.constant = std::string(constant);
  node->properties.push_back(std::move(type));
  if (payload) {
    Property value;
    value.name = "value";
    value.value = payload_node(*payload);
    node->properties.push_back(std::move(value));
  }
  return node;
}

}  // namespace

const std::vector<std::string>& rectangle_kinds() {
  static const std::vector<std::string> v{"box", "ellipse", "triangle", "highlight", "redact", "pixelate"};
  return v;
}
const std::vector<std::string>& segment_kinds() {
  static const std::vector<std::string> v{"arrow", "line"};
  return v;
}
const std::vector<std::string>& label_kinds() {
  static const std::vector<std::string> v{"text", "number"};
  return v;
}
const std::vector<std::string>& editable_kinds() {
  // Holds exactly the words of the rectangle, segment and label lists together: 6 + 2 + 2 = 10. A
  // kind added to one of those lists must be added here too before an edit can name it.
  static const std::vector<std::string> v{"arrow", "box",       "ellipse", "triangle", "line",
                                          "text",  "highlight", "redact",  "pixelate", "number"};
  return v;
}
const std::vector<std::string>& colors() {
  static const std::vector<std::string> v{"red", "orange", "yellow", "green", "blue", "purple", "white", "black"};
  return v;
}
// "none" is a regular member, so the model can decline within the schema instead of having to
// invent a command.
const std::vector<std::string>& voice_commands() {
  static const std::vector<std::string> v{"region",       "screen",      "window",        "color",
                                          "bookmark",     "none",        "record_screen", "record_window",
                                          "record_area",  "copy_image",  "copy_text",     "copy_color",
                                          "open_library", "open_editor", "open_settings"};
  return v;
}

// Returns references to statics, including the empty list, so the result stays valid after the
// call. The switch names every kind and has no default, which lets a compiler warn when a new kind
// is not handled.
const std::vector<std::string>& choices_of(ValueKind kind) {
  static const std::vector<std::string> none;
  switch (kind) {
    case ValueKind::rectangle_kind:
      return rectangle_kinds();
    case ValueKind::segment_kind:
      return segment_kinds();
    case ValueKind::label_kind:
      return label_kinds();
    case ValueKind::editable_kind:
      return editable_kinds();
    case ValueKind::color:
      return colors();
    case ValueKind::string:
    case ValueKind::number:
      break;
  }
  return none;
}

// The string views point at literals and the table is static, so callers may keep references to
// its rows. Defaults such as the 4-pixel stroke exist here only as words in the descriptions; no
// field carries them, so changing a default elsewhere means editing these texts as well.
const std::vector<PayloadSpec>& payloads() {
  using K = ValueKind;
  // These closed intervals are shared by several rows, so a stroke width has the same limits when
  // it is added and when it is edited.
  constexpr std::pair<double, double> stroke{1, 32};
  constexpr std::pair<double, double> padding{-100, 100};
  constexpr std::pair<double, double> font{8, 160};
  static const std::vector<PayloadSpec> specs{
      {"rectangle",
       "AppleGeneratedRectangleAction",
       "Add exactly one new rectangular annotation.",
       {
           {"kind", K::rectangle_kind, false, std::nullopt, "The requested rectangle tool."},
           {"target", K::string, false, std::nullopt, "Exactly one supplied rectangle-capable target ID."},
           {"color", K::color, true, std::nullopt,
            "Requested color. Omit for the tool default: black for redact, red otherwise."},
           {"strokeWidth", K::number, true, stroke, "Requested stroke width. Omit for the 4-pixel default."},
           {"padding", K::number, true, padding, "Requested padding in pixels. Omit for zero."},
       }},
      {"segment",
       "AppleGeneratedSegmentAction",
       "Add exactly one new arrow or line.",
       {
           {"kind", K::segment_kind, false, std::nullopt, "The requested segment tool."},
           {"startTarget", K::string, false, std::nullopt, "The exact supplied starting candidate ID."},
           {"endTarget", K::string, false, std::nullopt, "The exact supplied ending candidate ID."},
           {"color", K::color, true, std::nullopt, "Requested color. Omit for the red default."},
           {"strokeWidth", K::number, true, stroke, "Requested stroke width. Omit for the 4-pixel default."},
       }},
      {"label",
       "AppleGeneratedLabelAction",
       "Add exactly one new text label or numbered marker.",
       {
           {"kind", K::label_kind, false, std::nullopt, "Whether the user requested text or a number marker."},
           {"target", K::string, false, std::nullopt, "Exactly one supplied target ID."},
           {"text", K::string, false, std::nullopt, "The exact visible text or number to draw."},
           {"color", K::color, true, std::nullopt, "Requested color. Omit for the red default."},
           {"fontSize", K::number, true, font, "Requested font size. Omit for the 24-pixel default."},
       }},
      {"edit",
       "AppleGeneratedEditAction",
       "Change style or content on exactly one existing annotation.",
       {
           {"annotation", K::string, false, std::nullopt, "Exactly one supplied existing A-ID."},
           {"kind", K::editable_kind, true, std::nullopt,
            "A requested replacement kind. Omit to preserve the current kind."},
           {"color", K::color, true, std::nullopt,
            "A requested replacement color. Omit to preserve the current color."},
           {"strokeWidth", K::number, true, stroke, "A requested replacement stroke width. Omit to preserve it."},
           {"text", K::string, true, std::nullopt, "Requested replacement text. Omit to preserve current text."},
           {"fontSize", K::number, true, font, "A requested replacement font size. Omit to preserve it."},
       }},
      {"move",
       "AppleGeneratedMoveAction",
       "Move exactly one existing rectangular annotation.",
       {
           {"annotation", K::string, false, std::nullopt, "Exactly one supplied existing rectangular A-ID."},
           {"destination", K::string, false, std::nullopt, "Exactly one supplied destination candidate ID."},
       }},
      {"delete",
       "AppleGeneratedDeleteAction",
       "Delete exactly one existing annotation.",
       {
           {"annotation", K::string, false, std::nullopt,
            "Exactly one supplied existing A-ID explicitly requested for deletion."},
       }},
  };
  return specs;
}

std::shared_ptr<const Node> generated_plan() {
  auto action = std::make_shared<Node>();
  action->type = Node::Type::any_of_objects;
  action->description = std::string(kActionDescription);
  // The members keep the table's order and "clear" comes last, at index 6. The tests look members
  // up by index, so reordering the table breaks them.
  for (const auto& spec : payloads()) action->members.push_back(wrapper_node(spec.action, &spec));
  action->members.push_back(wrapper_node("clear", nullptr));

  auto actions = std::make_shared<Node>();
  actions->type = Node::Type::array;
  actions->items = action;

  auto plan = std::make_shared<Node>();
  plan->type = Node::Type::object;
  plan->description = std::string(kPlanDescription);
  plan->properties.push_back(property("reply", string_node(), kReplyDescription));
  auto listed = property("actions", actions, kActionsDescription);
  // Set before the property is moved into the plan, since the moved-from object is no longer the
  // one that gets rendered.
  listed.maximum_count = kMaximumActions;
  plan->properties.push_back(std::move(listed));
  return plan;
}

// The command node has no description of its own, so the property's text sits directly beside
// "enum" and no allOf is needed.
std::shared_ptr<const Node> voice_classification() {
  auto command = std::make_shared<Node>();
  command->type = Node::Type::string_choice;
  command->choices = voice_commands();
  auto node = std::make_shared<Node>();
  node->type = Node::Type::object;
  node->properties.push_back(property("action", command, kVoiceActionDescription));
  return node;
}

// Recurses through properties, members and items. The child pointers are dereferenced without a
// check, so a node must have them set for its type: value on every property, items on an array.
Value to_json(const Node& node) {
  Value out = Value::object();
  switch (node.type) {
    case Node::Type::object: {
      out["type"] = "object";
      if (node.description) out["description"] = *node.description;
      Value properties = Value::object();
      Value required = Value::array();
      for (const auto& p : node.properties) {
        Value v = to_json(*p.value);
        // A property's description and its value's own (a string choice's) both reach
        // the model: the value moves under allOf when both exist.
        if (p.description && v.contains("description")) v = Value{{"allOf", Value::array({std::move(v)})}};
        // Has to come after the wrapping, or it would overwrite the choice's own text. For a
        // rectangle's kind the result is {"allOf": [{"type": "string", "description": "A
        // rectangle-shaped annotation tool.", "enum": [...]}], "description": "The requested
        // rectangle tool."}.
        if (p.description) v["description"] = *p.description;
        if (p.constant) v["const"] = *p.constant;
        // Both ends are inclusive: the stroke range {1, 32} gives minimum 1 and maximum 32.
        if (p.range) {
          v["minimum"] = p.range->first;
          v["maximum"] = p.range->second;
        }
        if (p.maximum_count) v["maxItems"] = *p.maximum_count;
        properties[p.name] = std::move(v);
        // For the rectangle payload this collects "kind" and "target"; color, strokeWidth and
        // padding are left out.
        if (!p.optional) required.push_back(p.name);
      }
      out["properties"] = std::move(properties);
      out["required"] = std::move(required);
      // Closes the object, so under the schema a property that is not listed does not match.
      out["additionalProperties"] = false;
      break;
    }
    case Node::Type::any_of_objects: {
      // No "type" is written beside anyOf, because each member states its own.
      if (node.description) out["description"] = *node.description;
      Value members = Value::array();
      for (const auto& m : node.members) members.push_back(to_json(*m));
      out["anyOf"] = std::move(members);
      break;
    }
    case Node::Type::string_choice:
      out["type"] = "string";
      if (node.description) out["description"] = *node.description;
      out["enum"] = node.choices;
      break;
    case Node::Type::string:
      out["type"] = "string";
      break;
    case Node::Type::number:
      out["type"] = "number";
      break;
    case Node::Type::array:
      out["type"] = "array";
      out["items"] = to_json(*node.items);
      break;
  }
  return out;
}

}  // namespace quorbit::helpers::apple_intelligence::schema
