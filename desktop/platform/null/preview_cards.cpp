// The null preview cards. See preview_cards.h.
#include "desktop/platform/null/preview_cards.h"

#include <algorithm>

#include "core/annotation/frames.h"
#include "desktop/platform/null/answers.h"
#include "desktop/platform/web_cards.h"

namespace quorbit::platform::null {

// Answers for cards that their pages draw: dismissal, capacity and the display come from
// web_cards, while the frames of pinned cards are kept in card_frames_ under mutex_.
// configure_card stores a frame when the kind is not 0, and resize_pin changes that frame or
// starts one if the label has none. Calls that depend on a live window look it up by label first
// and fail with the window-closed sentence before they touch any frame.
Result<> PreviewCards::dismiss_card(const desktop::window_shell::AppHandle& app, std::string_view label) {
  return web_cards::dismiss_web_card(app, label);
}

Result<std::uint32_t> PreviewCards::preview_capacity(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return web_cards::capacity(web_cards::headless_screen, web_cards::headless_screen);
}

Result<std::vector<PreviewDisplay>> PreviewCards::preview_displays(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return std::vector<PreviewDisplay>{web_cards::headless_display()};
}

Result<bool> PreviewCards::preview_hovered(const desktop::window_shell::AppHandle& app, std::string_view label) {
  // No pointer without a display: never hovered; the page's own hover decides.
  if (!app.window(label)) return std::unexpected(PlatformError::native(std::string(web_cards::window_closed_sentence)));
  return false;
}

Result<std::optional<desktop::records::Point>> PreviewCards::preview_pointer(
    const desktop::window_shell::AppHandle& app, std::string_view label) {
  if (!app.window(label)) return std::unexpected(PlatformError::native(std::string(web_cards::window_closed_sentence)));
  // Success with an empty optional: the window exists but there is no pointer to report, which a
  // caller can tell apart from the closed-window error.
  return std::optional<desktop::records::Point>();
}

Result<> PreviewCards::resize_pin(const desktop::window_shell::AppHandle& app, std::string_view label,
                                  double base_width, double base_height, double delta) {
  if (!app.window(label)) return std::unexpected(PlatformError::native(std::string(web_cards::window_closed_sentence)));
  // Held from the lookup to the write back, so two resizes of one label cannot both start from the
  // same frame and lose a step.
  std::lock_guard lock(mutex_);
  auto frame = card_frames_.find(std::string(label));
  // A label that was never configured as pinned starts from the base size in slot 0, so resizing
  // does not need configure_card to come first.
  if (frame == card_frames_.end())
    frame = card_frames_
                .emplace(std::string(label),
                         web_cards::pinned_frame(web_cards::headless_screen, base_width, base_height, 0))
                .first;
  // The delta applies to the stored frame, not to the base size, so successive calls build on each
  // other.
  auto resized =
      core::preview::resized_frame(frame->second, web_cards::headless_screen, base_width, base_height, delta);
  // On this error the stored frame keeps its last size; a frame started just above stays in the
  // map.
  if (!resized) return std::unexpected(PlatformError::native("The pinned preview size is invalid."));
  frame->second = *resized;
  return {};
}

// Tells the caller that the platform draws no cards itself, so the pages have to.
bool PreviewCards::draws_cards() { return false; }

Result<> PreviewCards::prepare_cards(const desktop::window_shell::AppHandle& app) {
  (void)app;
  return nothing<Result<>>("prepare_cards");
}

Result<> PreviewCards::show_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                 const desktop::records::CardContent& content) {
  (void)app;
  (void)label;
  (void)content;
  return nothing<Result<>>("show_card");
}

Result<> PreviewCards::update_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                   const desktop::records::CardContent& content) {
  (void)app;
  (void)label;
  (void)content;
  return nothing<Result<>>("update_card");
}

Result<> PreviewCards::configure_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                      std::int64_t kind, std::int64_t slot, double width, double height) {
  if (!app.window(label)) return std::unexpected(PlatformError::native(std::string(web_cards::window_closed_sentence)));
  // Kind 0 stores no frame and still succeeds.
  if (kind != 0) {
    std::lock_guard lock(mutex_);
    // Assignment replaces any earlier frame, so configuring again discards past resizes. The slot
    // is raised to 0 before the cast: -1 becomes slot 0, where a bare cast would give 4294967295.
    card_frames_[std::string(label)] = web_cards::pinned_frame(web_cards::headless_screen, width, height,
                                                               std::uint32_t(std::max<std::int64_t>(slot, 0)));
  }
  return {};
}

Result<> PreviewCards::place_card_column(const desktop::window_shell::AppHandle& app,
                                         const std::vector<std::string>& labels, double x, double y) {
  (void)app;
  (void)labels;
  (void)x;
  (void)y;
  return nothing<Result<>>("place_card_column");
}

}  // namespace quorbit::platform::null
