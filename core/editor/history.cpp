// The editor's undo history; see history.h.
#include "core/editor/history.h"

namespace quorbit::core::history {

// Keeps undo and redo as two stacks of whole-document snapshots, while the live document stays
// with the caller. undo and redo move the live document onto one stack and take its successor from
// the other; perform and perform_coalescing compare before and after, so a change without effect
// leaves both stacks alone. Undo, redo and perform also end an open coalescing run.
bool EditorDocument::is_equivalent(const EditorDocument& other) const {
  return shot.handle == other.shot.handle && annotations == other.annotations;
}

void EditorHistory::push(EditorDocument snapshot) {
  undo_stack_.push_back(std::move(snapshot));
  if (undo_stack_.size() > limit_) undo_stack_.erase(undo_stack_.begin());
  redo_stack_.clear();
}

bool EditorHistory::undo(EditorDocument& document) {
  if (undo_stack_.empty()) return false;
  EditorDocument previous = std::move(undo_stack_.back());
  undo_stack_.pop_back();
  redo_stack_.push_back(std::move(document));
  document = std::move(previous);
  open_key_.reset();
  last_change_ = clock_->now();
  return true;
}

bool EditorHistory::redo(EditorDocument& document) {
  if (redo_stack_.empty()) return false;
  EditorDocument next = std::move(redo_stack_.back());
  redo_stack_.pop_back();
  undo_stack_.push_back(std::move(document));
  if (undo_stack_.size() > limit_) undo_stack_.erase(undo_stack_.begin());
  document = std::move(next);
  open_key_.reset();
  last_change_ = clock_->now();
  return true;
}

bool EditorHistory::perform(EditorDocument& document, const Change& change) {
  EditorDocument snapshot = document;
  change(document);
  if (document.is_equivalent(snapshot)) return false;
  push(std::move(snapshot));
  open_key_.reset();
  last_change_ = clock_->now();
  return true;
}

bool EditorHistory::perform_coalescing(EditorDocument& document, const std::optional<std::string>& key,
                                       const Change& change) {
  EditorDocument snapshot = document;
  change(document);
  if (document.is_equivalent(snapshot)) return false;
  // With keys "a", "a", "b" only the first and third calls push, so the first two are undone
  // together. Skipping the push also skips clearing redo, which is already empty while a run is
  // open.
  if (!(key && open_key_ && *key == *open_key_)) push(std::move(snapshot));
  open_key_ = key;
  last_change_ = clock_->now();
  return true;
}

}  // namespace quorbit::core::history
