// The preview cards of a platform without a display: drawn by their pages, on one 1440 x 900 display without a pointer
// (web_cards.h), so cards show in a browser.
//
// Threading: as the interface (preview_cards.h); thread-safe.
#pragma once

#include <map>
#include <mutex>
#include <string>

#include "core/annotation/geometry.h"
#include "desktop/platform/preview_cards.h"

namespace quorbit::platform::null {

class PreviewCards : public platform::PreviewCards {
 public:
  Result<> dismiss_card(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<std::uint32_t> preview_capacity(const desktop::window_shell::AppHandle& app) override;
  Result<std::vector<PreviewDisplay>> preview_displays(const desktop::window_shell::AppHandle& app) override;
  Result<bool> preview_hovered(const desktop::window_shell::AppHandle& app, std::string_view label) override;
  Result<std::optional<desktop::records::Point>> preview_pointer(const desktop::window_shell::AppHandle& app,
                                                                 std::string_view label) override;
  Result<> resize_pin(const desktop::window_shell::AppHandle& app, std::string_view label, double base_width,
                      double base_height, double delta) override;
  bool draws_cards() override;
  Result<> prepare_cards(const desktop::window_shell::AppHandle& app) override;
  Result<> show_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                     const desktop::records::CardContent& content) override;
  Result<> update_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                       const desktop::records::CardContent& content) override;
  Result<> configure_card(const desktop::window_shell::AppHandle& app, std::string_view label, std::int64_t kind,
                          std::int64_t slot, double width, double height) override;
  Result<> place_card_column(const desktop::window_shell::AppHandle& app, const std::vector<std::string>& labels,
                             double x, double y) override;

 private:
  std::mutex mutex_;                                         // guards card_frames_
  std::map<std::string, core::geometry::Rect> card_frames_;  // pinned windows' frames, by label
};

}  // namespace quorbit::platform::null
