// quorbit-desktop as a user meets it in the journey tests: a temporary home, the test's
// own X server, a private session bus on which this test is the tray's panel, and the
// library's pictures read after the program has let them go. The checks every journey
// ends with: the program exits with 0 and no process started under its home is left.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "desktop/preview/content.h"
#include "desktop/tray/x11/tests/panel.h"
#include "library/library.h"
#include "tests/support/program.h"
#include "tests/support/session_bus.h"
#include "tests/support/shown_windows.h"
#include "tests/support/x_session.h"

namespace quorbit::desktop::app::testing {

using namespace std::chrono_literals;

// The program on a private bus, with this test as its tray's panel.
struct TrayProgram {
  TrayProgram(const std::string& name, const std::string& settings) : home(name, settings), watcher(bus.address()) {}

  // Starts the program and waits until it has launched and its menu is read; false when
  // either does not come.
  bool start(const test_support::XServer& x, std::vector<std::string> env = {}) {
    env.push_back("DBUS_SESSION_BUS_ADDRESS=" + bus.address());
    program.emplace(home.options(x.display(), std::move(env)));
    if (!program->started() || !home.launched() ||
        !test_support::wait_until([&] { return watcher.item_registered(); }, 30s))
      return false;
    panel.emplace(bus.address());
    return test_support::wait_until([&] { return !panel->labels().empty(); }, 30s);
  }

  // Every picture of the library, decoded, newest first; read after the program has let
  // the library go. An item whose file cannot be decoded fails the test.
  std::vector<records::RgbaImage> pictures() const {
    std::vector<records::RgbaImage> out;
    auto library = library::Library::open(home.library());
    if (!library) {
      ADD_FAILURE() << "the library cannot be opened: " << library.error().message;
      return out;
    }
    auto page = library->query(library::Query{});
    for (const auto& item : page ? page->items : decltype(page->items){}) {
      auto path = library->asset_path(item.id);
      auto picture = path ? records::decode_rgba(test_support::read_file(*path))
                          : std::unexpected(std::string("the item has no file"));
      if (picture)
        out.push_back(std::move(*picture));
      else
        ADD_FAILURE() << item.id << ": " << picture.error();
    }
    return out;
  }

  std::size_t items() const { return home.library_files("metadata/items", ".json"); }

  // Clicks a tray menu item and waits for the window it shows: that window's frame, or
  // nothing when it does not come.
  std::optional<test_support::ShownWindow> open_from_tray(const test_support::XServer& x, const std::string& item,
                                                          const std::string& title) {
    std::optional<test_support::ShownWindow> shown;
    if (panel->click(item))
      test_support::wait_until([&] { return (shown = test_support::shown_window(x.display(), title)).has_value(); },
                               30s);
    return shown;
  }

  test_support::PrivateBus bus;
  test_support::ProgramHome home;
  desktop::testing::Watcher watcher;
  std::optional<test_support::Program> program;
  std::optional<desktop::testing::Panel> panel;
};

// The program ended by itself with 0 within the limit, and nothing it started under its
// home runs on.
inline void expect_ended_cleanly(TrayProgram& quorbit, std::chrono::seconds limit = 30s) {
  EXPECT_TRUE(test_support::Program::exited_cleanly(quorbit.program->wait(limit))) << quorbit.home.log();
  EXPECT_TRUE(test_support::wait_until([&] { return quorbit.home.processes().empty(); }, 10s))
      << quorbit.home.processes().size() << " processes of the program are left";
}

// A rectangle of the screen, for the pictures of a part of a window.
inline test_support::ShownWindow area(int left, int top, unsigned width, unsigned height) {
  test_support::ShownWindow part;
  part.x = left;
  part.y = top;
  part.width = width;
  part.height = height;
  return part;
}

// Waits until `part` of the screen shows what a key or a drag brought about: a hundred
// pixels or more unlike `before`, and then the same in two looks in a row (drawn in
// full).
inline bool shows_change(const test_support::XServer& x, const test_support::ShownWindow& part,
                         const std::vector<unsigned long>& before) {
  std::vector<unsigned long> last;
  return test_support::wait_until(
      [&] {
        auto now = test_support::window_picture(x.display(), part);
        std::size_t changed = 0;
        for (std::size_t i = 0; i < now.size() && i < before.size(); ++i) changed += now[i] != before[i];
        const bool steady = now == last;
        last = std::move(now);
        return changed >= 100 && steady;
      },
      20s, 100ms);
}

// Runs a command against the display; its exit status.
inline int on_display(const test_support::XServer& x, const std::string& command) {
  return std::system(("DISPLAY=" + x.display() + " " + command).c_str());
}

// The library's folders that hold items, by name, with how many each holds, as the
// program keeps them on disk.
inline std::map<std::string, std::size_t> filed(const test_support::ProgramHome& home) {
  std::map<std::string, std::size_t> out;
  auto registry = core::json::parse(test_support::read_file(home.library() / "metadata" / "folders.json"));
  if (!registry) return out;
  std::map<std::string, std::string> names;
  for (const auto& f : (*registry)["folders"]) names[f["id"].get<std::string>()] = f["name"].get<std::string>();
  for (const auto& [item, folder] : (*registry)["memberships"].items()) ++out[names[folder.get<std::string>()]];
  return out;
}

// The sentence a capture key pressed while another capture runs is refused with.
inline constexpr std::string_view busy_sentence = "A capture is already in progress.";

// How many times `part` stands in `text` (a program's log).
inline std::size_t times_in(const std::string& text, std::string_view part) {
  std::size_t n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

}  // namespace quorbit::desktop::app::testing
