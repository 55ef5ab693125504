// The preview's native view on X11: the preview cards kind of the program's platform
// (desktop/app/linux_platform.h). Cards are drawn natively in the card column (cards.h);
// preview and pinned windows are the shell's web windows, given their hints, frames and
// pointer here (preview_windows.h). QUORBIT_WEB_CARDS=1 keeps the cards on the web-card
// path (for tests of that path).
//
// Threading: as platform/preview_cards.h: each operation runs its window work on the
// main thread through on_main and waits for it.
#pragma once

#include "desktop/platform/preview_cards.h"

namespace quorbit::desktop::preview::x11 {

class PreviewView : public platform::PreviewCards {
 public:
  // Preview and pinned windows (preview_windows.h).
  platform::Result<std::uint32_t> preview_capacity(const window_shell::AppHandle& app) override;
  platform::Result<std::vector<platform::PreviewDisplay>> preview_displays(const window_shell::AppHandle& app) override;
  platform::Result<bool> preview_hovered(const window_shell::AppHandle& app, std::string_view label) override;
  platform::Result<std::optional<records::Point>> preview_pointer(const window_shell::AppHandle& app,
                                                                  std::string_view label) override;
  platform::Result<> resize_pin(const window_shell::AppHandle& app, std::string_view label, double base_width,
                                double base_height, double delta) override;
  platform::Result<> configure_card(const window_shell::AppHandle& app, std::string_view label, std::int64_t kind,
                                    std::int64_t slot, double width, double height) override;

  // Native cards in the card column (cards.h).
  bool draws_cards() override;
  platform::Result<> prepare_cards(const window_shell::AppHandle& app) override;
  platform::Result<> show_card(const window_shell::AppHandle& app, std::string_view label,
                               const records::CardContent& content) override;
  platform::Result<> update_card(const window_shell::AppHandle& app, std::string_view label,
                                 const records::CardContent& content) override;
  platform::Result<> place_card_column(const window_shell::AppHandle& app, const std::vector<std::string>& labels,
                                       double x, double y) override;
  platform::Result<> dismiss_card(const window_shell::AppHandle& app, std::string_view label) override;
};

}  // namespace quorbit::desktop::preview::x11
