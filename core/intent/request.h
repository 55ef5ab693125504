// The verdict of every rule parser on one spoken editing request, built once by
// classify() from the sanitised text, and the three questions asked of it: is it only a
// drawn action, may it run as a local command now, is it a plain "draw an arrow".
// A RequestIntent is a plain value; classify is pure.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/intent/drawn.h"
#include "core/intent/label_edit.h"
#include "core/intent/local_command.h"
#include "core/intent/number_marker.h"
#include "core/intent/sanitizer.h"
#include "core/intent/text_insertion.h"

namespace quorbit::core::intent {

struct RequestIntent {
  std::string text;                               // the request without injected markers
  std::vector<std::string> words;                 // ordered words of text
  std::vector<annotation::AnnotationKind> kinds;  // named kinds, first mention first (circle = ellipse)
  std::optional<NumberMarkerIntent> number_marker;
  std::optional<TextInsertionIntent> text_insertion;  // absent when number_marker is present
  std::optional<CalloutIntent> callout;
  std::optional<StepCounterIntent> step_counter;
  std::optional<CanvasSelectionAction> canvas_selection;
  std::optional<LocalCommand> parsed_local_command;
  bool compound = false;  // "then" or "and" occurs
  std::optional<FreehandIntent> freehand;

  static RequestIntent classify(std::string_view request);
  std::optional<DrawnAction> drawn_action() const;
  // The local command when it may run now.
  std::optional<LocalCommand> local_command(bool has_selection, bool has_annotations) const;
  std::optional<AnnotationColor> drawn_arrow_color() const;
};

}  // namespace quorbit::core::intent
