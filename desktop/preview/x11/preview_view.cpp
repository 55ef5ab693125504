// The preview's native view on X11: each operation runs its work on the main thread
// through on_main. See preview_view.h.
#include "desktop/preview/x11/preview_view.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "desktop/platform/main_thread.h"
#include "desktop/platform/web_cards.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/preview_windows.h"

namespace quorbit::desktop::preview::x11 {

namespace web_cards = platform::web_cards;
using platform::AppHandle;

Result<std::uint32_t> PreviewView::preview_capacity(const AppHandle& app) {
  return on_main(app, [app](MainThreadToken) -> Result<std::uint32_t> {
    auto screen = x11::preview_screen(app, true);
    if (!screen) return std::unexpected(screen.error());
    return web_cards::capacity(screen->frame, screen->visible);
  });
}

Result<std::vector<PreviewDisplay>> PreviewView::preview_displays(const AppHandle& app) {
  return on_main(app, [](MainThreadToken) -> Result<std::vector<PreviewDisplay>> {
    std::vector<PreviewDisplay> out;
    for (auto& screen : x11::screens()) out.push_back(std::move(screen.display));
    return out;
  });
}

Result<bool> PreviewView::preview_hovered(const AppHandle& app, std::string_view label) {
  return on_main(app, [app, name = std::string(label)](MainThreadToken) { return x11::hovered(app, name); });
}

Result<std::optional<Point>> PreviewView::preview_pointer(const AppHandle& app, std::string_view label) {
  return on_main(app, [app, name = std::string(label)](MainThreadToken) { return x11::pointer(app, name); });
}

Result<> PreviewView::resize_pin(const AppHandle& app, std::string_view label, double base_width, double base_height,
                                 double delta) {
  return on_main(app, [=, name = std::string(label)](MainThreadToken) {
    return x11::resize_pin(app, name, base_width, base_height, delta);
  });
}

Result<> PreviewView::configure_card(const AppHandle& app, std::string_view label, std::int64_t kind, std::int64_t slot,
                                     double width, double height) {
  return on_main(app, [=, name = std::string(label)](MainThreadToken) {
    return x11::configure(app, name, kind != 0, std::uint32_t(std::max<std::int64_t>(slot, 0)), width, height);
  });
}

bool PreviewView::draws_cards() {
  const char* web = std::getenv("QUORBIT_WEB_CARDS");
  return !(web && std::strcmp(web, "1") == 0);
}

Result<> PreviewView::prepare_cards(const AppHandle& app) {
  return on_main(app, [app](MainThreadToken) { return cards::prepare(app); });
}

Result<> PreviewView::show_card(const AppHandle& app, std::string_view label, const CardContent& content) {
  return on_main(app,
                 [app, id = std::string(label), content](MainThreadToken) { return cards::show(app, id, content); });
}

Result<> PreviewView::update_card(const AppHandle& app, std::string_view label, const CardContent& content) {
  return on_main(app,
                 [app, id = std::string(label), content](MainThreadToken) { return cards::update(app, id, content); });
}

// Without native cards the column is the preview windows', laid out by place_column.
Result<> PreviewView::place_card_column(const AppHandle& app, const std::vector<std::string>& labels, double x,
                                        double y) {
  if (!draws_cards())
    return on_main(app, [app, labels, x, y](MainThreadToken) { return x11::place_column(app, labels, x, y); });
  return on_main(app, [app, labels, x, y](MainThreadToken) { return cards::place(app, labels, x, y); });
}

// The column is asked first; a label that is no native card names a preview window.
Result<> PreviewView::dismiss_card(const AppHandle& app, std::string_view label) {
  auto native =
      on_main(app, [app, id = std::string(label)](MainThreadToken) -> Result<bool> { return cards::dismiss(app, id); });
  if (!native) return std::unexpected(native.error());
  if (*native) return {};
  return web_cards::dismiss_web_card(app, label);
}

}  // namespace quorbit::desktop::preview::x11
