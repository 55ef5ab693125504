// Plan mapping and validation; see map.h.
#include "core/planner/map.h"

#include <algorithm>

#include <fmt/format.h>

#include "core/regex/text.h"

namespace quorbit::core::planner {

namespace {

using grounding::CandidateSource;
using grounding::GroundingScene;
using K = AnnotationKind;

// The policy's colour wins; otherwise redactions are black and everything else red. The colour the
// model proposed is not used for new shapes.
AnnotationColor colour_for(const IntentPolicy& policy, K kind) {
  if (policy.color) return *policy.color;
  return kind == K::redact ? AnnotationColor::black : AnnotationColor::red;
}

// Text and number labels take the 4 as well.
double default_stroke(K kind) { return (kind == K::arrow || kind == K::line) ? 7 : 4; }

// Accepts null, so the result of a scene lookup can be passed straight in. A point is enough here,
// while a rectangle action insists on a rect.
bool has_geometry(const GroundingCandidate* c) { return c && (c->rect || c->point); }

bool is_existing(const GroundingCandidate* c) { return c && c->annotation.has_value(); }

// Arrows, text, numbers and freehand strokes are never movable. Lines depend on the caller: the
// model's own moves pass false, the local addition passes true. The existence test must come first
// because the kind is read through the optional annotation.
bool movable(const GroundingCandidate* c, bool allow_line) {
  if (!is_existing(c)) return false;
  const K k = c->annotation->kind;
  return k == K::box || k == K::ellipse || k == K::triangle || k == K::highlight || k == K::redact ||
         k == K::pixelate || (allow_line && k == K::line);
}

// Relies on ActionCase listing its values in the same order as the alternatives of
// GeneratedAction's variant. Reordering only one of them would check an action against another
// action's permission.
ActionCase case_of(const GeneratedAction& a) { return static_cast<ActionCase>(a.action.index()); }

// Looks for phrases of failure anywhere in the lower-cased reply. Map asks this only when
// something was done, to avoid showing a refusal beside a finished change.
bool has_trouble_words(const std::string& reply) {
  const std::string lowered = core::text::to_lower(reply);
  for (std::string_view w :
       {"can't", "cannot", "couldn't", "no annotations", "no valid", "nothing to", "point more precisely", "unable"}) {
    if (lowered.find(w) != std::string::npos) return true;
  }
  return false;
}

}  // namespace

// Works in stages whose order matters: filter and correct the model's actions, drop duplicates,
// record that state as generated, add what the policy requires and the model left out, cap the
// operations, and last choose the reply from what remains.
std::pair<GroundedPlan, PlannerDiagnostics> map(const GeneratedPlan& plan, const GroundingScene& scene,
                                                const IntentPolicy& policy) {
  GroundedPlan out;
  PlannerDiagnostics diagnostics;
  diagnostics.generated_actions = plan.actions.size();
  const auto& cs = scene.candidates;
  // An absent set means no restriction, whereas a set that is present but empty refuses every
  // identifier.
  const auto in = [](const std::optional<IdSet>& set, const std::string& id) { return !set || set->contains(id); };

  // Returns before the local additions, so nothing is added even when the policy also names
  // targets.
  if (policy.zero_actions) {
    out.reply = policy.incomplete_reply.value_or(plan.reply);
    if (!plan.actions.empty())
      diagnostics.notes.emplace_back("all generated actions were suppressed by the local policy");
    diagnostics.generated = out;
    return {out, diagnostics};
  }

  auto& notes = diagnostics.notes;
  for (const auto& generated : plan.actions) {
    // Counts accepted results, so refused actions use up nothing, while duplicates still count
    // because they are removed later. With a limit of 2, one rectangle and a clear fill the plan,
    // and the next action ends the loop with a single note.
    if (out.operations.size() + out.deletions.size() + (out.clear ? 1 : 0) >= policy.max_actions) {
      notes.emplace_back("action limit exceeded");
      break;
    }
    const ActionCase c = case_of(generated);
    if (!policy.allows(c)) {
      notes.push_back(fmt::format("{} was not authorized by the request", action_name(c)));
      continue;
    }
    // A return inside the lambda drops only the current action; the loop continues. The last else
    // stands for Clear, so a new alternative without its own branch would land there and clear
    // everything.
    std::visit(
        [&](const auto& a) {
          using T = std::decay_t<decltype(a)>;
          if constexpr (std::is_same_v<T, GeneratedAction::Rectangle>) {
            if (policy.rectangle_targets && !policy.rectangle_targets->contains(a.target)) {
              notes.push_back(fmt::format("rectangle target {} had the wrong local role", a.target));
              return;
            }
            const auto* target = scene.candidate(a.target);
            if (!target || !target->rect) {
              notes.push_back(fmt::format("rectangle referenced non-rectangular or unknown {}", a.target));
              return;
            }
            GroundedOperation op;
            // The kind must be settled before the colour and stroke, which depend on it: if the
            // policy turns a box into a redaction, the default colour becomes black.
            op.kind = policy.rectangle_kind.value_or(a.kind);
            op.color = colour_for(policy, op.kind);
            op.target = a.target;
            op.stroke_width =
                policy.stroke_width_requested && a.stroke_width ? *a.stroke_width : default_stroke(op.kind);
            // The model's stroke width and padding count only if the request asked for them;
            // otherwise the defaults hold.
            op.padding = policy.padding_requested && a.padding ? *a.padding : 0;
            out.operations.push_back(op);
          } else if constexpr (std::is_same_v<T, GeneratedAction::Segment>) {
            std::string start = a.start_target, end = a.end_target;
            // An explicit pair replaces the model's endpoints rather than rejecting the action,
            // and the checks below then test the replaced values.
            if (policy.segment_pair) {
              if (start != policy.segment_pair->first || end != policy.segment_pair->second) {
                notes.emplace_back("segment direction was corrected from the explicit gesture order");
              }
              start = policy.segment_pair->first;
              end = policy.segment_pair->second;
            }
            if (policy.segment_endpoints &&
                !(policy.segment_endpoints->contains(start) && policy.segment_endpoints->contains(end))) {
              notes.emplace_back("segment endpoints were not explicitly authorized");
              return;
            }
            if (!has_geometry(scene.candidate(start)) || !has_geometry(scene.candidate(end))) {
              notes.push_back(fmt::format("segment referenced unknown endpoints {} \u2192 {}", start, end));
              return;
            }
            GroundedOperation op;
            op.kind = policy.segment_kind.value_or(a.line ? K::line : K::arrow);
            op.color = colour_for(policy, op.kind);
            op.from = start;
            op.to = end;
            op.stroke_width =
                policy.stroke_width_requested && a.stroke_width ? *a.stroke_width : default_stroke(op.kind);
            out.operations.push_back(op);
          } else if constexpr (std::is_same_v<T, GeneratedAction::Label>) {
            std::string target = a.target;
            // Corrected before the authorization check, so the check applies to the target that
            // will really be used.
            if (policy.label_target) {
              if (target != *policy.label_target) {
                notes.emplace_back("label target was corrected to the drawn placement area");
              }
              target = *policy.label_target;
            }
            if (policy.label_targets && !policy.label_targets->contains(target)) {
              notes.push_back(fmt::format("label target {} was not explicitly authorized", target));
              return;
            }
            std::string text = std::string(trim_whitespace(a.text));
            if (policy.label_text) {
              // The comparison is exact, so a difference in letter case alone is noted as a
              // correction.
              if (*policy.label_text != text) notes.emplace_back("label text was corrected from the explicit request");
              text = *policy.label_text;
            }
            const auto* candidate = scene.candidate(target);
            // Passing this test also proves the candidate is not null, which the font size choice
            // below depends on.
            if (!has_geometry(candidate) || core::text::trim(text).empty()) {
              notes.emplace_back("label referenced an unknown target or empty text");
              return;
            }
            GroundedOperation op;
            op.kind = policy.label_kind.value_or(a.number ? K::number : K::text);
            op.color = colour_for(policy, op.kind);
            op.target = target;
            op.text = text;
            op.stroke_width = default_stroke(op.kind);
            // A requested size falls back to 24 if the model gave none. Without a request, a label
            // on a bare point gets 24, and one on a rect leaves the size unset.
            if (policy.font_size_requested) {
              op.font_size = a.font_size.value_or(24);
            } else if (!candidate->rect) {
              op.font_size = 24;
            }
            out.operations.push_back(op);
          } else if constexpr (std::is_same_v<T, GeneratedAction::Edit>) {
            if (!in(policy.annotation_targets, a.annotation)) {
              notes.push_back(fmt::format("edit target {} was not explicitly authorized", a.annotation));
              return;
            }
            const auto* candidate = scene.candidate(a.annotation);
            if (!is_existing(candidate) || candidate->annotation->kind == K::freehand) {
              notes.push_back(fmt::format("edit referenced unknown or unsupported {}", a.annotation));
              return;
            }
            // At least one of the five fields must be set; an edit that only names an annotation
            // is dropped with a note.
            if (!a.kind && !a.color && !a.text && !a.stroke_width && !a.font_size) {
              notes.push_back(fmt::format("edit for {} contained no changes", a.annotation));
              return;
            }
            auto op = *editing_operation(a.annotation, cs, policy.color, policy.edit_kind);
            // The model's width, text and size are laid over the prepared operation only where the
            // request asked for that kind of change.
            if (policy.stroke_width_requested && a.stroke_width) op.stroke_width = *a.stroke_width;
            if (policy.text_requested && a.text) op.text = a.text;
            if (policy.font_size_requested && a.font_size) op.font_size = a.font_size;
            out.operations.push_back(op);
          } else if constexpr (std::is_same_v<T, GeneratedAction::Move>) {
            if (!in(policy.annotation_targets, a.annotation) || !in(policy.move_destinations, a.destination)) {
              notes.emplace_back("move used an unauthorized annotation or destination");
              return;
            }
            // The destination only has to be a known candidate; it need not be an existing
            // annotation.
            if (!movable(scene.candidate(a.annotation), false) || !scene.candidate(a.destination)) {
              notes.emplace_back("move referenced unknown or unsupported targets");
              return;
            }
            out.operations.push_back(*moving_operation(a.annotation, a.destination, cs));
          } else if constexpr (std::is_same_v<T, GeneratedAction::Delete>) {
            if (!in(policy.annotation_targets, a.annotation)) {
              notes.push_back(fmt::format("delete target {} was not explicitly authorized", a.annotation));
              return;
            }
            if (!is_existing(scene.candidate(a.annotation))) {
              notes.push_back(fmt::format("delete referenced unknown {}", a.annotation));
              return;
            }
            // Keeps each identifier once, in the order the model first named it, so a repeated
            // delete uses no extra room under the limit.
            if (std::find(out.deletions.begin(), out.deletions.end(), a.annotation) == out.deletions.end()) {
              out.deletions.push_back(a.annotation);
            }
          } else {
            // Operations and deletions already collected stay in the plan beside the clear.
            out.clear = true;
          }
        },
        generated.action);
  }

  // Duplicates by description go; the first stays.
  std::vector<GroundedOperation> unique;
  std::vector<std::string> seen;
  for (auto& op : out.operations) {
    // The description serves as the identity, so two operations with equal descriptions count as
    // one even if some other field differs.
    const auto d = op.short_description();
    if (std::find(seen.begin(), seen.end(), d) != seen.end()) continue;
    seen.push_back(d);
    unique.push_back(std::move(op));
  }
  out.operations = std::move(unique);
  out.reply = plan.reply;
  // Copied after duplicates are gone and before local additions, so the diagnostics can show the
  // model's share apart from the rest.
  diagnostics.generated = out;

  // Local additions.
  std::vector<GroundedOperation> added;
  // Called afresh before each check: the pointers lead into two vectors, and adding to the second
  // may move its elements.
  const auto all_ops = [&] {
    std::vector<const GroundedOperation*> ops;
    for (const auto& op : out.operations) ops.push_back(&op);
    for (const auto& op : added) ops.push_back(&op);
    return ops;
  };
  // The description has to be taken before the operation is moved away.
  const auto add = [&](GroundedOperation op) {
    diagnostics.additions.push_back(op.short_description());
    added.push_back(std::move(op));
  };
  // The additions run in a fixed order and each sees the earlier ones. This one needs every
  // operation so far to be an arrow, freehand, text or number, which also holds for an empty list;
  // any other kind, a line included, blocks it.
  if (policy.allows(ActionCase::rectangle) && policy.rectangle_kind && policy.rectangle_target) {
    const auto ops = all_ops();
    if (std::all_of(ops.begin(), ops.end(), [](const auto* op) {
          return op->kind == K::arrow || op->kind == K::freehand || op->kind == K::text || op->kind == K::number;
        })) {
      GroundedOperation op;
      op.kind = *policy.rectangle_kind;
      op.color = colour_for(policy, op.kind);
      op.target = policy.rectangle_target;
      op.stroke_width = default_stroke(op.kind);
      add(op);
    }
  }
  // Added only while no arrow or line is present, so a segment accepted from the model is not
  // drawn a second time.
  if (policy.allows(ActionCase::segment) && policy.segment_kind && policy.segment_pair) {
    const auto ops = all_ops();
    if (std::none_of(ops.begin(), ops.end(),
                     [](const auto* op) { return op->kind == K::arrow || op->kind == K::line; })) {
      GroundedOperation op;
      op.kind = *policy.segment_kind;
      op.color = colour_for(policy, op.kind);
      op.from = policy.segment_pair->first;
      op.to = policy.segment_pair->second;
      op.stroke_width = default_stroke(op.kind);
      add(op);
    }
  }
  if (policy.allows(ActionCase::label) && policy.label_kind && policy.label_target && policy.label_text &&
      !policy.label_text->empty()) {
    const auto ops = all_ops();
    if (std::none_of(ops.begin(), ops.end(),
                     [](const auto* op) { return op->kind == K::text || op->kind == K::number; })) {
      GroundedOperation op;
      op.kind = *policy.label_kind;
      op.color = colour_for(policy, op.kind);
      op.target = policy.label_target;
      op.text = policy.label_text;
      op.stroke_width = default_stroke(op.kind);
      const auto* candidate = scene.candidate(*policy.label_target);
      // Follows the rule for the model's labels without a requested size: 24 on a bare point,
      // unset on a rect.
      if (candidate && !candidate->rect) op.font_size = 24;
      add(op);
    }
  }
  // The target is known to be set here, so an operation that replaces nothing cannot compare equal
  // to it. An edit or move already replacing this annotation prevents a second one.
  if (policy.allows(ActionCase::edit) && policy.annotation_target) {
    const auto ops = all_ops();
    if (std::none_of(ops.begin(), ops.end(),
                     [&](const auto* op) { return op->replaces == policy.annotation_target; })) {
      if (auto op = editing_operation(*policy.annotation_target, cs, policy.color, policy.edit_kind)) add(*op);
    }
  }
  if (policy.allows(ActionCase::move) && policy.annotation_target && policy.move_destination &&
      movable(scene.candidate(*policy.annotation_target), true)) {
    const auto ops = all_ops();
    // An operation that replaces the annotation but has no target does not count as the move.
    if (std::none_of(ops.begin(), ops.end(),
                     [&](const auto* op) { return op->target && op->replaces == policy.annotation_target; })) {
      if (auto op = moving_operation(*policy.annotation_target, *policy.move_destination, cs)) add(*op);
    }
  }
  for (auto& op : added) out.operations.push_back(std::move(op));
  // The set of targets takes precedence over the single one. Identifiers that are not existing
  // annotations or are already listed are skipped, and the limit here counts deletions alone.
  if (policy.allows(ActionCase::delete_)) {
    IdSet ids;
    if (policy.annotation_targets) {
      ids = *policy.annotation_targets;
    } else if (policy.annotation_target) {
      ids.insert(*policy.annotation_target);
    }
    for (const auto& id : ids) {
      if (out.deletions.size() >= policy.max_actions) break;
      if (!is_existing(scene.candidate(id))) continue;
      if (std::find(out.deletions.begin(), out.deletions.end(), id) != out.deletions.end()) continue;
      out.deletions.push_back(id);
      diagnostics.additions.push_back("delete " + id);
    }
  }
  if (policy.allows(ActionCase::clear) && !out.clear) {
    out.clear = true;
    diagnostics.additions.emplace_back("clear all");
  }
  // Cuts from the end, where the local additions were appended, so the model's own operations are
  // the last to go. Deletions and the clear flag are not touched.
  if (out.operations.size() > policy.max_actions) out.operations.resize(policy.max_actions);

  const bool something = !out.operations.empty() || !out.deletions.empty() || out.clear;
  const std::string trimmed(core::text::trim(plan.reply));
  // The branches run by priority: when nothing was done, the policy's prepared reply comes before
  // the advice to point more precisely, and that before the model's own words.
  if (!something && policy.incomplete_reply) {
    out.reply = *policy.incomplete_reply;
  } else if (!something && (!plan.actions.empty() || !plan.rejected.empty())) {
    // Actions the model proposed but that could not be read count as well: nothing was done.
    out.reply = "I couldn't match that request to a safe local target. Point more precisely or draw a lasso.";
  } else if (!something) {
    // A plan that does nothing never claims success; the model's own explanation stands otherwise.
    const std::string lowered = core::text::to_lower(trimmed);
    // " Done. " is trimmed and lowered to "done." and becomes "Nothing changed.", while a real
    // explanation is kept in its trimmed form.
    out.reply = (trimmed.empty() || lowered == "done" || lowered == "done.") ? "Nothing changed." : trimmed;
  } else if (trimmed.empty() || has_trouble_words(trimmed)) {
    out.reply = "Done.";
  } else {
    out.reply = trimmed;
  }
  return {out, diagnostics};
}

}  // namespace quorbit::core::planner
