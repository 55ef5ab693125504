// The Linux platform's preview-window operations: each runs its window work on the main
// thread (preview_windows.h). Native cards are in cards/; the web-card column (when
// draws_cards is false) is laid out by cards/cards_operations.cpp with place_column.
#include "desktop/platform/linux/linux_backend.h"
#include "desktop/platform/linux/preview/preview_drag.h"
#include "desktop/platform/linux/preview/preview_windows.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/web_cards.h"

namespace quorbit::platform {

// Hands each preview-window request to linux_preview inside on_main, so the window code runs with
// a MainThreadToken and the caller gets its Result back. Labels and paths arrive as views or
// references, so the closures carry owned copies of them. The capacity request goes on to
// web_cards, which computes it from the frame and the visible area of the preview screen; if that
// screen can't be had, its error is passed on unchanged.
Result<std::uint32_t> LinuxBackend::preview_capacity(const AppHandle& app) {
  return on_main(app, [app](MainThreadToken) -> Result<std::uint32_t> {
    auto screen = linux_preview::preview_screen(app, true);
    if (!screen) return std::unexpected(screen.error());
    return web_cards::capacity(screen->frame, screen->visible);
  });
}

Result<std::vector<PreviewDisplay>> LinuxBackend::preview_displays(const AppHandle& app) {
  return on_main(app, [](MainThreadToken) -> Result<std::vector<PreviewDisplay>> {
    std::vector<PreviewDisplay> out;
    // Only the display part of a screen is kept, in the order screens() gives them; with no
    // screens the answer is an empty list, not an error.
    for (auto& screen : linux_preview::screens()) out.push_back(std::move(screen.display));
    return out;
  });
}

Result<bool> LinuxBackend::preview_hovered(const AppHandle& app, std::string_view label) {
  return on_main(app, [app, name = std::string(label)](MainThreadToken) { return linux_preview::hovered(app, name); });
}

Result<std::optional<Point>> LinuxBackend::preview_pointer(const AppHandle& app, std::string_view label) {
  return on_main(app, [app, name = std::string(label)](MainThreadToken) { return linux_preview::pointer(app, name); });
}

Result<> LinuxBackend::resize_pin(const AppHandle& app, std::string_view label, double base_width, double base_height,
                                  double delta) {
  // The default capture copies app and the three numbers. The view in label is not used inside, so
  // only its owned copy, name, travels with the closure.
  return on_main(app, [=, name = std::string(label)](MainThreadToken) {
    return linux_preview::resize_pin(app, name, base_width, base_height, delta);
  });
}

Result<> LinuxBackend::configure_card(const AppHandle& app, std::string_view label, std::int64_t kind,
                                      std::int64_t slot, double width, double height) {
  return on_main(app, [=, name = std::string(label)](MainThreadToken) {
    // Any non-zero kind becomes true. A negative slot is raised to 0 before the unsigned cast: -1
    // would otherwise turn into 4294967295, while 3 stays 3.
    return linux_preview::configure(app, name, kind != 0, std::uint32_t(std::max<std::int64_t>(slot, 0)), width,
                                    height);
  });
}

Result<> LinuxBackend::drag_out(const AppHandle& app, std::string_view label, std::string_view path) {
  return on_main(app, [app, name = std::string(label), file = std::string(path)](MainThreadToken) {
    return linux_preview::drag_out(app, name, file);
  });
}

Result<> LinuxBackend::drag_files(const AppHandle& app, std::string_view label, const std::vector<std::string>& paths) {
  return on_main(app, [app, name = std::string(label), paths](MainThreadToken) {
    return linux_preview::drag_files(app, name, paths);
  });
}

}  // namespace quorbit::platform
