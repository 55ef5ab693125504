// The undo history of one editing session: every change to the session's document (its
// Shot and its annotation list) runs through perform(), which snapshots the document
// first and keeps the snapshot only when the document really changed. At most 40
// snapshots are kept; a recorded change empties the redo stack.
//
// Not thread-safe: the history belongs to one EditorSession, used by one request on one
// thread at a time.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/annotation/annotation.h"
#include "core/annotation/frames.h"
#include "core/time/time.h"

namespace quorbit::core::history {

using annotation::Annotation;
using capture::Shot;

// One snapshot of a session's editable state.
struct EditorDocument {
  Shot shot;
  std::vector<Annotation> annotations;  // drawing order

  // Same shot handle and equal annotation lists (other shot fields are not compared).
  bool is_equivalent(const EditorDocument& other) const;
};

class EditorHistory {
 public:
  static constexpr std::size_t kDefaultLimit = 40;
  using Change = std::function<void(EditorDocument&)>;

  explicit EditorHistory(const Clock& clock = system_clock()) : clock_(&clock) {}

  void push(EditorDocument snapshot);
  // Restores the newest snapshot; false (nothing changed) when there is none.
  bool undo(EditorDocument& document);
  // Records change as its own undo step; true when the document changed.
  bool perform(EditorDocument& document, const Change& change);
  // Like perform, but consecutive changes with the same key share one undo step.
  bool perform_coalescing(EditorDocument& document, const std::optional<std::string>& key, const Change& change);
  // Re-applies the newest undone state; false when nothing was undone since the last change.
  bool redo(EditorDocument& document);
  // Closes the open coalescing run (a change of focus does this).
  void close_run() { open_key_.reset(); }

  const std::vector<EditorDocument>& undo_stack() const { return undo_stack_; }
  const std::vector<EditorDocument>& redo_stack() const { return redo_stack_; }
  const std::optional<std::string>& open_key() const { return open_key_; }
  const std::optional<SystemTime>& last_change() const { return last_change_; }
  std::size_t limit() const { return limit_; }

 private:
  std::vector<EditorDocument> undo_stack_;  // oldest first
  std::vector<EditorDocument> redo_stack_;
  std::optional<std::string> open_key_;    // key of the run still open
  std::optional<SystemTime> last_change_;  // clock time of the last recorded change or undo
  const Clock* clock_;                     // not owned; outlives the history
  std::size_t limit_ = kDefaultLimit;
};

}  // namespace quorbit::core::history
