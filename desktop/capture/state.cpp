// The editor window registry and the capture flag. See state.h.
#include "desktop/capture/state.h"

#include <algorithm>
#include <array>

#include "core/ids/ids.h"
#include "desktop/capture/context.h"
#include "desktop/capture/editors.h"
#include "desktop/ports/cards.h"
#include "desktop/records/window_labels.h"

namespace quorbit::desktop::capture {

namespace json = core::json;

bool is_editor_label(std::string_view label) { return records::is_editor(label); }

// ---- wire forms -------------------------------------------------------------------------

namespace {

// decode_enum gets only these words, so a word's position is what ties it to an enumerator. Keep
// the order of PreviewBase: opened, original, edited.
constexpr std::array<std::string_view, 3> preview_base_names = {"opened", "original", "edited"};
// The order must match EditsBase::Kind, because to_json indexes this array with the enumerator's
// number: opened_edits is 2 and picks the third word. A word moved here without its enumerator
// would write the wrong base.
constexpr std::array<std::string_view, 4> edits_base_names = {"opened", "original", "opened_edits", "edited"};

}  // namespace

json::Result<void> decode(const json::Value& value, PreviewBase& out) {
  return json::decode_enum(value, out, preview_base_names);
}

// Tries the bare word first, then the object form. `out` is assigned only once a form has been
// read completely, so a refused value leaves the caller's base as it was.
json::Result<void> decode(const json::Value& value, EditsBase& out) {
  if (value.is_string()) {
    EditsBase::Kind kind{};
    if (auto r = json::decode_enum(value, kind, edits_base_names); !r) return r;
    // A bare "edited" carries no picture: only the object form names one.
    if (kind == EditsBase::Kind::edited) return std::unexpected(json::invalid_type(value, "map"));
    out = EditsBase{kind, {}};
    return {};
  }
  // The size test comes before begin() is read, so an empty object is refused here instead of
  // being dereferenced. An object with two keys is refused too, since it would not say which base
  // is meant.
  if (!value.is_object() || value.size() != 1) return std::unexpected(json::invalid_type(value, "string or map"));
  const std::string& word = value.begin().key();
  const json::Value& inner = value.begin().value();
  // Only "edited" has an object form; {"original": {}} is refused even though "original" is
  // accepted as a bare string.
  if (word != "edited") return std::unexpected(json::unknown_variant(word, edits_base_names));
  std::string data_url;
  if (auto r =
          json::Fields("struct variant EditsBase::Edited").required("data_url", data_url).ignore_unknown().read(inner);
      !r)
    return r;
  out = EditsBase{EditsBase::Kind::edited, std::move(data_url)};
  return {};
}

void to_json(json::Value& out, const EditsBase& base) {
  // Mirrors decode: the picture's URL travels only with edited, and the other kinds become their
  // bare word.
  if (base.kind == EditsBase::Kind::edited)
    out = {{"edited", {{"data_url", base.data_url}}}};
  else
    out = std::string(edits_base_names[static_cast<std::size_t>(base.kind)]);
}

// Both forms are read into a local value that is moved out at the end, so a bad base or a missing
// key never leaves `out` half replaced.
json::Result<void> decode(const json::Value& value, PreviewEdits& out) {
  if (value.is_array()) {
    // The array form is exact: ["original", {}] is read, while one or three elements are refused.
    // The object form is looser and ignores extra keys.
    if (value.size() != 2)
      return std::unexpected(json::invalid_value(value, "tuple struct PreviewEdits with 2 elements"));
    PreviewEdits edits;
    if (auto r = decode(value[0], edits.base); !r) return r;
    edits.document = value[1];
    out = std::move(edits);
    return {};
  }
  PreviewEdits edits;
  if (auto r = json::Fields("struct PreviewEdits")
                   .required("base", edits.base)
                   .required("document", edits.document)
                   .ignore_unknown()
                   .read(value);
      !r)
    return r;
  out = std::move(edits);
  return {};
}

// ---- the registry -----------------------------------------------------------------------

void CaptureState::note_focus(const std::string& label) {
  // stamp() touches only the atomic counter, so it needs no lock. An unknown label merely uses up
  // a number; gaps do no harm because stamps are only compared with each other.
  auto value = stamp();
  std::lock_guard lock(editors_mutex_);
  if (auto it = editors_.find(label); it != editors_.end()) it->second.focus = value;
}

std::optional<records::EditorCapture> CaptureState::park_editor(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  // An editor opened from the library has no card to return to and is not parked. The same holds
  // after discard_editor, which clears from_preview.
  if (it == editors_.end() || !it->second.from_preview) return std::nullopt;
  it->second.parked = true;
  return it->second.card_picture();
}

std::optional<CaptureState::Opened> CaptureState::opened_edits(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end() || !it->second.opened) return std::nullopt;
  return Opened{it->second.capture.id, *it->second.opened};
}

std::optional<UnsavedEdits> CaptureState::take_unsaved(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return std::nullopt;
  auto& e = it->second;
  // What counts is the difference between the version shown and the version last handed over, not
  // whether edits exist. Going back to the opened picture after an edited one was saved is
  // therefore a change to save again.
  if (e.discarded || e.current == e.saved) return std::nullopt;
  // Marked saved before the save runs: a second close meanwhile finds nothing to save.
  auto previous = std::exchange(e.saved, e.current);
  std::optional<std::string> base_path;
  if (e.opened) base_path = e.opened->base_path;
  // A capture saved within moments of its shutter may still wait for its PNG here; the
  // encoder takes no lock of ours.
  return UnsavedEdits{e.capture.id, e.capture.picture_url(), std::move(base_path), std::move(previous), e.current,
                      e.edits};
}

bool CaptureState::restore_unsaved(const std::string& label, const PreviewVersion& previous,
                                   const PreviewVersion& expected) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return false;
  // Say the save of A fails after B was already taken: `saved` is B, not the expected A, and
  // stays. The answer is still true, since it reports that the label exists, not that anything was
  // put back.
  if (it->second.saved == expected) it->second.saved = previous;
  return true;
}

void CaptureState::ensure_source(const std::string& id, std::uint32_t width, std::uint32_t height) {
  std::lock_guard lock(metadata_by_capture_mutex);
  // try_emplace leaves an existing entry alone, so metadata recorded earlier with an area or
  // windows is not overwritten by this bare one.
  metadata_by_capture.try_emplace(id, records::CaptureMetadata{std::nullopt, {}, double(width), double(height)});
}

std::optional<records::EditorCapture> CaptureState::remove_editor(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  // extract takes the entry out of the map whole, so its capture can be moved to the caller
  // without a copy. The preview, edits and flags go with the node.
  auto node = editors_.extract(label);
  if (node.empty()) return std::nullopt;
  return std::move(node.mapped().capture);
}

std::optional<std::pair<std::string, bool>> CaptureState::resume_editor(const std::string& capture_id) {
  std::lock_guard lock(editors_mutex_);
  EditorEntry* chosen = nullptr;
  const std::string* label = nullptr;
  for (auto& [l, e] : editors_) {
    if (e.capture.id != capture_id) continue;
    // The first match is taken, and after that only a parked choice gives way to one that is not
    // parked. Focus plays no part here, unlike in resume_current_editor. The pointers stay valid
    // because the lock is held and nothing is erased.
    if (!chosen || (chosen->parked && !e.parked)) chosen = &e, label = &l;
  }
  if (!chosen) return std::nullopt;
  return std::pair(*label, std::exchange(chosen->parked, false));
}

bool CaptureState::discard_editor(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return false;
  it->second.discarded = true;
  // Clearing from_preview keeps park_editor from bringing the card back for a discarded editor. A
  // second call answers false, as an unknown label does.
  return std::exchange(it->second.from_preview, false);
}

std::expected<bool, std::string> CaptureState::update_preview(const window_shell::AppHandle& app,
                                                              const std::string& label, const std::string& data_url,
                                                              std::uint32_t width, std::uint32_t height,
                                                              std::uint64_t revision, std::optional<PreviewBase> base,
                                                              std::optional<PreviewEdits> edits) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return std::unexpected(std::string(editor_gone_sentence));
  auto& e = it->second;
  // A stale or repeated preview is ignored; the first one is always taken.
  if (e.preview && revision <= e.revision) return false;
  e.preview = records::EditorCapture{e.capture.id, data_url, width, height, e.capture.is_full_page};
  e.revision = revision;
  // Replaced even when the page sent none, so the stored edits belong to the picture just accepted
  // and not to an earlier one.
  e.edits = std::move(edits);
  // A page that names no base is taken to have sent a new rendering. The version set here is what
  // take_unsaved compares with `saved`: opened on an editor never saved means nothing to save,
  // while original counts as a change.
  switch (base.value_or(PreviewBase::edited)) {
    case PreviewBase::opened:
      e.current = PreviewVersion{};
      break;
    case PreviewBase::original:
      e.current = PreviewVersion{PreviewVersion::Kind::original, {}};
      break;
    case PreviewBase::edited:
      e.current = PreviewVersion::edited(data_url);
      break;
  }
  // Runs under the registry lock, so cards are refreshed in the order previews were accepted and
  // an older picture cannot land last. Without a card state the preview is still kept and
  // accepted.
  if (auto cards = app.try_state<ports::CardState>()) cards->update_content(app, records::PreviewContent{*e.preview});
  return true;
}

// A parked editor does not count as open here; shows_capture is the question that includes parked
// ones.
bool CaptureState::has_open_editor(const std::string& capture_id) { return open_editor_for({capture_id}).has_value(); }

std::optional<std::string> CaptureState::open_editor_for(const std::vector<std::string>& capture_ids) {
  std::lock_guard lock(editors_mutex_);
  std::optional<std::string> best;
  std::uint64_t best_focus = 0;
  for (const auto& [label, e] : editors_) {
    if (e.parked || std::ranges::find(capture_ids, e.capture.id) == capture_ids.end()) continue;
    // With focus stamps 3, 7 and 5 the editor stamped 7 wins; a parked one stamped 9 was already
    // skipped above.
    if (!best || e.focus > best_focus) best = label, best_focus = e.focus;
  }
  return best;
}

std::optional<std::string> CaptureState::resume_current_editor() {
  std::lock_guard lock(editors_mutex_);
  EditorEntry* chosen = nullptr;
  const std::string* label = nullptr;
  for (auto& [l, e] : editors_) {
    // Being unparked outranks focus, and focus decides only between equals. A parked editor
    // stamped 9 loses to an open one stamped 4, but if both are parked, 9 wins.
    bool better = !chosen || (chosen->parked && !e.parked) || (chosen->parked == e.parked && e.focus > chosen->focus);
    if (better) chosen = &e, label = &l;
  }
  if (!chosen) return std::nullopt;
  chosen->parked = false;
  return *label;
}

bool CaptureState::hold_close_for_preview(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return false;
  auto& e = it->second;
  // A first close with a debt is held and the next one passes, so a page that never delivers its
  // preview cannot keep its window open for good. Without a debt the flag is reset to false.
  e.close_held = e.preview_owed && !e.close_held;
  return e.close_held;
}

std::expected<std::optional<records::EditorCapture>, std::string> CaptureState::editor(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  // An unknown label is a success holding no capture, not an error; get_editor_capture turns it
  // into null.
  if (it == editors_.end()) return std::nullopt;
  return it->second.capture;
}

void CaptureState::set_preview_owed(const std::string& label, bool owed) {
  std::lock_guard lock(editors_mutex_);
  if (auto it = editors_.find(label); it != editors_.end()) it->second.preview_owed = owed;
}

// The search and the insertion share one lock, so two openings of one capture cannot both add an
// entry. When an entry is reused, its from_preview and focus stay as they were and the argument is
// ignored.
CaptureState::Placed CaptureState::place_editor(const records::EditorCapture& capture, bool from_preview) {
  std::lock_guard lock(editors_mutex_);
  // Another opening of the same capture may have got here first.
  for (const auto& [label, e] : editors_)
    if (!e.parked && e.capture.id == capture.id) return {label, false};
  // A parked editor still occupies "editor", so a new opening then gets a UUID label.
  std::string label = editors_.contains("editor") ? "editor-" + core::new_uuid() : "editor";
  ensure_source(capture);  // the metadata lock comes after the registry's
  EditorEntry entry;
  entry.capture = capture;
  // The opening counts as a focus, which makes a new editor the most recent one before its window
  // reports any focus.
  entry.focus = stamp();
  entry.from_preview = from_preview;
  editors_.insert_or_assign(label, std::move(entry));
  return {label, true};
}

void CaptureState::set_opened_edits(const std::string& label, const std::string& capture_id,
                                    records::OpenedEdits edits) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  // The capture id is checked because a label such as "editor" can be given to another capture
  // once it is free; edits that arrive late for the former one are dropped.
  if (it != editors_.end() && it->second.capture.id == capture_id) it->second.opened = std::move(edits);
}

std::optional<bool> CaptureState::never_saved(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return std::nullopt;
  // True again after a failed first save, since restore_unsaved puts `saved` back to opened. An
  // unknown label gives no answer instead of false.
  return it->second.saved == PreviewVersion{};
}

std::optional<records::EditorCapture> CaptureState::card_picture(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return std::nullopt;
  return it->second.card_picture();
}

void CaptureState::set_from_preview(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  if (auto it = editors_.find(label); it != editors_.end()) it->second.from_preview = true;
}

std::vector<std::string> CaptureState::take_parked(const std::string& capture_id) {
  std::lock_guard lock(editors_mutex_);
  std::vector<std::string> labels;
  for (auto it = editors_.begin(); it != editors_.end();) {
    if (it->second.parked && it->second.capture.id == capture_id) {
      labels.push_back(it->first);
      // erase hands back the next position; advancing the erased iterator would be undefined.
      // Editors of the same capture that are not parked stay.
      it = editors_.erase(it);
    } else {
      ++it;
    }
  }
  return labels;
}

std::vector<std::string> CaptureState::labels() {
  std::lock_guard lock(editors_mutex_);
  std::vector<std::string> out;
  for (const auto& [label, e] : editors_) out.push_back(label);
  return out;
}

bool CaptureState::shows_capture(const std::string& capture_id) {
  std::lock_guard lock(editors_mutex_);
  return std::ranges::any_of(editors_, [&](const auto& kv) { return kv.second.capture.id == capture_id; });
}

bool CaptureState::refresh_card(const window_shell::AppHandle& app, const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return false;
  if (auto cards = app.try_state<ports::CardState>())
    cards->update_content(app, records::PreviewContent{it->second.card_picture()});
  return true;
}

std::optional<EditorEntry> CaptureState::entry(const std::string& label) {
  std::lock_guard lock(editors_mutex_);
  auto it = editors_.find(label);
  if (it == editors_.end()) return std::nullopt;
  return it->second;
}

// ---- the capture flag -------------------------------------------------------------------

std::optional<CaptureGuard> CaptureGuard::acquire(std::atomic<bool>& busy) {
  bool expected = false;
  // The strong form does not fail spuriously, so a refusal means the flag really was set.
  // Acquiring here pairs with the release store in the guard's destructor, so a new capture sees
  // what the previous one wrote.
  if (!busy.compare_exchange_strong(expected, true, std::memory_order_acq_rel)) return std::nullopt;
  return CaptureGuard(&busy);
}

std::expected<json::Value, std::string> get_editor_capture(CaptureState& state, const std::string& window) {
  auto capture = state.editor(window);
  if (!capture) return std::unexpected(capture.error());
  // Two layers are unwrapped: the outer one may hold an error, the inner one may be empty for a
  // window that has no entry.
  if (!*capture) return json::Value(nullptr);
  return to_json(**capture);
}

// ---- what other features ask of the capture: the feature's own functions --------------

std::expected<bool, std::string> CaptureState::show_open_editor(const window_shell::AppHandle& app,
                                                                const std::vector<std::string>& capture_ids) {
  // The namespace prefix selects the free function; the bare name would find this member and call
  // itself. The class also has a member called `capture`, but lookup before :: ignores functions.
  return capture::show_open_editor(app, capture_ids);
}
Outcome CaptureState::set_editor_capture_with_edits(const window_shell::AppHandle& app,
                                                    const records::EditorCapture& capture,
                                                    std::optional<records::OpenedEdits> edits) {
  return capture::set_editor_capture_with_edits(app, capture, std::move(edits));
}
Outcome CaptureState::edit_preview_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture) {
  return capture::edit_preview_capture(app, capture);
}
// Like the other forwards here, it does not take editors_mutex_. That mutex is not recursive, so
// locking it around the call would deadlock as soon as the function used a registry method such as
// take_parked.
void CaptureState::discard_parked_editors(const window_shell::AppHandle& app, const std::string& capture_id) {
  capture::discard_parked_editors(app, capture_id);
}
std::string CaptureState::editor_file_name(const window_shell::AppHandle& app, const std::string& label) {
  return capture::editor_file_name(app, label);
}
Outcome CaptureState::mark_editor_saved(const window_shell::AppHandle& app, const std::string& label,
                                        const std::string& data_url) {
  return capture::mark_editor_saved(app, label, data_url);
}
std::optional<records::CaptureMetadata> CaptureState::metadata_for_capture(const window_shell::AppHandle& app,
                                                                           const std::string& id) {
  return capture::metadata_for_capture(app, id);
}
std::optional<records::CaptureMetadata> CaptureState::metadata_for_image(const window_shell::AppHandle& app,
                                                                         const std::string& key) {
  return capture::metadata_for_image(app, key);
}
void CaptureState::release_metadata_if_unused(const window_shell::AppHandle& app, const std::string& id) {
  capture::release_metadata_if_unused(app, id);
}

}  // namespace quorbit::desktop::capture
