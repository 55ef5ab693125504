// The plan format; see generated_plan.h.
#include "core/planner/generated_plan.h"

#include <array>

#include <fmt/format.h>

#include "core/regex/text.h"

namespace quorbit::core::planner {

namespace {

// The order here fixes the order of both the "required" list and the properties in the schema
// text. A new key gets the string-or-null schema unless build_json_text has a branch for it, and
// it also needs a line in decode_action, which ignores keys it does not know.
constexpr std::array<std::string_view, 12> kKeys = {"type",       "kind",         "target",      "start_target",
                                                    "end_target", "annotation",   "destination", "text",
                                                    "color",      "stroke_width", "font_size",   "padding"};
// Each name has its own branch in resolve_action; one added here alone would be offered to the
// model and then rejected as an unknown action type.
constexpr std::array<std::string_view, 7> kTypes = {"rectangle", "segment", "label", "edit", "move", "delete", "clear"};
// Used twice: as the schema's enum for "kind" and as the list an edit's kind must be in.
constexpr std::array<std::string_view, 10> kEditableKinds = {"arrow", "box",       "ellipse", "triangle", "line",
                                                             "text",  "highlight", "redact",  "pixelate", "number"};
// The kinds a rectangle action may carry. The schema has one "kind" enum for all action types, so
// this narrower rule is applied in resolve_action.
constexpr std::array<std::string_view, 6> kRectangleKinds = {"box",       "ellipse", "triangle",
                                                             "highlight", "redact",  "pixelate"};

// Writes a JSON array, so {"a", "b"} with nullable gives ["a","b",null]. Nothing is escaped:
// entries must hold no quotes, backslashes or control characters.
template <std::size_t N>
std::string names(const std::array<std::string_view, N>& list, bool nullable) {
  std::string out = "[";
  for (std::size_t i = 0; i < N; ++i) out += fmt::format("{}\"{}\"", i ? "," : "", list[i]);
  return out + (nullable ? ",null]" : "]");
}

// Assembles the schema from the inside out: the property list, then the object for one action,
// then the outer object with "reply" and "actions".
std::string build_json_text() {
  std::string props;
  for (auto key : kKeys) {
    std::string value;
    if (key == "type") {
      value = "{\"enum\":" + names(kTypes, false) + "}";
    } else if (key == "kind") {
      // Null has to be in the enum because every key is required, also for actions that have no
      // kind, such as a move. "type" is the one key that never allows null.
      value = "{\"enum\":" + names(kEditableKinds, true) + "}";
    } else if (key == "color") {
      value = "{\"enum\":" + names(annotation::kColorNames, true) + "}";
    } else if (key == "stroke_width" || key == "font_size" || key == "padding") {
      value = R"({"type":["number","null"]})";
    } else {
      value = R"({"type":["string","null"]})";
    }
    props += fmt::format("{}\"{}\":{}", props.empty() ? "" : ",", key, value);
  }
  const std::string action = R"({"type":"object","additionalProperties":false,"required":)" + names(kKeys, false) +
                             R"(,"properties":{)" + props + "}}";
  // The closing braces end the "actions" schema, the outer properties and the outer object, in
  // that order. The limits of 12 items and a non-empty reply live in this text only; read_payload
  // does not check them.
  return R"({"type":"object","additionalProperties":false,"required":["reply","actions"],"properties":{"reply":{"type":"string","minLength":1},"actions":{"type":"array","maxItems":12,"items":)" +
         action + "}}}";
}

// Takes what stands between the prefix and the first terminator, trimmed: "Use label target G2;
// ..." with ';' gives "G2". Without a terminator the rest of the line is taken. A missing prefix
// and a blank value both give nullopt, so the caller goes on to its next pattern.
std::optional<std::string> captured(std::string_view line, std::string_view prefix, char terminator) {
  if (!line.starts_with(prefix)) return std::nullopt;
  std::string_view rest = line.substr(prefix.size());
  const auto end = rest.find(terminator);
  if (end != std::string_view::npos) rest = rest.substr(0, end);
  rest = trim_whitespace(rest);
  if (rest.empty()) return std::nullopt;
  return std::string(rest);
}

// The patterns must match the wording of the policy lines character for character. A line that
// fits none gives nullopt and then appears only in the verbatim list that policy_reminder writes.
std::optional<std::string> restatement(std::string_view line, bool markers) {
  if (line == "Return zero actions.") return "actions = [] (return no actions at all)";
  if (auto v = captured(line, "Use rectangle target ", ',')) {
    if (!markers) return std::nullopt;
    return fmt::format("rectangle target = {} (not the P-ID in the request)", *v);
  }
  if (auto v = captured(line, "Use label target ", ';')) {
    return fmt::format("label target = {} (exactly one label, at {}; not one per P-ID in the request)", *v, *v);
  }
  if (line.starts_with("No valid rectangle target exists")) return "rectangle actions = none (do not box a P-ID)";
  if (auto v = captured(line, "Valid segment endpoints: ", '.')) {
    std::vector<std::string_view> pieces;
    std::string_view rest = *v;
    // Splits at commas and runs at least once, so a list without a comma yields one piece.
    for (;;) {
      const auto comma = rest.find(',');
      pieces.push_back(trim_whitespace(rest.substr(0, comma)));
      if (comma == std::string_view::npos) break;
      rest = rest.substr(comma + 1);
    }
    std::optional<std::string_view> s, e;
    for (auto p : pieces)
      if (!s && !p.empty() && p.front() == 'G' && p.back() == 'S') s = p;
    for (auto p : pieces)
      if (!e && !p.empty() && p.front() == 'G' && p.back() == 'E') e = p;
    // A fixed direction is stated only for exactly two names that differ in the last letter alone.
    // "G1E, G1S" gives start G1S and end G1E whatever their order, while "G1S, G2E" has the stems
    // G1 and G2 and falls to the general sentence below.
    if (s && pieces.size() == 2 && e && e->size() == s->size() &&
        e->substr(0, e->size() - 1) == s->substr(0, s->size() - 1)) {
      return fmt::format(
          "segment start_target = {}, end_target = {} (the drawn stroke; the request's P-IDs are not valid endpoints)",
          *s, *e);
    }
    return fmt::format("segment start_target and end_target must both come from: {}", *v);
  }
  if (auto v = captured(line, "Valid existing annotation targets: ", '.')) {
    return fmt::format("edit/move/delete annotation must be one of: {}", *v);
  }
  if (auto v = captured(line, "Every label action must use kind ", '.')) {
    return fmt::format("label kind = {}{}", *v, *v == "number" ? " (text is the digits only)" : "");
  }
  if (auto v = captured(line, "Every rectangle action must use kind ", '.'))
    return fmt::format("rectangle kind = {}", *v);
  if (auto v = captured(line, "Every segment action must use kind ", '.')) return fmt::format("segment kind = {}", *v);
  return std::nullopt;
}

// Type, kind and color are read as plain strings, so an unfamiliar name does not fail the whole
// plan here; resolve_action judges type and kind for each action.
json::Result<void> decode_action(const json::Value& v, GeneratedActionPayload& a) {
  return json::Fields("struct GeneratedActionPayload")
      .required("type", a.type)
      .optional("kind", a.kind)
      .optional("target", a.target)
      .optional("start_target", a.start_target)
      .optional("end_target", a.end_target)
      .optional("annotation", a.annotation)
      .optional("destination", a.destination)
      .optional("text", a.text)
      .optional("color", a.color)
      .optional("stroke_width", a.stroke_width)
      .optional("font_size", a.font_size)
      .optional("padding", a.padding)
      .ignore_unknown()
      .read(v);
}

// The outcome never rejects an action: resolve_action passes the color on without testing it.
std::optional<AnnotationColor> color_from(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  return annotation::color_from_wire(*raw);
}

// A present value: non-null and not empty once trimmed.
std::optional<std::string> present(const std::optional<std::string>& raw) {
  if (!raw) return std::nullopt;
  const auto t = trim_whitespace(*raw);
  if (t.empty()) return std::nullopt;
  return std::string(t);
}

// Either the action is set and the message is empty, or the action is empty and the message gives
// the reason.
struct Outcome {
  std::optional<GeneratedAction> action;
  std::string message;
};

// Reports only the first problem it meets, with the kind tested before the identifiers.
// Identifiers need only be non-blank here; whether they exist in the scene is tested in map.
Outcome resolve_action(const GeneratedActionPayload& p) {
  using A = GeneratedAction;
  const auto missing = [&](std::string_view key) {
    return Outcome{std::nullopt, fmt::format("{} action had no {}", p.type, key)};
  };
  const std::string kind_text = p.kind.value_or("none");
  const auto color = color_from(p.color);
  if (p.type == "rectangle") {
    std::optional<AnnotationKind> kind;
    if (p.kind) {
      // "line" is not in kRectangleKinds, so without this case such an action would be rejected
      // rather than drawn as a box.
      if (*p.kind == "line") {
        kind = AnnotationKind::box;
      } else {
        for (auto name : kRectangleKinds)
          if (name == *p.kind) kind = annotation::kind_from_wire(name);
      }
    }
    if (!kind)
      return {std::nullopt, fmt::format("rectangle action had kind {}, which is not a rectangle tool", kind_text)};
    const auto target = present(p.target);
    if (!target) return missing("target");
    return {A{A::Rectangle{*target, *kind, color, p.stroke_width, p.padding}}, {}};
  }
  if (p.type == "segment") {
    // With the kind limited to these two names, the single flag stored in Segment loses nothing.
    if (!p.kind || (*p.kind != "line" && *p.kind != "arrow")) {
      return {std::nullopt, fmt::format("segment action had kind {}, which is not a segment tool", kind_text)};
    }
    const auto start = present(p.start_target);
    if (!start) return missing("start_target");
    const auto end = present(p.end_target);
    if (!end) return missing("end_target");
    return {A{A::Segment{*start, *end, *p.kind == "line", color, p.stroke_width}}, {}};
  }
  if (p.type == "label") {
    if (!p.kind || (*p.kind != "text" && *p.kind != "number")) {
      return {std::nullopt, fmt::format("label action had kind {}, which is not a label tool", kind_text)};
    }
    const auto target = present(p.target);
    if (!target) return missing("target");
    const auto text = present(p.text);
    if (!text) return missing("text");
    return {A{A::Label{*target, *text, *p.kind == "number", color, p.font_size}}, {}};
  }
  // The annotation reference: `annotation` when non-null and non-empty before trimming, else `target`.
  const auto reference = present(p.annotation && !p.annotation->empty() ? p.annotation : p.target);
  if (p.type == "edit") {
    std::optional<AnnotationKind> kind;
    if (p.kind) {
      for (auto name : kEditableKinds)
        if (name == *p.kind) kind = annotation::kind_from_wire(name);
      // An edit may leave the kind out, but a kind that is given must be known.
      if (!kind) return {std::nullopt, fmt::format("edit action had unknown kind {}", *p.kind)};
    }
    if (!reference) return missing("annotation");
    // Blank text becomes no text here, so map does not count it as a change.
    return {A{A::Edit{*reference, kind, color, present(p.text), p.stroke_width, p.font_size}}, {}};
  }
  if (p.type == "move") {
    if (!reference) return missing("annotation");
    const auto destination = present(p.destination);
    if (!destination) return missing("destination");
    return {A{A::Move{*reference, *destination}}, {}};
  }
  if (p.type == "delete") {
    if (!reference) return missing("annotation");
    return {A{A::Delete{*reference}}, {}};
  }
  if (p.type == "clear") return {A{A::Clear{}}, {}};
  return {std::nullopt, fmt::format("unknown action type {}", p.type)};
}

}  // namespace

std::string_view json_text() {
  // Initialised once, even with several threads calling, and kept until the program ends, which is
  // what keeps the returned view valid.
  static const std::string text = build_json_text();
  return text;
}

// Works on whole code points. " \n a " becomes "\n a": the leading space goes, the line feed stops
// the scan, and the trailing space goes. The result points into the argument's bytes and must not
// outlive them.
std::string_view trim_whitespace(std::string_view text) {
  const auto strip = [](char32_t c) { return c != U'\n' && c != U'\r' && core::text::is_space(c); };
  std::size_t begin = 0;
  while (begin < text.size()) {
    std::size_t next = begin;
    if (!strip(core::text::next_code_point(text, next))) break;
    begin = next;
  }
  std::size_t end = text.size();
  while (end > begin) {
    // Steps back over UTF-8 continuation bytes (10xxxxxx) to the lead byte, so that for C2 A0
    // decoding starts at C2 and not in the middle of the character.
    std::size_t start = end - 1;
    while (start > begin && (static_cast<unsigned char>(text[start]) & 0xC0) == 0x80) --start;
    // Decoding advances its index, so a copy is passed and start remains the place to cut.
    std::size_t probe = start;
    if (!strip(core::text::next_code_point(text, probe))) break;
    end = start;
  }
  return text.substr(begin, end - begin);
}

// Writes the heading, then a "* " line for each policy line that has a restatement, then all
// policy lines unchanged after "- ".
std::string policy_reminder(const std::vector<std::string>& lines, bool markers) {
  if (lines.empty()) return {};
  std::string out = "\n\nBINDING POLICY (restated; these override the request wording):\n";
  for (const auto& line : lines)
    if (auto r = restatement(line, markers)) out += "* " + *r + "\n";
  // The text before the first item already ends in a line feed, so only later items bring their
  // own; the result has none at its end.
  for (std::size_t i = 0; i < lines.size(); ++i) out += (i ? "\n- " : "- ") + lines[i];
  return out;
}

// Actions are first taken as a raw value and then decoded one by one. One malformed element fails
// the whole payload, unlike resolved, which sets aside a single action and keeps the others.
json::Result<GeneratedPlanPayload> read_payload(const json::Value& value) {
  GeneratedPlanPayload payload;
  std::optional<json::Value> raw_actions;
  auto r = json::Fields("struct GeneratedPlanPayload")
               .optional("reply", payload.reply)
               .optional("actions", raw_actions)
               .ignore_unknown()
               .read(value);
  if (!r) return std::unexpected(r.error());
  if (raw_actions) {
    if (!raw_actions->is_array()) return std::unexpected(json::invalid_type(*raw_actions, "a sequence"));
    std::vector<GeneratedActionPayload> list;
    for (const auto& element : *raw_actions) {
      GeneratedActionPayload a;
      if (auto d = decode_action(element, a); !d) return std::unexpected(d.error());
      list.push_back(std::move(a));
    }
    payload.actions = std::move(list);
  }
  return payload;
}

// Accepted actions and rejection messages each keep the model's order. An absent action list and
// an empty one give the same plan.
GeneratedPlan resolved(const GeneratedPlanPayload& payload) {
  GeneratedPlan plan;
  plan.reply = payload.reply.value_or("");
  if (!payload.actions) return plan;
  for (const auto& p : *payload.actions) {
    auto outcome = resolve_action(p);
    if (outcome.action) {
      plan.actions.push_back(std::move(*outcome.action));
    } else {
      plan.rejected.push_back(std::move(outcome.message));
    }
  }
  return plan;
}

}  // namespace quorbit::core::planner
