// The captured-text editor (see text_capture.h).
#include "desktop/text_capture/text_capture.h"

#include <chrono>
#include <cstdio>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/model/runtime.h"
#include "core/tasks/tasks.h"
#include "desktop/feedback/feedback.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/conventions.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/cards.h"
#include "desktop/records/preview_content.h"
#include "desktop/text_capture/validate.h"

namespace quorbit::desktop::text_capture {
namespace {

// Runs the captured-text editor windows and keeps their state in TextCaptureState, keyed by window
// label. A call to edit either brings back the parked window of that capture or registers a new
// entry, builds a hidden window and presents it. The page then reads its text, sends edits under
// growing revisions, and asks for copy, save, discard or close by the label of its own window.
// Closing ends in dismiss_text_editor when the card side reports the text as saved, and otherwise
// hides the window and shows a card. Entries leave the map through forget, discard_parked or the
// destroyed event in handle_close.
constexpr std::string_view kUnavailable = ports::text_editors_unavailable;
constexpr std::string_view kGone = "This text editor is no longer available.";

std::shared_ptr<TextCaptureState> state_of(const window_shell::AppHandle& app) {
  return app.try_state<TextCaptureState>();
}

const platform::Shell& shell_of(const window_shell::AppHandle& app) { return app.state<platform::Shell>(); }

records::PreviewContent text_content(const std::string& id, const std::string& text) {
  return records::PreviewContent{records::TextContent{id, text}};
}

// Does nothing when no card state is registered, so edits are still kept without cards. Its
// callers hold the editors' mutex, which keeps two updates from reaching the card in the wrong
// order.
void update_card(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  if (auto cards = app.try_state<ports::CardState>()) cards->update_content(app, content);
}

// A copy of the calling window's editor, or the sentence.
std::expected<TextCapture, std::string> read_editor(const window_shell::AppHandle& app, const std::string& window) {
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  std::lock_guard lock(state->mutex);
  auto it = state->editors.find(window);
  if (it == state->editors.end()) return std::unexpected(std::string(kGone));
  // Returned by value, so the lock ends here and the caller works on a snapshot. Edits that arrive
  // later do not show in it, and a caller that needs the newest text must look the entry up again
  // under the mutex.
  return it->second;
}

// Takes the mutex itself, so it must not be called while the mutex is held: std::mutex is not
// recursive. Erasing a label that is already gone does nothing, so it may run after handle_close
// has removed the entry.
void forget(TextCaptureState& state, const std::string& label) {
  std::lock_guard lock(state.mutex);
  state.editors.erase(label);
}

// Places the window on the pointer's display and focuses it; the platform's sentence.
std::expected<void, std::string> present(const window_shell::AppHandle& app, const std::string& label) {
  auto& windows = *shell_of(app).windows;
  // Placing comes before focusing, and a failed placement returns without trying to focus. The
  // callers undo their own state on either error.
  if (auto placed = windows.place_on_display(app, label, std::nullopt); !placed)
    return std::unexpected(placed.error().display());
  if (auto focused = windows.focus_window(app, label); !focused) return std::unexpected(focused.error().display());
  return {};
}

std::expected<void, std::string> build_window(const window_shell::AppHandle& app, const std::string& label,
                                              const std::string& id) {
  window_shell::WindowSpec spec;
  spec.label = label;
  spec.url = "index.html?surface=text-editor&id=" + id;
  spec.title = "Captured Text — Quorbit";
  spec.width = 720;
  spec.height = 520;
  spec.min_width = 480;
  spec.min_height = 320;
  // The window starts hidden; edit calls present afterwards, which places it before giving it the
  // focus.
  spec.visible = false;
  // The platform receives the filled-in spec and returns the one that is used, so fields set after
  // this call would bypass its adjustments.
  spec = shell_of(app).windows->window_builder(std::move(spec));
  if (auto made = app.create_window(std::move(spec)); !made) return std::unexpected(made.error().message);
  return {};
}

// Moves the capture's library item to the trash.
std::expected<void, std::string> trash_item(const window_shell::AppHandle& app, const std::string& id) {
  auto trashed =
      library_service::with_slot(app, [id](library_service::LibrarySlot& slot) -> std::expected<void, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        auto item = (*library)->get(id);
        if (!item) return std::unexpected(item.error().message);
        // The revision read just above goes with the request, so the change names the state of the
        // item it was based on.
        if (auto done = (*library)->set_trashed(id, item->revision_id, true); !done)
          return std::unexpected(done.error().message);
        return {};
      });
  // Sent only after the change succeeded, so listeners are not told of a change that did not
  // happen.
  if (trashed) window_shell::AppHandle(app).emit("library-changed", nullptr);
  return trashed;
}

// Ends an editor for good. The window goes first: if destroying it fails, the entry is still in
// the map and the editor keeps working. Only the id of the given copy is used, so it does not
// matter if its text is out of date.
std::expected<void, std::string> dismiss_text_editor(const window_shell::AppHandle& app, const std::string& window,
                                                     const TextCapture& editor) {
  if (auto destroyed = app.destroy(window); !destroyed) return std::unexpected(destroyed.error().message);
  // The destroyed event may have removed the entry already through handle_close; forget accepts
  // that.
  if (auto state = state_of(app)) forget(*state, window);
  auto cards = app.try_state<ports::CardState>();
  if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
  return cards->dismiss_capture(app, editor.id);
}

// Undoes the parking in close_text_editor after hiding the window or showing the card failed. It
// clears the flag without testing it and shows the window even if the entry has gone. The result
// of showing is dropped, because the caller already has an earlier error to return.
void reopen_if_parked(const window_shell::AppHandle& app, const std::string& label) {
  if (auto state = state_of(app)) {
    std::lock_guard lock(state->mutex);
    if (auto it = state->editors.find(label); it != state->editors.end()) it->second.parked = false;
  }
  (void)app.set_visible(label, true);
}

}  // namespace

// The members forward to the free functions of the same name; the qualified call is needed, since
// a plain edit would find this member again and recurse.
std::expected<void, std::string> TextCaptureState::edit(const window_shell::AppHandle& app, const std::string& id,
                                                        const std::string& text) {
  return text_capture::edit(app, id, text);
}
void TextCaptureState::discard_parked(const window_shell::AppHandle& app, const std::string& id) {
  text_capture::discard_parked(app, id);
}

std::expected<void, std::string> edit(const window_shell::AppHandle& app, const std::string& id,
                                      const std::string& text) {
  // The lease is taken before anything changes and held until return, so a refusal leaves no
  // half-opened editor behind.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  // size() counts bytes, not characters, so text outside ASCII reaches the limit with fewer
  // characters. A text of exactly the maximum is accepted.
  if (text.size() > records::max_text_bytes) return std::unexpected(std::string(records::text_too_large));
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));

  // Holds the label of a parked editor found below. The label is copied out so that the window
  // calls can run after the mutex is released.
  std::optional<std::string> parked;
  {
    std::lock_guard lock(state->mutex);
    for (auto& [label, editor] : state->editors)
      if (editor.id == id && editor.parked) {
        // Cleared under the same lock that found it, so a second edit of this capture cannot claim
        // the same parked window, and discard_parked no longer matches it.
        editor.parked = false;
        parked = label;
        break;
      }
  }
  if (parked) {
    // The text argument is not used on this path: the parked entry keeps the edits it had. If the
    // window cannot be presented, the flag is set again so that the card's next Edit can find it,
    // provided the entry still exists.
    if (auto shown = present(app, *parked); !shown) {
      std::lock_guard lock(state->mutex);
      if (auto it = state->editors.find(*parked); it != state->editors.end()) it->second.parked = true;
      return std::unexpected(shown.error());
    }
    return {};
  }

  std::string label = std::string(kEditorPrefix) + core::new_uuid();
  {
    std::lock_guard lock(state->mutex);
    // Registered before the window is built, so the page finds its text as soon as it calls
    // get_text_capture. Revision 0 means that the page's first update must carry at least 1 to be
    // taken.
    state->editors[label] = TextCapture{id, text, 0, false};
  }
  if (auto built = build_window(app, label, id); !built) {
    forget(*state, label);
    return std::unexpected(built.error());
  }
  // By now both the window and the entry exist, so both are removed on failure; after a failed
  // build there is only the entry to drop.
  if (auto shown = present(app, label); !shown) {
    (void)app.destroy(label);
    forget(*state, label);
    return std::unexpected(shown.error());
  }
  return {};
}

void discard_parked(const window_shell::AppHandle& app, const std::string& id) {
  auto state = state_of(app);
  if (!state) return;
  std::vector<std::string> labels;
  {
    // The entries are erased under the lock and the windows destroyed after it. When the destroyed
    // event then reaches handle_close, it can take the mutex, finds no entry, and so does not
    // report the capture to the cards again.
    std::lock_guard lock(state->mutex);
    for (auto it = state->editors.begin(); it != state->editors.end();) {
      if (it->second.parked && it->second.id == id) {
        labels.push_back(it->first);
        it = state->editors.erase(it);
      } else {
        ++it;
      }
    }
  }
  for (const auto& label : labels)
    if (app.window(label)) (void)app.destroy(label);
}

bool handle_close(const window_shell::AppHandle& app, window_shell::WindowEvent& event) {
  // Windows with other labels are left to the remaining handlers. For a text editor the answer is
  // true whatever the event kind, even when nothing was done.
  if (!event.label.starts_with(kEditorPrefix)) return false;
  using Kind = window_shell::WindowEvent::Kind;
  if (event.kind == Kind::close_requested) {
    auto runtime = app.try_state<core::model::ModelRuntime>();
    // While the program shuts down the close goes through; otherwise the page would be asked and
    // could hold up the exit. Without a model runtime the program counts as running.
    bool stopping = runtime && runtime->shutdown_flag().is_cancelled();
    if (!stopping) {
      // The close is stopped and handed to the page, which can then call close_text_editor or keep
      // the window.
      event.prevent_close = true;
      window_shell::AppHandle(app).emit_to(event.label, "text-editor-close-requested", nullptr);
    }
  } else if (event.kind == Kind::destroyed) {
    // Stays empty when the entry was removed beforehand, as discard_parked does, and then the
    // cards are not told. It is copied out so that the card call below runs without the mutex.
    std::optional<std::string> id;
    if (auto state = state_of(app)) {
      std::lock_guard lock(state->mutex);
      if (auto it = state->editors.find(event.label); it != state->editors.end()) {
        id = it->second.id;
        state->editors.erase(it);
      }
    }
    if (auto cards = app.try_state<ports::CardState>(); id && cards) cards->forget_destroyed_editor(app, *id);
  }
  return true;
}

void prepare_after_launch(const window_shell::AppHandle& app) {
  // The handle is captured by value because the task outlives this call.
  core::blocking_pool().post([app] {
    auto activity = app.try_state<core::activity::ActivityState>();
    std::string entry;
    // Preparation runs with or without an activity log. Without one the entry stays empty, and the
    // task returns before using it.
    if (activity) {
      entry = activity->begin_request(core::activity::Kind::local, "Prepare text recognition", "text-capture",
                                      core::new_uuid());
    }
    auto started = std::chrono::steady_clock::now();
    auto prepared = shell_of(app).image_analysis->prepare_text_recognition();
    auto took = std::chrono::steady_clock::now() - started;
    if (!activity) return;
    activity->detail(entry, "Preparation", core::activity::seconds_text(took));
    if (prepared)
      activity->succeed(entry);
    else
      activity->fail(entry, prepared.error().display());
  });
}

std::expected<core::json::Value, std::string> get_text_capture(const window_shell::AppHandle& app,
                                                               const std::string& window) {
  auto editor = read_editor(app, window);
  if (!editor) return std::unexpected(editor.error());
  core::json::Value out = core::json::Value::object();
  out["id"] = editor->id;
  out["text"] = editor->text;
  out["revision"] = editor->revision;
  return out;
}

std::expected<void, std::string> update_text_capture(const window_shell::AppHandle& app, const std::string& window,
                                                     const std::string& text, std::uint64_t revision) {
  // Work that changes an editor needs a lease; a refused one leaves both text and revision as they
  // were.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto state = state_of(app);
  if (!state) return std::unexpected(std::string(kUnavailable));
  std::lock_guard lock(state->mutex);
  auto it = state->editors.find(window);
  if (it == state->editors.end()) return std::unexpected(std::string(kGone));
  if (text.size() > records::max_text_bytes) return std::unexpected(std::string(records::text_too_large));
  // Answered as success, since the stored text is at least as new. With revision 5 stored, an
  // arriving 4 or 5 is dropped and 6 is taken.
  if (revision <= it->second.revision) return {};  // late or repeated
  it->second.text = text;
  it->second.revision = revision;
  // Called under the mutex so that the card receives texts in the order the revisions were
  // accepted.
  update_card(app, text_content(it->second.id, text));
  return {};
}

std::expected<void, std::string> copy_text_capture(const window_shell::AppHandle& app, const std::string& window) {
  // Copies the stored text, so an edit the page has not yet sent through update_text_capture is
  // not included.
  auto editor = read_editor(app, window);
  if (!editor) return std::unexpected(editor.error());
  if (auto written = platform::own_writes::write_text(app, editor->text); !written)
    return std::unexpected(written.error());
  // Reached only after the clipboard was written, so the sound confirms a real copy.
  feedback::play(app, platform::feedback::Sound::Copy);
  return {};
}

std::expected<std::string, std::string> save_text_capture(const window_shell::AppHandle& app,
                                                          const std::string& window) {
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto editor = read_editor(app, window);
  if (!editor) return std::unexpected(editor.error());
  auto task = core::blocking_pool().submit(
      [app, editor = *editor, lease = std::move(*lease)]() -> std::expected<std::string, std::string> {
        auto folder = export_files::save_directory(app);
        if (!folder) return std::unexpected(folder.error());
        auto saved = export_files::save_unique_with_extension(*folder, shell_of(app).programs->screenshot_file_name(),
                                                              "txt", editor.text);
        if (!saved) return std::unexpected(saved.error().message);
        auto cards = app.try_state<ports::CardState>();
        if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
        // Marks the very text that went into the file, not the editor's current one. If the text
        // was edited during the write, close_text_editor asks about the newer text instead.
        if (auto marked = cards->mark_saved(app, text_content(editor.id, editor.text)); !marked)
          return std::unexpected(marked.error());
        return saved->string();  // invalid UTF-8 is replaced when the answer is written
      });
  try {
    // Blocks until the task is done. An exception thrown in the task comes out of get() and is
    // turned into an ordinary error.
    return task.get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
}

std::expected<void, std::string> discard_text_capture(const window_shell::AppHandle& app, const std::string& window) {
  auto editor = read_editor(app, window);
  if (!editor) return std::unexpected(editor.error());
  const auto& trash = platform::conventions::current().trash;
  std::string title = trash.confirm_one;
  // Both phrases are nine characters long. A platform title without the phrase is used unchanged.
  if (auto at = title.find("this item"); at != std::string::npos) title.replace(at, 9, "this text");
  window_shell::DialogOptions options;
  options.parent = window;
  options.title = title;
  options.message =
      fmt::format("The original text can be restored {}. Unsaved edits will be lost.", trash.from_library);
  options.level = window_shell::DialogOptions::Level::warning;
  options.ok_label = trash.move_to;
  options.cancel_label = "Cancel";
  bool confirmed = false;
  try {
    confirmed = core::blocking_pool().submit([app, options] { return app.dialogs().confirm(options).get(); }).get();
  } catch (const std::exception& e) {
    return std::unexpected(std::string(e.what()));
  }
  // Declining is not an error: the editor stays open and nothing has changed.
  if (!confirmed) return {};
  // The item is trashed before the window is destroyed, so a failure leaves the editor open with
  // its text.
  if (auto trashed = trash_item(app, editor->id); !trashed) {
    library_service::report_save_error(app, trashed.error());
    return std::unexpected(trashed.error());
  }
  return dismiss_text_editor(app, window, *editor);
}

std::expected<void, std::string> close_text_editor(const window_shell::AppHandle& app, const std::string& window) {
  auto editor = read_editor(app, window);
  if (!editor) return std::unexpected(editor.error());
  auto content = text_content(editor->id, editor->text);
  // Without a card state the text counts as unsaved and the editor is parked below.
  if (auto cards = app.try_state<ports::CardState>(); cards && cards->is_saved(app, content))
    return dismiss_text_editor(app, window, *editor);

  auto state = state_of(app);
  {
    std::lock_guard lock(state->mutex);
    auto it = state->editors.find(window);
    if (it == state->editors.end()) return std::unexpected(std::string(kGone));
    // A repeated close finds the editor parked already and succeeds without showing a second card.
    if (it->second.parked) return {};
    it->second.parked = true;
    // Read again under the lock that sets the flag, because an update may have arrived since the
    // copy above was taken.
    content = text_content(it->second.id, it->second.text);
  }
  if (auto hidden = app.set_visible(window, false); !hidden) {
    reopen_if_parked(app, window);
    return std::unexpected(hidden.error().message);
  }
  auto cards = app.try_state<ports::CardShow>();
  // Starts as an error, so a missing card service takes the same path as a failed card: the window
  // comes back and the text stays reachable.
  ports::CardShow::Outcome shown = std::unexpected(std::string(ports::previews_unavailable));
  if (cards) shown = cards->show_prepared_card(app, content, std::nullopt, std::nullopt);
  if (!shown) {
    reopen_if_parked(app, window);
    return std::unexpected(shown.error());
  }
  std::lock_guard lock(state->mutex);
  // An update that arrived while the card was being prepared is not in the content it was given,
  // so the newest text is sent once more. The entry may have gone by now, and then there is
  // nothing to send.
  if (auto it = state->editors.find(window); it != state->editors.end())
    update_card(app, text_content(it->second.id, it->second.text));
  return {};
}

}  // namespace quorbit::desktop::text_capture
