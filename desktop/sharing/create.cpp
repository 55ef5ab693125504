// The share-creation commands (see create.h).
#include "desktop/sharing/create.h"

#include <exception>
#include <utility>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/library_service/state.h"
#include "desktop/ports/cards.h"
#include "desktop/sharing/upload.h"

namespace quorbit::desktop::sharing {
namespace {

constexpr std::string_view kNotPrepared = "The screenshot could not be prepared for sharing.";

// Runs the preparation on the blocking pool and waits; a task that failed abnormally
// gives `stopped`.
template <class Work>
Prepared<PreparedContent> on_blocking(Work work, std::string_view stopped = kNotPrepared) {
  auto future = core::blocking_pool().submit(std::move(work));
  try {
    return future.get();
  } catch (...) {
    return std::unexpected(std::string(stopped));
  }
}

// std::get throws if the content is neither text nor image. Both callers run this inside
// on_blocking, which would turn that into kNotPrepared.
Prepared<PreparedContent> prepare_content(const records::share::ShareContent& content) {
  if (const auto* text = std::get_if<records::share::TextContent>(&content)) return prepare_text(text->text);
  return prepare_image(std::get<records::share::ImageContent>(content).png);
}

// The steps every command shares: the lease, the window, the source id, the content,
// then the upload.
template <class Prepare>
ShareAnswer create(const window_shell::AppHandle& app, bool window_fits, std::string_view wrong_window,
                   const std::optional<std::string>& source_id, bool fresh, Prepare prepare) {
  // Taken first and held in a local until the function returns, so the activity covers the
  // preparation and the whole upload. Every early return gives it up as well.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  if (!window_fits) return std::unexpected(std::string(wrong_window));
  if (auto valid = validate_source_id(source_id); !valid) return std::unexpected(valid.error());
  // Called only after the window and source id have passed, so a refused request never decodes an
  // image or opens the library.
  auto prepared = prepare();
  if (!prepared) return std::unexpected(prepared.error());
  auto created = upload_and_copy(app, *prepared, source_id, fresh);
  if (!created) return std::unexpected(created.error());
  return to_json(*created);
}

}  // namespace

ShareAnswer create_share(const window_shell::AppHandle& app, const std::string& window, const std::string& data_url,
                         const std::optional<std::string>& source_id) {
  // The prefix is matched from the start of the name: "editor-2" fits, while "text-editor-2" does
  // not and has its own command.
  bool fits = window == "editor" || window.starts_with("editor-");
  // The outer lambda may capture by reference because create calls it before returning. The inner
  // one runs on another thread and carries its own copy of data_url.
  return create(app, fits, "Create this share from the screenshot editor.", source_id, false,
                [&] { return on_blocking([data_url] { return prepare_data_url(data_url); }); });
}

ShareAnswer create_text_share(const window_shell::AppHandle& app, const std::string& window, const std::string& text,
                              const std::optional<std::string>& source_id) {
  // The text is prepared on the calling thread, without on_blocking, so an exception from
  // prepare_text is not turned into kNotPrepared here.
  return create(app, window.starts_with("text-editor-"), "Create this share from the text editor.", source_id, false,
                [&] { return prepare_text(text); });
}

ShareAnswer create_library_share(const window_shell::AppHandle& app, const std::string& window, const std::string& id,
                                 std::optional<bool> fresh) {
  // The item's id doubles as the source id, and an absent `fresh` counts as false.
  return create(app, window == "library", "Create this share from the library.", id, fresh.value_or(false),
                [&]() -> Prepared<PreparedContent> {
                  // Two stages: the library slot only fetches the content, then the blocking pool
                  // prepares it. The slot is free for other library work during the preparation.
                  auto content = library_content(app, id);
                  if (!content) return std::unexpected(content.error());
                  // Moved into the task so a large picture is not copied; `content` must not be
                  // used after this.
                  return on_blocking([content = std::move(*content)] { return prepare_content(content); });
                });
}

ShareAnswer SharingState::create_preview_share(const window_shell::AppHandle& app, const std::string& window,
                                               const std::string& id) {
  // The qualification is needed: plain create_preview_share would find this member first and call
  // itself without end.
  return sharing::create_preview_share(app, window, id);
}

ShareAnswer create_preview_share(const window_shell::AppHandle& app, const std::string& window, const std::string& id) {
  // Any window may share a preview, so the check is passed as true and the empty sentence is never
  // returned.
  return create(app, true, "", id, false, [&] {
    // Fetching the card's content and preparing it both happen in the pool task, which holds its
    // own copies of app, window and id.
    return on_blocking([app, window, id]() -> Prepared<PreparedContent> {
      auto cards = app.try_state<ports::CardState>();
      if (!cards) return std::unexpected(std::string(ports::previews_unavailable));
      auto content = cards->content_for_sharing(app, window, id);
      if (!content) return std::unexpected(content.error());
      return prepare_content(*content);
    });
  });
}

// The result owns its text or image bytes, so it stays usable after the slot is released. Each
// failure returns a sentence that create passes on unchanged.
std::expected<records::share::ShareContent, std::string> library_content(const window_shell::AppHandle& app,
                                                                         const std::string& id) {
  auto state = app.try_state<library_service::LibraryState>();
  if (!state) return std::unexpected(std::string(library_service::kWorkerUnavailable));
  return library_service::with_slot_of(
      std::move(state),
      [id](library_service::LibrarySlot& slot) -> std::expected<records::share::ShareContent, std::string> {
        auto library = library_service::store(slot);
        if (!library) return std::unexpected(library.error());
        auto item = (*library)->get(id);
        if (!item) return std::unexpected(item.error().message);
        // Tested before the payload, so a trashed item of any kind gets the advice to restore it,
        // even one that could not be shared anyway.
        if (item->trashed_at)
          return std::unexpected(std::string("Restore this item from the trash before sharing it."));
        if (const auto* text = std::get_if<library::TextPayload>(&item->payload.value))
          return records::share::TextContent{text->text};
        if (std::holds_alternative<library::ImagePayload>(item->payload.value)) {
          // The library gives a path for the picture, not its bytes. The file is read here, while
          // still on the slot.
          auto path = (*library)->asset_path(id);
          if (!path) return std::unexpected(path.error().message);
          auto png = read_image_file(*path);
          if (!png) return std::unexpected(png.error());
          return records::share::ImageContent{std::move(*png)};
        }
        return std::unexpected(std::string("Only screenshots and text can be shared with a link."));
      });
}

}  // namespace quorbit::desktop::sharing
