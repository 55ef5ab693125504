// The card actions and what they rest on. See actions.h.
#include "desktop/preview/actions.h"

#include <algorithm>
#include <cstdio>
#include <vector>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/bookmark/bookmark.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/file_names.h"
#include "desktop/library_service/trash.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/programs.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/editors.h"
#include "desktop/ports/text_editors.h"
#include "desktop/preview/support.h"
#include "desktop/records/recognized_text.h"

namespace quorbit::desktop::preview {

namespace fs = std::filesystem;

std::string rgb_text(std::uint8_t r, std::uint8_t g, std::uint8_t b) { return fmt::format("rgb({}, {}, {})", r, g, b); }

// Held bytes come first because they need no decoding. save_entry, copy, write_drag_file and
// content_for_sharing all take their picture here, so a saved, copied, dragged or shared image is
// the same one. Content that has neither held bytes nor an image gets the refusal sentence.
std::expected<std::string, std::string> entry_png(const PreviewEntry& entry) {
  if (entry.image_assets && entry.image_assets->source) return *entry.image_assets->source;
  if (const auto* image = entry.content.as_image()) return records::capture_png(*image);
  return std::unexpected(std::string(records::image_required_sentence));
}

// A missing save directory becomes nullopt and its reason is dropped. A caller that must tell the
// user why, as save does, asks export_files::save_directory itself.
std::optional<std::string> save_folder_name(const window_shell::AppHandle& app) {
  auto folder = export_files::save_directory(app);
  if (!folder) return std::nullopt;
  return export_files::folder_name(*folder);
}

// A text is written as its own bytes and a color is refused before anything is written. Everything
// else goes through entry_png, so a bookmark would end in that function's refusal; save handles
// bookmarks before it gets here.
std::expected<fs::path, std::string> save_entry(const PreviewEntry& entry, const fs::path& folder,
                                                const std::string& name) {
  std::string bytes;
  std::string_view extension = "png";
  if (const auto* text = entry.content.as_text()) {
    bytes = text->text;
    extension = "txt";
  } else if (entry.content.as_color()) {
    return std::unexpected(std::string("Copy the color as HEX or RGB."));
  } else {
    auto png = entry_png(entry);
    if (!png) return std::unexpected(png.error());
    bytes = std::move(*png);
  }
  auto written = export_files::save_unique_with_extension(folder, name, extension, bytes);
  if (!written) return std::unexpected(written.error().message);
  return *written;
}

// The fingerprint is made before the lock is taken, so work on a large picture does not hold up
// others who need the card list. A card that has gone by then is no error: the loop finds nothing
// and the result is success.
Outcome mark_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  auto fingerprint = records::content_fingerprint(content);
  if (!fingerprint) return std::unexpected(fingerprint.error());
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::lock_guard lock(state->entries_mutex);
  for (auto& e : state->entries) {
    if (e.content.id() != content.id()) continue;
    e.saved_fingerprint = *fingerprint;
    // The card may hold newer content under the same id by the time its file is written.
    // saved_fingerprint records what reached the file in either case, but the current fingerprint
    // follows only when the card still shows that content; otherwise unsaved changes would pass
    // for saved in dismiss.
    if (records::same_content(e.content, content)) e.fingerprint = *fingerprint;
    break;
  }
  return {};
}

// Both sides must be present: a card without a saved fingerprint, or content whose fingerprint is
// not known, counts as unsaved. dismiss leans on this, because false makes it unpin a card instead
// of closing it.
bool matches_saved(const PreviewEntry& entry, const std::optional<std::string>& fingerprint) {
  return entry.saved_fingerprint && fingerprint && *entry.saved_fingerprint == *fingerprint;
}

// A failed fingerprint, a missing preview state and a missing card all answer false, so the caller
// cannot tell "unsaved" from "unknown". The first entry with the id decides.
bool is_saved(const window_shell::AppHandle& app, const records::PreviewContent& content) {
  auto fingerprint = records::content_fingerprint(content);
  auto state = app.try_state<PreviewState>();
  if (!fingerprint || !state) return false;
  std::lock_guard lock(state->entries_mutex);
  for (const auto& e : state->entries)
    if (e.content.id() == content.id()) return matches_saved(e, *fingerprint);
  return false;
}

bool card_saved(const window_shell::AppHandle& app, const records::EditorCapture& picture) {
  auto state = app.try_state<PreviewState>();
  if (!state) return false;
  // The entries are copied out so that the fingerprint is made with the list unlocked. They are a
  // snapshot: a save marked after this block is not seen by this call.
  std::vector<PreviewEntry> saved;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (e.content.id() == picture.id && e.saved_fingerprint) saved.push_back(e);
  }
  if (saved.empty()) return false;  // nothing saved: no need to decode the picture
  auto fingerprint = records::content_fingerprint(records::PreviewContent{picture});
  if (!fingerprint) return false;
  return std::ranges::any_of(saved, [&](const auto& e) { return matches_saved(e, *fingerprint); });
}

// The picture is obtained before the folder is made, so a card that has none leaves no empty
// folder behind.
std::expected<fs::path, std::string> write_drag_file(const window_shell::AppHandle& app, const PreviewEntry& entry) {
  (void)app;
  auto png = entry_png(entry);
  if (!png) return std::unexpected(png.error());
  auto folder = export_files::new_drag_folder();
  if (!folder) return std::unexpected(folder.error().message);
  auto written = export_files::save_unique_with_extension(*folder, entry.file_name, "png", *png);
  if (!written) {
    std::error_code ec;
    // The folder was made for this one file, so a failed write takes it away again. With the
    // error_code a failed removal does not throw, and the write's own error stays the answer.
    fs::remove_all(*folder, ec);
    return std::unexpected(written.error().message);
  }
  return *written;
}

std::expected<records::share::ShareContent, std::string> content_for_sharing(const window_shell::AppHandle& app,
                                                                             const std::string& window,
                                                                             const std::string& id) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  // The entry is copied under the lock and turned into bytes after it, since entry_png may have to
  // decode a large image. Window and id must match on the same entry, so an id shown in another
  // window is answered as gone.
  std::optional<PreviewEntry> entry;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (!entry && e.label == window && e.content.id() == id && !e.with_editor && !e.opening) entry = e;
  }
  if (!entry)
    return std::unexpected(std::string("This preview is no longer available. Share from its editor instead."));
  if (const auto* text = entry->content.as_text()) return records::share::TextContent{text->text};
  if (!entry->content.as_image())
    return std::unexpected(std::string("Only screenshots and text can be shared with a link."));
  auto png = entry_png(*entry);
  if (!png) return std::unexpected(png.error());
  return records::share::ImageContent{std::move(*png)};
}

// Settings that cannot be read count as automatic copy being off. A failed write is reported here,
// so callers do not report it again; deliver_without_preview treats not_enabled and failed alike,
// as not copied.
AutoCopy auto_copy_capture(const window_shell::AppHandle& app, const std::string& png) {
  auto settings = read_settings(app);
  if (!settings || !(*settings)->auto_copy_captures) return AutoCopy::not_enabled;
  if (auto written = write_clipboard_image(app, png); !written) {
    report_copy_failure(app, written.error());
    return AutoCopy::failed;
  }
  return AutoCopy::copied;
}

// Returns before the file is written, so the caller does not learn the outcome and the job reports
// its own failure. The job holds its own reference to the PNG, which keeps the bytes alive after
// the caller has dropped its pointer.
void auto_save_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png) {
  auto settings = read_settings(app);
  if (!settings || !(*settings)->save_captures_to_folder) return;
  (void)core::blocking_pool().post([app, id, png] {
    // The lambda is called at once to bring a missing folder and a failed write into one result,
    // reported in one place below. A capture without a library name is no failure: the generated
    // screenshot name stands in.
    auto saved = [&]() -> std::expected<fs::path, std::string> {
      auto folder = export_files::save_directory(app);
      if (!folder) return std::unexpected(folder.error());
      auto name = library_service::capture_file_name(app, id, "png");
      auto written = export_files::save_unique_with_extension(
          *folder, name ? *name : shell_of(app).programs->screenshot_file_name(), "png", *png);
      if (!written) return std::unexpected(written.error().message);
      return *written;
    }();
    if (saved) return;
    std::fprintf(stderr, "Automatic file save failed: %s\n", saved.error().c_str());
    show_error(app, "Could not save screenshot file",
               "The screenshot is in your library, but it could not be saved as a file: " + saved.error());
  });
}

namespace {

using Performed = std::expected<std::optional<std::string>, std::string>;

// Claims the card through its opening flag, opens the editor that fits the content, gives the
// claim back, and closes the card when an editor has taken over. The editor is opened with the
// list unlocked, so the entry is looked up by label both times and may be gone the second time.
Performed edit(const window_shell::AppHandle& app, PreviewState& state, const PreviewEntry& entry) {
  {
    std::lock_guard lock(state.entries_mutex);
    auto it = std::find_if(state.entries.begin(), state.entries.end(), [&](auto& e) { return e.label == entry.label; });
    // An edit of a card that has just gone, or is already opening, ends as success with nothing
    // done. The flag is tested and set under one lock, so of two simultaneous requests only one
    // goes on to open an editor.
    if (it == state.entries.end() || it->opening) return std::nullopt;
    it->opening = true;
  }
  auto editors = app.try_state<ports::Editors>();
  Outcome opened;
  bool with_editor = false;
  if (const auto* text = entry.content.as_text()) {
    if (auto text_editors = app.try_state<ports::TextEditors>())
      opened = text_editors->edit(app, text->id, text->text);
    else if (text->text.size() > records::max_text_bytes)
      opened = std::unexpected(std::string(records::text_too_large));
    else
      opened = std::unexpected(std::string(ports::text_editors_unavailable));
    with_editor = opened.has_value();
  } else if (entry.content.as_color()) {
    opened = std::unexpected(std::string("Colors cannot be edited."));
  } else if (const auto* image = entry.content.as_image()) {
    opened = editors ? editors->edit_preview_capture(app, *image)
                     : Outcome(std::unexpected(std::string(ports::capture_state_unavailable_sentence)));
    // A successful call is not enough for an image: has_open_editor must confirm that an editor is
    // there. Otherwise with_editor stays false and the card is neither dismissed nor unpinned.
    with_editor = opened.has_value() && editors && editors->has_open_editor(image->id);
  } else {
    opened = std::unexpected(std::string("Open this bookmark from the library."));
  }
  {
    std::lock_guard lock(state.entries_mutex);
    for (auto& e : state.entries) {
      if (e.label != entry.label) continue;
      // This runs after a failed opening too. If the flag stayed set, later edits would return at
      // the check above and content_for_sharing would answer that the card is gone.
      e.opening = false;
      // The entry is kept in the list while its capture is in the editor, but perform no longer
      // finds it. show_prepared_card later takes the file name, saved fingerprint and voice from
      // it when the capture comes back as a card.
      if (with_editor) e.with_editor = true, e.pinned = false;
    }
  }
  if (!opened) return std::unexpected(opened.error());
  if (with_editor) {
    if (auto dismissed = shell_of(app).preview_cards->dismiss_card(app, entry.label); !dismissed)
      return std::unexpected(dismissed.error().display());
    if (auto laid = layout(app); !laid) return std::unexpected(laid.error());
  }
  return std::nullopt;
}

Performed copy(const window_shell::AppHandle& app, const PreviewEntry& entry) {
  Outcome written;
  if (entry.content.as_image()) {
    auto png = entry_png(entry);
    if (!png) return std::unexpected(png.error());
    written = write_clipboard_image(app, *png);
  } else if (const auto* text = entry.content.as_text()) {
    written = write_clipboard_text(app, text->text);
  } else if (const auto* color = entry.content.as_color()) {
    // A color is copied as hex here whatever the copy_colors_as setting says; that setting counts
    // only for the automatic copy in show_color, and copy_rgb is the action for the other form.
    written = write_clipboard_text(app, color->hex);
  } else {
    written = write_clipboard_text(app, entry.content.as_bookmark()->url);
  }
  if (!written) return std::unexpected(written.error());
  play_copy_sound(app);
  return std::nullopt;
}

// A bookmark goes to bookmark::save, returns every later failure and answers without a path. The
// other kinds are written into the save folder and answer with the file's path.
Performed save(const window_shell::AppHandle& app, const PreviewEntry& entry) {
  if (entry.content.as_bookmark()) {
    if (auto saved = bookmark::save(app, *entry.content.as_bookmark()); !saved) return std::unexpected(saved.error());
    if (auto marked = mark_saved(app, entry.content); !marked) return std::unexpected(marked.error());
    if (auto removed = remove_card(app, entry.label, true); !removed) return std::unexpected(removed.error());
    return std::nullopt;
  }
  auto folder = export_files::save_directory(app);
  if (!folder) return std::unexpected(folder.error());
  // The library's name for the capture is preferred, and the name given when the card was made is
  // the fallback. A color gets a png name here as well, but save_entry refuses it before writing.
  auto name = library_service::capture_file_name(app, entry.content.id(), entry.content.as_text() ? "txt" : "png");
  auto written = save_entry(entry, *folder, name ? *name : entry.file_name);
  if (!written) return std::unexpected(written.error());
  // The file is written: its path is the answer. What fails after it is reported, not
  // returned, so the page does not tell the user the save failed when the file exists.
  if (auto marked = mark_saved(app, entry.content); !marked)
    std::fprintf(stderr, "Could not mark the preview saved: %s\n", marked.error().c_str());
  // Pinned cards and text cards stay open after a save. For a pinned one the mark made above
  // matters later: dismiss closes it at once while its content still matches the file.
  if (!entry.pinned && !entry.content.as_text())
    if (auto removed = remove_card(app, entry.label, true); !removed)
      std::fprintf(stderr, "Could not close the saved preview: %s\n", removed.error().c_str());
  return written->string();
}

// A pinned card closes only when its present content is the saved one; otherwise it goes back to
// being an ordinary card. For example, if A was saved and the card now shows B, the first dismiss
// unpins it and a second one, finding it unpinned, removes it.
Performed dismiss(const window_shell::AppHandle& app, PreviewState& state, const PreviewEntry& entry) {
  Outcome done;
  if (!entry.pinned) {
    done = remove_card(app, entry.label, true);
  } else {
    std::optional<std::string> fingerprint;
    {
      std::lock_guard lock(state.entries_mutex);
      for (const auto& e : state.entries)
        if (e.label == entry.label) fingerprint = e.fingerprint;
    }
    // A fingerprint is worked out only when there is a saved one to compare it with; without that,
    // matches_saved is false anyway. If making it fails, the card counts as unsaved and is
    // unpinned.
    if (!fingerprint && entry.saved_fingerprint) {
      auto made = records::content_fingerprint(entry.content);
      if (made) fingerprint = *made;
    }
    done = matches_saved(entry, fingerprint) ? remove_card(app, entry.label, true)
                                             : transition_pin(app, entry.label, false);
  }
  if (!done) return std::unexpected(done.error());
  return std::nullopt;
}

Performed drag(const window_shell::AppHandle& app, const PreviewEntry& entry) {
  auto file = write_drag_file(app, entry);
  if (!file) return std::unexpected(file.error());
  if (auto dragged = shell_of(app).windows->drag_out(app, entry.label, file->string()); !dragged)
    return std::unexpected(dragged.error().display());
  return std::nullopt;
}

// Works on the copy perform took, so content and pinned are as they were at the lookup, and
// helpers that change a card find it again by label. Only a save that wrote a file answers with a
// path.
Performed carry_out(const window_shell::AppHandle& app, PreviewState& state, const PreviewEntry& entry,
                    records::PreviewAction action) {
  const auto& content = entry.content;
  switch (action) {
    case records::PreviewAction::edit:
      return edit(app, state, entry);
    case records::PreviewAction::copy:
      return copy(app, entry);
    case records::PreviewAction::copy_rgb: {
      const auto* color = content.as_color();
      if (!color) return std::unexpected(std::string("This preview is not a color."));
      if (auto written = write_clipboard_text(app, rgb_text(color->rgb.r, color->rgb.g, color->rgb.b)); !written)
        return std::unexpected(written.error());
      play_copy_sound(app);
      return std::nullopt;
    }
    case records::PreviewAction::save:
      return save(app, entry);
    case records::PreviewAction::remove: {
      if (!content.as_bookmark())
        return std::unexpected(std::string("Only bookmarks can be deleted from this preview."));
      // Trashing comes before closing, so when it fails the card is still there with its bookmark.
      if (auto trashed = library_service::trash_capture(app, content.id()); !trashed)
        return std::unexpected(trashed.error());
      if (auto removed = remove_card(app, entry.label, true); !removed) return std::unexpected(removed.error());
      return std::nullopt;
    }
    case records::PreviewAction::pin: {
      auto image = content.image();
      if (!image) return std::unexpected(image.error());
      if (image->is_full_page)
        return std::unexpected(
            std::string("Full-page screenshots cannot be pinned. Open the editor to view the full image."));
      // Pinning a pinned card succeeds without starting another transition.
      if (entry.pinned) return std::nullopt;
      if (auto pinned = transition_pin(app, entry.label, true); !pinned) return std::unexpected(pinned.error());
      return std::nullopt;
    }
    case records::PreviewAction::dismiss:
      return dismiss(app, state, entry);
    case records::PreviewAction::drag:
      return drag(app, entry);
    case records::PreviewAction::snooze:
    case records::PreviewAction::pause_today:
      return std::unexpected(std::string("Only a break can be snoozed or paused."));
  }
  return std::nullopt;
}

}  // namespace

Performed perform(const window_shell::AppHandle& app, const std::string& label, const std::string& id,
                  records::PreviewAction action) {
  // The lease stays in scope until the function returns, so it covers the whole action. A refused
  // lease ends the call before the card is looked up.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  // Copying the entry lets carry_out run with the list unlocked, which it needs because edit,
  // dismiss and mark_saved take entries_mutex themselves.
  std::optional<PreviewEntry> entry;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (!entry && e.label == label && e.content.id() == id && !e.with_editor) entry = e;
  }
  if (!entry) return std::unexpected(std::string(dismissed_sentence));
  return carry_out(app, *state, *entry, action);
}

// True means that an edit was queued, not that an editor opened. perform looks the card up again
// on the pool, and a refusal there is only printed.
bool edit_hovered_card(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return false;
  std::optional<std::string> id;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (!id && e.label == label && !e.with_editor && !e.opening && (e.content.as_image() || e.content.as_text()))
        id = e.content.id();
  }
  if (!id) return false;
  (void)core::task_pool().post([app, label, id = *id] {
    if (auto done = perform(app, label, id, records::PreviewAction::edit); !done)
      std::fprintf(stderr, "Could not open hovered thumbnail: %s\n", done.error().c_str());
  });
  return true;
}

}  // namespace quorbit::desktop::preview
