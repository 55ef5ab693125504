// Card windows: the hidden window loaded ahead, windows made on demand, and the
// handshakes of their pages. See preview.h.
#include <cstdio>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/ports/capture_lease.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/support.h"

namespace quorbit::desktop::preview {

// The window starts hidden and cannot take focus, so making one does not pull the keyboard away
// from the application in use. The 240 by 160 size is only a starting value: create_window passes
// the content's own size to configure_card afterwards. Only pinned cards can be resized by the
// user.
window_shell::WindowSpec window_spec(const std::string& label, const std::string& url, bool pinned) {
  window_shell::WindowSpec spec;
  spec.label = label;
  spec.url = url;
  spec.title = std::string(window_title);
  spec.width = 240;
  spec.height = 160;
  spec.visible = false;
  spec.focused = false;
  spec.focusable = false;
  spec.shadow = false;
  spec.resizable = pinned;
  spec.decorations = false;
  spec.transparent = true;
  return spec;
}

// An empty result means "nothing went wrong", not "a window was made": it is also returned for
// native cards, when the quick preview setting is off and when a spare is already held. Callers
// can therefore call this repeatedly without counting spares.
Outcome prepare_window(const window_shell::AppHandle& app) {
  if (shell_of(app).capabilities.native_cards) return {};
  auto settings = read_settings(app);
  if (!settings) return std::unexpected(settings.error());
  if (!(*settings)->show_quick_preview_after_capture) return {};
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  auto label = "preview-prepared-" + core::new_uuid();
  {
    // The slot is claimed before the window is built, so two callers at once cannot both build a
    // spare. The lock is released before building because prepared_preview_ready, run for the new
    // page, takes the same mutex.
    std::lock_guard lock(state->prepared_mutex);
    if (state->prepared) return {};
    state->prepared = PreparedWindow{label, false};
  }
  if (auto built = create_window_on_main(app, window_spec(label, "index.html?surface=preview&prepared=1", false));
      !built) {
    // A failed build must give the slot back, or every later call would stop at the check above
    // and no spare would be made. The label is compared first because the slot may hold a
    // different window by now.
    std::lock_guard lock(state->prepared_mutex);
    if (state->prepared && state->prepared->label == label) state->prepared.reset();
    return built;
  }
  return {};
}

// Pinned entries get a web window even where native cards are available. Unpinned ones are drawn
// natively if the shell can do so and otherwise get a web window with the "preview" surface.
Outcome create_window(const window_shell::AppHandle& app, const PreviewEntry& entry, std::uint32_t cascade) {
  const auto& shell = shell_of(app);
  std::string surface = "pinned";
  if (!entry.pinned) {
    if (shell.capabilities.native_cards) {
      // Bookmarks, and images whose pixels are not in memory yet, are drawn on the blocking pool.
      // An image with its pixels loaded is drawn right here, before the call returns, as is any
      // other content.
      bool needs_decoding = entry.content.as_bookmark() ||
                            (entry.content.as_image() && (!entry.image_assets || !entry.image_assets->pixels));
      if (!needs_decoding) return finish_drawing(app, entry.label);
      (void)core::blocking_pool().post([app, label = entry.label] {
        if (auto drawn = finish_drawing(app, label); !drawn) {
          std::fprintf(stderr, "Could not show the thumbnail: %s\n", drawn.error().c_str());
          (void)remove_card(app, label, false);
        }
      });
      // Success here means only that drawing was queued. The caller can no longer be told of a
      // failure, which is why the task itself logs it and removes the card.
      return {};
    }
    surface = "preview";
  }
  auto url = fmt::format("index.html?surface={}&id={}", surface, entry.content.id());
  if (auto built = create_window_on_main(app, window_spec(entry.label, url, entry.pinned)); !built) return built;
  // Both assignments hang on the one if through the comma operator. An image of 1920 by 1080
  // passes those numbers on; content that is not an image keeps 240 by 160.
  double width = 240, height = 160;
  if (const auto* image = entry.content.as_image()) width = image->width, height = image->height;
  if (auto configured =
          shell.preview_cards->configure_card(app, entry.label, entry.pinned ? 1 : 0, cascade, width, height);
      !configured) {
    // The window already exists at this point, so it has to be asked to close before the error is
    // returned.
    request_close(app, entry.label);
    return std::unexpected(configured.error().display());
  }
  return {};
}

// Sets one of two flags on an entry: shown is set here, ready by preview_ready or finish_drawing.
// Each of them calls present_ready after setting its flag, once the entries lock is released.
Outcome commit_window(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  {
    std::lock_guard lock(state->entries_mutex);
    for (auto& e : state->entries)
      if (e.label == label) e.shown = true;
  }
  return present_ready(app, label);
}

Outcome finish_drawing(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  // The entry is copied so that drawing can run without the lock while other threads change the
  // list. A label that is no longer listed ends the call quietly, with success.
  std::optional<PreviewEntry> entry;
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (!entry && e.label == label) entry = e;
  }
  if (!entry) return {};
  auto content = card_content(app, *entry);
  if (!content) return std::unexpected(content.error());
  if (auto shown = shell_of(app).preview_cards->show_card(app, label, *content); !shown)
    return std::unexpected(shown.error().display());
  // The list may have changed while the lock was off, so the label is looked up again. The chained
  // assignment marks the entry ready and records that it was found in the same step.
  bool still_listed = false;
  {
    std::lock_guard lock(state->entries_mutex);
    for (auto& e : state->entries)
      if (e.label == label) e.ready = still_listed = true;
  }
  // Pinned or removed while it was being drawn: the card it left behind goes.
  if (!still_listed) {
    (void)shell_of(app).preview_cards->dismiss_card(app, label);
    return {};
  }
  return present_ready(app, label);
}

// Only the window now holding the spare slot counts; a report from any other label is ignored. The
// slow part runs on the pool, so the page gets its answer before prepare_card has finished.
Outcome prepared_preview_ready(const window_shell::AppHandle& app, const std::string& window) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  {
    std::lock_guard lock(state->prepared_mutex);
    if (!state->prepared || state->prepared->label != window) return {};
  }
  (void)core::blocking_pool().post([app, state, window] {
    if (auto prepared = shell_of(app).preview_cards->prepare_card(app, window); !prepared)
      std::fprintf(stderr, "Spare thumbnail not prepared ahead: %s\n", prepared.error().display().c_str());
    // The slot is compared again because it may have been emptied or given to another label during
    // prepare_card. A failed prepare_card is logged and does not stop the slot from being marked
    // ready.
    std::lock_guard lock(state->prepared_mutex);
    if (state->prepared && state->prepared->label == window) state->prepared->ready = true;
  });
  return {};
}

Outcome preview_ready(const window_shell::AppHandle& app, const std::string& window) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  {
    std::lock_guard lock(state->entries_mutex);
    auto it = std::find_if(state->entries.begin(), state->entries.end(), [&](auto& e) { return e.label == window; });
    // A repeated report from the same page ends here, so presenting and scheduling the next spare
    // happen once per entry.
    if (it == state->entries.end() || it->ready) return {};
    it->ready = true;
  }
  if (auto presented = present_ready(app, window); !presented) return presented;
  // The next spare is loaded 900 ms after this card is presented rather than alongside it. If one
  // is already held, prepare_window returns without building.
  after(app, std::chrono::milliseconds(900), [app] {
    if (auto prepared = prepare_window(app); !prepared)
      std::fprintf(stderr, "Thumbnail preparation deferred: %s\n", prepared.error().c_str());
  });
  return {};
}

Outcome preview_entering(const window_shell::AppHandle& app, const std::string& window) {
  (void)window;
  if (auto pushed = shell_of(app).preview_cards->push_card_column(app); !pushed)
    return std::unexpected(pushed.error().display());
  return {};
}

namespace {

// Whether a card with this label is found with the test; its content id when it is.
std::optional<std::string> card_id(const window_shell::AppHandle& app, const std::string& label,
                                   bool (*test)(const PreviewEntry&)) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::nullopt;
  // The test runs with the entries lock held, so it must not take that lock itself. The id is
  // returned as a copy and stays valid after the list changes.
  std::lock_guard lock(state->entries_mutex);
  for (const auto& e : state->entries)
    if (e.label == label && test(e)) return e.content.id();
  return std::nullopt;
}

// Runs an action on the task pool; its failure goes to standard error.
void perform_later(const window_shell::AppHandle& app, std::string label, std::string id, records::PreviewAction action,
                   const char* what) {
  (void)core::task_pool().post([app, label, id, action, what] {
    if (auto done = perform(app, label, id, action); !done)
      std::fprintf(stderr, "%s: %s\n", what, done.error().c_str());
  });
}

}  // namespace

// The result tells whether a matching card was found, not whether it was dismissed; that happens
// later on the task pool.
bool dismiss_card_by_key(const window_shell::AppHandle& app, const std::string& label) {
  auto id = card_id(app, label, [](const PreviewEntry& e) { return e.closable() || (e.pinned && e.shown); });
  if (id) perform_later(app, label, *id, records::PreviewAction::dismiss, "Could not dismiss the preview");
  return id.has_value();
}

bool dismiss_all_cards_by_key(const window_shell::AppHandle& app) {
  if (!has_closable_cards(app)) return false;
  (void)core::blocking_pool().post([app] {
    if (auto done = dismiss_all(app); !done)
      std::fprintf(stderr, "Could not close the cards: %s\n", done.error().c_str());
  });
  return true;
}

void prepare_after_launch(const window_shell::AppHandle& app) {
  after(app, std::chrono::milliseconds(800), [app] {
    (void)core::blocking_pool().post([app] {
      const auto& shell = shell_of(app);
      if (shell.capabilities.native_cards) {
        if (auto prepared = shell.preview_cards->prepare_cards(app); !prepared)
          std::fprintf(stderr, "Thumbnail column not prepared ahead: %s\n", prepared.error().display().c_str());
        return;
      }
      // With a blocker present this attempt is dropped, not retried. A spare can still be made
      // later, when preview_ready schedules one.
      if (ports::capture_lease::blocker(app, ports::Start::card_preparation)) return;
      if (auto prepared = prepare_window(app); !prepared)
        std::fprintf(stderr, "Thumbnail startup preparation deferred: %s\n", prepared.error().c_str());
    });
  });
}

}  // namespace quorbit::desktop::preview
