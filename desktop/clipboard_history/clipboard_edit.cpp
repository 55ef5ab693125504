// Editing a clipboard picture. See clipboard_edit.h.
#include "desktop/clipboard_history/clipboard_edit.h"

#include "core/ids/ids.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/dispatch/blocking.h"
#include "desktop/library_service/opening.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/steps.h"
#include "desktop/ports/editors.h"

namespace quorbit::desktop::clipboard_history {

using library_service::held_outcome;
using library_service::HeldOutcomeKind;
using library_service::image_pending;
using library_service::library_open_item;

namespace {

using core::json::Value;

Value answer(std::expected<void, std::string> outcome) {
  if (outcome) return Value{{"ok", true}, {"message", nullptr}};
  return Value{{"ok", false}, {"message", outcome.error()}};
}

// The earlier edit of the entry shown again: true when an editor or the item opened.
std::expected<bool, std::string> show_earlier_edit(const window_shell::AppHandle& app, const std::string& capture_id) {
  auto editors = app.try_state<ports::Editors>();
  auto shown = editors ? editors->show_open_editor(app, {capture_id}) : std::expected<bool, std::string>(false);
  if (!shown) return std::unexpected(shown.error());
  if (*shown) return true;
  auto outcome = held_outcome(app, capture_id);
  if (!outcome) return std::unexpected(outcome.error());
  if (outcome->kind != HeldOutcomeKind::saved) return false;
  if (auto opened = library_open_item(app, outcome->item_id); !opened) return std::unexpected(opened.error());
  return true;
}

std::expected<void, std::string> edit(const window_shell::AppHandle& app, const std::string& id) {
  auto history = app.try_state<clipboard_history::ClipboardHistory>();
  if (!history) return std::unexpected(std::string("Clipboard history is still loading."));
  auto found =
      history->with_store([&](clipboard::Store& store) -> std::optional<std::pair<clipboard::Entry, fs::path>> {
        const auto* entry = store.get(id);
        if (!entry) return std::nullopt;
        return std::pair{*entry, store.image_path(id)};
      });
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string("That entry is no longer in the history."));
  const auto& [entry, picture] = **found;
  auto plan = library_save::plan(entry);
  if (entry.secret)
    if (const auto* refused = std::get_if<library_save::Refused>(&plan)) return std::unexpected(refused->sentence);
  if (!std::holds_alternative<library_save::StoredPicture>(plan) &&
      !std::holds_alternative<library_save::PictureFile>(plan))
    return std::unexpected(std::string("Only pictures can be edited."));

  std::optional<std::string> earlier;
  {
    std::lock_guard lock(history->edited_mutex);
    if (auto mapped = history->edited_entries.find(id); mapped != history->edited_entries.end())
      earlier = mapped->second;
  }
  if (earlier) {
    auto shown = show_earlier_edit(app, *earlier);
    if (!shown) return std::unexpected(shown.error());
    if (*shown) return {};
  }

  auto png = dispatch::on_blocking_pool([picture, entry] { return library_save::load_picture(picture, entry); });
  if (!png) return std::unexpected(png.error());
  auto bytes = std::make_shared<const std::string>(std::move(png->bytes));
  records::EditorCapture capture{core::new_uuid(), "data:image/png;base64," + core::base64_encode(*bytes), png->width,
                                 png->height, false};
  auto pending = image_pending(capture, bytes, library_save::context(entry), "");
  if (auto held = library_service::steps::hold_until_edited(app, std::move(pending)); !held) return held;
  {
    std::lock_guard lock(history->edited_mutex);
    history->edited_entries[id] = capture.id;
  }
  auto editors = app.try_state<ports::Editors>();
  auto opened = editors
                    ? editors->set_editor_capture_with_edits(app, capture, std::nullopt)
                    : ports::Editors::Outcome(std::unexpected(std::string(ports::capture_state_unavailable_sentence)));
  if (!opened) {
    library_service::steps::forget_held_capture(app, capture.id);
    return opened;
  }
  return {};
}

}  // namespace

Value clipboard_history_edit(const window_shell::AppHandle& app, const std::string& id) {
  return answer(edit(app, id));
}

}  // namespace quorbit::desktop::clipboard_history
