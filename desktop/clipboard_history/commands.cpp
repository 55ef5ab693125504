// The clipboard history's commands. See commands.h.
#include "desktop/clipboard_history/commands.h"

#include "clipboard/search/search.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/paste.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/clipboard_history/steps.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/shell.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::clipboard_history {

namespace {

using core::json::Value;
constexpr std::string_view gone = "That entry is no longer in the history.";

std::shared_ptr<ClipboardHistory> service(const window_shell::AppHandle& app) {
  return app.try_state<ClipboardHistory>();
}

// Runs a store operation that answers a revision (or a sentence) and announces the
// change when it succeeded.
template <class Op>
Done change(const window_shell::AppHandle& app, Op&& op) {
  auto history = service(app);
  if (!history) return std::unexpected(std::string("Clipboard history is still loading."));
  auto revision = history->with_store(std::forward<Op>(op));
  if (!revision) return std::unexpected(revision.error());
  if (!*revision) return std::unexpected(revision->error());
  notify_changed(app, **revision);
  return {};
}

// Waits for blocking work on the blocking pool; a failed task answers its text.
template <class F>
auto blocking(F&& work) -> std::expected<std::invoke_result_t<F>, std::string> {
  try {
    return core::blocking_pool().submit(std::forward<F>(work)).get();
  } catch (const std::exception& failure) {
    return std::unexpected(std::string(failure.what()));
  }
}

Value save_result(const library_service::SaveResult& saved) {
  if (saved) return Value{{"ok", true}, {"message", nullptr}};
  return Value{{"ok", false}, {"message", saved.error()}};
}

}  // namespace

Answer clipboard_history_query(const window_shell::AppHandle& app, const std::string& query, const std::string& filter,
                               std::uint64_t limit) {
  auto parsed = clipboard::search::parse_filter(filter);
  if (!parsed) return std::unexpected(std::string("Unknown clipboard filter."));
  auto history = service(app);
  if (!history) return std::unexpected(std::string("Clipboard history is still loading."));
  auto page = history->with_store([&](clipboard::Store& store) { return query_page(store, query, *parsed, limit); });
  if (!page) return std::unexpected(page.error());
  if (page->reaped) notify_changed(app, page->revision);
  return std::move(page->result);
}

Answer clipboard_history_detail(const window_shell::AppHandle& app, const std::string& id, bool reveal) {
  auto history = service(app);
  if (!history) return std::unexpected(std::string("Clipboard history is still loading."));
  auto found = history->with_store([&](clipboard::Store& store) -> std::optional<Value> {
    const auto* entry = store.get(id);
    if (!entry) return std::nullopt;
    return detail(store, *entry, reveal);
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string(gone));
  return std::move(**found);
}

Done clipboard_history_set_pinned(const window_shell::AppHandle& app, const std::string& id, bool pinned) {
  return change(app, [&](clipboard::Store& store) { return pin_entry(store, id, pinned); });
}

Done clipboard_history_delete(const window_shell::AppHandle& app, const std::string& id) {
  return change(app, [&](clipboard::Store& store) -> std::expected<std::uint64_t, std::string> {
    if (auto removed = store.remove(id); !removed) return std::unexpected(removed.error().message);
    return store.revision();
  });
}

Done clipboard_history_clear(const window_shell::AppHandle& app, bool include_pinned) {
  return change(app, [&](clipboard::Store& store) -> std::expected<std::uint64_t, std::string> {
    if (auto cleared = store.clear(include_pinned); !cleared) return std::unexpected(cleared.error().message);
    return store.revision();
  });
}

Done clipboard_history_copy(const window_shell::AppHandle& app, const std::string& id, bool reveal) {
  auto history = service(app);
  if (!history) return std::unexpected(std::string("Clipboard history is still loading."));
  struct Found {
    bool secret = false;
    std::expected<paste::Content, std::string> content;
  };
  auto found = history->with_store([&](clipboard::Store& store) -> std::optional<Found> {
    const auto* entry = store.get(id);
    if (!entry) return std::nullopt;
    return Found{entry->secret, paste::content_of(store, *entry, std::nullopt)};
  });
  if (!found) return std::unexpected(found.error());
  if (!*found) return std::unexpected(std::string(gone));
  if ((*found)->secret && !reveal) return std::unexpected(std::string("Reveal this entry before copying it."));
  auto& content = (*found)->content;
  if (!content) return std::unexpected(content.error());
  auto& pasteboard = *app.state<platform::Shell>().pasteboard;
  auto written = platform::own_writes::write_history_entry(pasteboard, *window_shell::app_clock(app), content->content,
                                                           content->source.value_or(""), (*found)->secret);
  if (!written) return std::unexpected(written.error().display());
  return {};
}

Answer clipboard_history_paste(const window_shell::AppHandle& app, const std::string& id, bool reveal) {
  auto outcome = blocking([app, id, reveal] { return paste::deliver(app, id, reveal); });
  if (!outcome) return std::unexpected(outcome.error());
  return paste::to_json(*outcome);
}

Value clipboard_history_save_to_library(const window_shell::AppHandle& app, const std::string& id) {
  auto failed = [](std::string sentence) { return Value{{"ok", false}, {"message", std::move(sentence)}}; };
  auto history = service(app);
  if (!history) return failed("Clipboard history is still loading.");
  auto found =
      history->with_store([&](clipboard::Store& store) -> std::optional<std::pair<clipboard::Entry, fs::path>> {
        const auto* entry = store.get(id);
        if (!entry) return std::nullopt;
        return std::pair{*entry, store.image_path(id)};
      });
  if (!found) return failed(found.error());
  if (!*found) return failed(std::string(gone));
  const auto& [entry, picture] = **found;
  auto context = library_save::context(entry);
  auto item = core::new_uuid();
  auto plan = library_save::plan(entry);
  if (auto* refused = std::get_if<library_save::Refused>(&plan)) return failed(refused->sentence);
  if (auto* color = std::get_if<library_save::Color>(&plan))
    return save_result(library_service::save_color(app, item, color->color, context, ""));
  if (auto* text = std::get_if<library_save::Text>(&plan))
    return save_result(library_service::begin_text_save(app, item, text->text, context, "").get());
  auto png = blocking([picture, entry] { return library_save::load_picture(picture, entry); });
  if (!png) return failed(png.error());
  if (!*png) return failed(png->error());
  records::EditorCapture capture{item, "", (*png)->width, (*png)->height, false};
  auto bytes = std::make_shared<const std::string>(std::move((*png)->bytes));
  return save_result(library_service::save_capture_png(app, capture, bytes, context, ""));
}

Answer clipboard_history_app_icon(const window_shell::AppHandle& app, const std::string& bundle_id) {
  auto history = service(app);
  if (!history) return Value(nullptr);
  auto icon = blocking([app, history, bundle_id] { return history->app_icon(app, bundle_id); });
  if (!icon) return std::unexpected(icon.error());
  return *icon ? Value(**icon) : Value(nullptr);
}

Answer clipboard_application_name(const window_shell::AppHandle& app, const std::string& bundle_id) {
  auto platform = app.state<platform::Shell>().applications;
  auto name = blocking([platform, bundle_id] { return platform->application_name(bundle_id); });
  if (!name) return std::unexpected(name.error());
  return *name ? Value(**name) : Value(nullptr);
}

Answer clipboard_pick_application(const window_shell::AppHandle& app, const std::string& window) {
  auto platform = app.state<platform::Shell>().applications;
  auto chosen = blocking(
      [app, window, platform] { return steps::choose_application(dispatch::shell_chooser(app), window, *platform); });
  if (!chosen) return std::unexpected(chosen.error());
  if (!*chosen) return std::unexpected(chosen->error());
  if (!**chosen) return Value(nullptr);
  return Value{{"bundleId", (**chosen)->bundle_id}, {"name", (**chosen)->name}};
}

Done clipboard_history_open_accessibility_settings(const window_shell::AppHandle& app) {
  if (auto opened = app.state<platform::Shell>().screen_reading->open_accessibility_settings(); !opened)
    return std::unexpected(opened.error().display());
  return {};
}

}  // namespace quorbit::desktop::clipboard_history
