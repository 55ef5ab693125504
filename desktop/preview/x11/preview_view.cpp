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
// Capacity is worked out for the display a new stack would go to. Passing fresh = true skips the
// display remembered from the last stack, and a choice made from the pointer is remembered, so a
// later place_column, which passes false, lands on the display counted here.
platform::Result<std::uint32_t> PreviewView::preview_capacity(const window_shell::AppHandle& app) {
  return platform::on_main(app, [app](platform::MainThreadToken) -> platform::Result<std::uint32_t> {
    auto screen = x11::preview_screen(app, true);
    if (!screen) return std::unexpected(screen.error());
    return web_cards::capacity(screen->frame, screen->visible);
  });
}

platform::Result<std::vector<platform::PreviewDisplay>> PreviewView::preview_displays(
    const window_shell::AppHandle& app) {
  return platform::on_main(app,
                           [](platform::MainThreadToken) -> platform::Result<std::vector<platform::PreviewDisplay>> {
                             std::vector<platform::PreviewDisplay> out;
                             // The part kept is the display record; the monitor frame and work
                             // area are dropped. Without a GDK display the list comes back empty
                             // as a success, not as an error.
                             for (auto& screen : x11::screens()) out.push_back(std::move(screen.display));
                             return out;
                           });
}

// The closure takes its own std::string, because the view points at the caller's memory and
// x11::hovered wants a string.
platform::Result<bool> PreviewView::preview_hovered(const window_shell::AppHandle& app, std::string_view label) {
  return platform::on_main(
      app, [app, name = std::string(label)](platform::MainThreadToken) { return x11::hovered(app, name); });
}

platform::Result<std::optional<records::Point>> PreviewView::preview_pointer(const window_shell::AppHandle& app,
                                                                             std::string_view label) {
  return platform::on_main(
      app, [app, name = std::string(label)](platform::MainThreadToken) { return x11::pointer(app, name); });
}

platform::Result<> PreviewView::resize_pin(const window_shell::AppHandle& app, std::string_view label,
                                           double base_width, double base_height, double delta) {
  // The default capture copies app and the numbers, while the label is copied by name into an
  // owned string.
  return platform::on_main(app, [=, name = std::string(label)](platform::MainThreadToken) {
    return x11::resize_pin(app, name, base_width, base_height, delta);
  });
}

platform::Result<> PreviewView::configure_card(const window_shell::AppHandle& app, std::string_view label,
                                               std::int64_t kind, std::int64_t slot, double width, double height) {
  return platform::on_main(app, [=, name = std::string(label)](platform::MainThreadToken) {
    // A kind of 0 is a preview and any other value is a pin. A negative slot is raised to 0 before
    // the cast, since -1 as a 32-bit unsigned value would be 4294967295.
    return x11::configure(app, name, kind != 0, std::uint32_t(std::max<std::int64_t>(slot, 0)), width, height);
  });
}

// The variable is read on each call, and one value, exactly "1", turns native cards off: unset,
// empty, "0" and "true" all leave them on.
bool PreviewView::draws_cards() {
  const char* web = std::getenv("QUORBIT_WEB_CARDS");
  return !(web && std::strcmp(web, "1") == 0);
}

platform::Result<> PreviewView::prepare_cards(const window_shell::AppHandle& app) {
  return platform::on_main(app, [app](platform::MainThreadToken) { return cards::prepare(app); });
}

platform::Result<> PreviewView::show_card(const window_shell::AppHandle& app, std::string_view label,
                                          const records::CardContent& content) {
  // The closure holds copies of both the label and the content, so the main thread works on its
  // own data.
  return platform::on_main(app, [app, id = std::string(label), content](platform::MainThreadToken) {
    return cards::show(app, id, content);
  });
}

platform::Result<> PreviewView::update_card(const window_shell::AppHandle& app, std::string_view label,
                                            const records::CardContent& content) {
  return platform::on_main(app, [app, id = std::string(label), content](platform::MainThreadToken) {
    return cards::update(app, id, content);
  });
}

// Without native cards the column is the preview windows', laid out by place_column.
platform::Result<> PreviewView::place_card_column(const window_shell::AppHandle& app,
                                                  const std::vector<std::string>& labels, double x, double y) {
  // On the web path x and y become the margin and spacing of x11::place_column.
  if (!draws_cards())
    return platform::on_main(
        app, [app, labels, x, y](platform::MainThreadToken) { return x11::place_column(app, labels, x, y); });
  return platform::on_main(app,
                           [app, labels, x, y](platform::MainThreadToken) { return cards::place(app, labels, x, y); });
}

// The column is asked first; a label that is no native card names a preview window.
platform::Result<> PreviewView::dismiss_card(const window_shell::AppHandle& app, std::string_view label) {
  // There are three outcomes: an error ends the call, true means a native card took the dismissal,
  // and false leaves the label to the web path.
  auto native =
      platform::on_main(app, [app, id = std::string(label)](platform::MainThreadToken) -> platform::Result<bool> {
        return cards::dismiss(app, id);
      });
  if (!native) return std::unexpected(native.error());
  if (*native) return {};
  // This step starts on the calling thread after the native step has returned, so the label can be
  // passed on without a copy.
  return web_cards::dismiss_web_card(app, label);
}

}  // namespace quorbit::desktop::preview::x11
