// The shell's tray facility: icons in the panel's notification area, each with an id
// ("main") and a menu that is replaced whole, never edited in place.
//
// A menu is plain data (MenuItem below). Choosing an item calls the menu handler with the
// item's id; a tray back end that sees clicks on the icon itself passes them to the icon
// handler. Without a display there is no tray: Trays stays empty and every lookup by id
// finds nothing.
//
// Threading: Trays is thread-safe. A Tray's methods are called on the main thread only;
// callers on other threads post to the main loop (keeping the order of their changes).
#pragma once

#include <cstdint>
#include <expected>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "desktop/window_shell/window.h"

namespace quorbit::desktop::window_shell {

class AppHandle;

struct MenuItem {
  enum class Kind { normal, separator, submenu };
  Kind kind = Kind::normal;
  std::string id{};               // what the menu handler receives; fixed kebab-case text
  std::string text{};             // shown as it stands
  bool enabled = true;            // a disabled item is shown greyed and never chosen
  std::string accelerator{};      // "CmdOrCtrl+Q"; empty: none
  std::vector<MenuItem> items{};  // a submenu's items

  static MenuItem item(std::string id, std::string text, bool enabled = true, std::string accelerator = {}) {
    return {Kind::normal, std::move(id), std::move(text), enabled, std::move(accelerator), {}};
  }
  static MenuItem separator() { return {Kind::separator}; }
  static MenuItem submenu(std::string id, std::string text, std::vector<MenuItem> items) {
    return {Kind::submenu, std::move(id), std::move(text), true, {}, std::move(items)};
  }
  friend bool operator==(const MenuItem&, const MenuItem&) = default;
};
using Menu = std::vector<MenuItem>;

// An icon image: width × height pixels of 8-bit RGBA, row by row, not premultiplied.
struct TrayImage {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  std::string rgba{};
};

// A pointer event on the icon itself. A scroll over the icon carries no button or state.
struct TrayIconEvent {
  enum class Kind { click, double_click, enter, move, leave, scroll };
  enum class Button { left, right, middle };
  enum class State { up, down };
  Kind kind = Kind::click;
  Button button = Button::left;
  State state = State::up;
  std::string id = "main";
};

using MenuHandler = std::function<void(const AppHandle&, const std::string& item_id)>;
using TrayIconHandler = std::function<void(const AppHandle&, const TrayIconEvent&)>;

struct TraySpec {
  std::string id = "main";
  TrayImage icon{};
  bool icon_is_template = true;  // a glyph the panel may recolour
  Menu menu{};
  bool menu_on_left_click = true;
  std::string tooltip{};
  MenuHandler on_menu{};
  TrayIconHandler on_icon{};
};

class Tray {
 public:
  virtual ~Tray() = default;
  virtual const std::string& id() const = 0;
  virtual std::expected<void, ShellError> set_menu(Menu menu) = 0;
  // The menu set last.
  virtual const Menu& menu() const = 0;
  virtual std::expected<void, ShellError> set_icon(const TrayImage& image, bool is_template) = 0;
  virtual void set_title(std::string_view title) = 0;
  virtual void set_tooltip(std::string_view tooltip) = 0;
  // Gives the top-level items their images from the icon theme, by position: none skips
  // an item, and so does an item that already has an image.
  virtual std::expected<void, ShellError> set_item_icons(const std::vector<std::optional<std::string>>& icons) = 0;
};

// The application's tray icons by id; a managed state.
class Trays {
 public:
  void add(std::shared_ptr<Tray> tray) {
    std::lock_guard lock(mutex_);
    auto id = tray->id();
    trays_[id] = std::move(tray);
  }
  std::shared_ptr<Tray> find(std::string_view id) const {
    std::lock_guard lock(mutex_);
    auto it = trays_.find(id);
    return it == trays_.end() ? nullptr : it->second;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    trays_.clear();
  }

 private:
  mutable std::mutex mutex_;  // guards trays_
  std::map<std::string, std::shared_ptr<Tray>, std::less<>> trays_;
};

}  // namespace quorbit::desktop::window_shell
