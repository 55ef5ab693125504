// The plan a language model returns: a short reply and up to twelve actions naming
// candidate identifiers. Holds the plan's JSON Schema text (sent as the response format),
// the policy reminder appended to the local model's prompt, the reader of the plan JSON
// and the resolution of read actions into typed ones, with one message per action that
// cannot be resolved. Model output is untrusted: reading refuses what is malformed and
// resolution never aborts.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/json/json.h"

namespace quorbit::core::planner {

using annotation::AnnotationColor;
using annotation::AnnotationKind;

// The schema text, compact JSON, 1017 characters; built once.
std::string_view json_text();
// The policy lines restated briefly after the request; empty for no lines.
std::string policy_reminder(const std::vector<std::string>& policy_lines, bool pointer_markers);

struct GeneratedActionPayload {
  std::string type;
  std::optional<std::string> kind, target, start_target, end_target, annotation, destination, text, color;
  std::optional<double> stroke_width, font_size, padding;
};

struct GeneratedPlanPayload {
  std::optional<std::string> reply;
  std::optional<std::vector<GeneratedActionPayload>> actions;
};

// Reads the plan JSON (missing or null keys are absent, unknown keys ignored, `type`
// required, duplicate keys and wrong value types refused).
json::Result<GeneratedPlanPayload> read_payload(const json::Value& value);

struct GeneratedAction {
  struct Rectangle {
    std::string target;
    AnnotationKind kind;
    std::optional<AnnotationColor> color;
    std::optional<double> stroke_width, padding;
  };
  struct Segment {
    std::string start_target, end_target;
    bool line;
    std::optional<AnnotationColor> color;
    std::optional<double> stroke_width;
  };
  struct Label {
    std::string target, text;
    bool number;
    std::optional<AnnotationColor> color;
    std::optional<double> font_size;
  };
  struct Edit {
    std::string annotation;
    std::optional<AnnotationKind> kind;
    std::optional<AnnotationColor> color;
    std::optional<std::string> text;
    std::optional<double> stroke_width, font_size;
  };
  struct Move {
    std::string annotation, destination;
  };
  struct Delete {
    std::string annotation;
  };
  struct Clear {};
  std::variant<Rectangle, Segment, Label, Edit, Move, Delete, Clear> action;
};

struct GeneratedPlan {
  std::string reply;
  std::vector<GeneratedAction> actions;
  std::vector<std::string> rejected;  // one message per action that could not be resolved
};

GeneratedPlan resolved(const GeneratedPlanPayload& payload);

// White space trimmed except line feeds and carriage returns, which stop the trimming.
std::string_view trim_whitespace(std::string_view text);

}  // namespace quorbit::core::planner
