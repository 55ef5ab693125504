// Short spoken edits the editor carries out at once, without a model: undo, clear
// everything, delete the selection, recolour it, make it bigger or smaller, move it a
// little, change numbered labels, and cancel running model requests ("undo", "make it
// red", "a bit bigger", "move it left", "never mind"). parse() reads the request;
// effect() says what the command does to the editor's annotations and the reply.
// Pure functions.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/intent/label_edit.h"
#include "core/intent/vocabulary.h"

namespace quorbit::core::intent {

using annotation::AnnotationPaint;

struct CancelTarget {
  enum class Kind { Latest, Oldest, All, Request };
  Kind kind = Kind::Latest;
  std::int64_t request = 0;  // for Request
  friend bool operator==(const CancelTarget&, const CancelTarget&) = default;
};

struct LocalCommand {
  struct Delete {
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct Recolor {
    AnnotationColor color;
    friend bool operator==(const Recolor&, const Recolor&) = default;
  };
  struct Repaint {
    AnnotationPaint paint;
    friend bool operator==(const Repaint&, const Repaint&) = default;
  };
  struct EditLabels {
    LabelEditIntent edit;
    friend bool operator==(const EditLabels&, const EditLabels&) = default;
  };
  struct Resize {
    double factor;
    friend bool operator==(const Resize&, const Resize&) = default;
  };
  struct Move {
    double dx;  // fraction of the move unit; negative is left
    double dy;  // negative is up
    friend bool operator==(const Move&, const Move&) = default;
  };
  struct Clear {
    friend bool operator==(const Clear&, const Clear&) = default;
  };
  struct Undo {
    friend bool operator==(const Undo&, const Undo&) = default;
  };
  struct Cancel {
    CancelTarget target;
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  std::variant<Delete, Recolor, Repaint, EditLabels, Resize, Move, Clear, Undo, Cancel> command;

  static std::optional<LocalCommand> parse(std::string_view request);
  static std::optional<LocalCommand> parse(const vocabulary::Worded& request);
  friend bool operator==(const LocalCommand&, const LocalCommand&) = default;
};

// What effect() reads of the editor.
struct LocalContext {
  const std::vector<Annotation>& annotations;
  double move_unit = 0;                 // the image width in pixels
  std::optional<std::string> selected;  // id of the selected annotation
};

struct LocalEffect {
  struct Undo {
    friend bool operator==(const Undo&, const Undo&) = default;
  };
  struct Clear {
    friend bool operator==(const Clear&, const Clear&) = default;
  };
  struct Delete {
    std::string id;
    friend bool operator==(const Delete&, const Delete&) = default;
  };
  struct Replace {
    std::vector<Annotation> annotations;  // changed copies keeping their ids
    std::string reply;
    friend bool operator==(const Replace&, const Replace&) = default;
  };
  struct Reply {
    std::optional<std::string> text;
    friend bool operator==(const Reply&, const Reply&) = default;
  };
  struct Cancel {
    CancelTarget target;
    friend bool operator==(const Cancel&, const Cancel&) = default;
  };
  std::variant<Undo, Clear, Delete, Replace, Reply, Cancel> effect;
  friend bool operator==(const LocalEffect&, const LocalEffect&) = default;
};

LocalEffect effect(const LocalCommand& command, const LocalContext& context);

namespace local_command {
// "one" … "ten", a signed decimal integer, or r followed by one ("r12").
std::optional<std::int64_t> request_number(std::string_view word);
// Whether a changed annotation can still be drawn.
bool is_usable(const Annotation& annotation);
}  // namespace local_command

}  // namespace quorbit::core::intent
