// The preview cards after a capture: drawing them natively, their column, the displays
// they show on, and the pointer over them.
//
// Threading: operations may be called from any thread. Those with window work run it on the main
// thread through main_thread.h and wait for it, so a caller on another thread must not
// hold a lock that main-thread code takes.
// draws_cards is a plain answer, safe on any thread.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"
#include "desktop/window_shell/app.h"

namespace quorbit::platform {

class PreviewCards {
 public:
  virtual ~PreviewCards() = default;

  /* 141 */ virtual Result<> dismiss_card(const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  /* 142 */ virtual Result<std::uint32_t> preview_capacity(const desktop::window_shell::AppHandle& app) = 0;
  /* 143 */ virtual Result<std::vector<PreviewDisplay>> preview_displays(
      const desktop::window_shell::AppHandle& app) = 0;
  /* 144 */ virtual Result<bool> preview_hovered(const desktop::window_shell::AppHandle& app,
                                                 std::string_view label) = 0;
  /* 145 */ virtual Result<std::optional<desktop::records::Point>> preview_pointer(
      const desktop::window_shell::AppHandle& app, std::string_view label) = 0;
  /* 146 */ virtual Result<> resize_pin(const desktop::window_shell::AppHandle& app, std::string_view label,
                                        double base_width, double base_height, double delta) = 0;
  /* 148 */ virtual bool draws_cards() = 0;
  /* 149 */ virtual Result<> prepare_cards(const desktop::window_shell::AppHandle& app) = 0;
  /* 150 */ virtual Result<> show_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                       const desktop::records::CardContent& content) = 0;
  /* 151 */ virtual Result<> update_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                         const desktop::records::CardContent& content) = 0;
  /* 152 */ virtual Result<> prepare_card(const desktop::window_shell::AppHandle& app, std::string_view label);
  /* 153 */ virtual Result<> configure_card(const desktop::window_shell::AppHandle& app, std::string_view label,
                                            std::int64_t kind, std::int64_t slot, double width, double height) = 0;
  /* 154 */ virtual Result<> place_card_column(const desktop::window_shell::AppHandle& app,
                                               const std::vector<std::string>& labels, double x, double y) = 0;
  /* 155 */ virtual Result<> push_card_column(const desktop::window_shell::AppHandle& app);
};

}  // namespace quorbit::platform
