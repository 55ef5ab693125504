// Paste-back. See paste.h.
#include "desktop/clipboard_history/paste.h"

#include <glib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <thread>

#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/platform/applications.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/pasteboard.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"
#include "desktop/ports/palette.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::clipboard_history::paste {

namespace {

using namespace std::chrono_literals;
using platform::PasteboardContent;

// Puts a history entry back on the clipboard and, where possible, pastes it into the application
// the user came from. deliver looks the entry up under the store lock, builds its content with
// content_of, hides the palette, writes the clipboard and passes on to deliver_keystroke. That
// waits for the target to get the keyboard and calls press. Once the clipboard is written, a paste
// that cannot be completed ends as "copied" with advice to press Ctrl+V, not as a failure.
constexpr std::string_view copied_prefix = "Copied to the clipboard. ";

Outcome copied(std::string_view detail) {
  return {paste::Kind::copied, std::string(copied_prefix) + std::string(detail)};
}

bool own_window_focused(const window_shell::AppHandle& app) {
  for (const auto& window : app.windows())
    if (window.visible && window.focused) return true;
  return false;
}

}  // namespace

// The enum value is the index into `wire`, so the names must stay in the order in which the
// outcome kinds are declared. An outcome without a message gives a null message.
core::json::Value to_json(const Outcome& outcome) {
  static constexpr std::string_view wire[] = {"pasted", "copied", "needsAccessibility", "needsReveal", "failed"};
  return core::json::Value{{"outcome", std::string(wire[int(outcome.kind)])},
                           {"message", outcome.message ? core::json::Value(*outcome.message) : core::json::Value()}};
}

// Reads a picture from the store's image file, so the caller must keep the store locked while this
// runs; deliver calls it inside with_store. `staging` matters for pictures only.
std::expected<Content, std::string> content_of(const clipboard::Store& store, const clipboard::Entry& entry,
                                               const std::optional<std::filesystem::path>& staging) {
  Content out;
  out.source = entry.source_bundle_id;
  switch (entry.kind) {
    case clipboard::Kind::text:
    case clipboard::Kind::link:
      if (!entry.payload) return std::unexpected(std::string("That entry has nothing to paste."));
      out.content = PasteboardContent::of_text(*entry.payload);
      return out;
    case clipboard::Kind::file:
      // If the entry yields no file paths, its payload is pasted as plain text instead.
      if (auto paths = entry.file_paths(); !paths.empty()) {
        out.content = PasteboardContent::of_files(std::move(paths));
      } else if (entry.payload) {
        out.content = PasteboardContent::of_text(*entry.payload);
      } else {
        return std::unexpected(std::string("That entry has nothing to paste."));
      }
      return out;
    case clipboard::Kind::image: {
      gchar* bytes = nullptr;
      gsize length = 0;
      if (!g_file_get_contents(store.image_path(entry.id).c_str(), &bytes, &length, nullptr))
        return std::unexpected(std::string("The picture is no longer stored."));
      // The length is passed explicitly because PNG data contains zero bytes. GLib allocated the
      // buffer, so it is released with g_free once copied.
      std::string png(bytes, length);
      g_free(bytes);
      std::optional<std::string> staged;
      // Staging is an extra: if it fails, the picture is still offered as image data, only without
      // a file path.
      if (staging) {
        if (auto path = staged_image::stage(*staging, entry.id, entry.copied_at, png))
          staged = path->string();
        else
          std::fprintf(stderr, "clipboard picture not staged as a file: %s\n", path.error().c_str());
      }
      // The picture data is moved here, so staging, which also needs it, has to come first. A
      // missing width or height is passed as 0.
      out.content = PasteboardContent::of_image(std::move(png), entry.image_width.value_or(0),
                                                entry.image_height.value_or(0), std::move(staged));
      return out;
    }
  }
  return std::unexpected(std::string("That entry has nothing to paste."));
}

Outcome deliver(const window_shell::AppHandle& app, const std::string& id, bool reveal) {
  const auto& shell = app.state<platform::Shell>();
  auto& applications = *shell.applications;
  auto palette = app.try_state<ports::Palette>();
  // The target is read before the palette is hidden further down, and it also decides whether a
  // picture is staged.
  auto target = palette ? palette->paste_target(app) : std::nullopt;
  auto history = app.try_state<ClipboardHistory>();
  if (!history) return {Kind::failed, "Clipboard history is still loading."};
  struct Found {
    bool secret = false;
    std::expected<Content, std::string> content;
  };
  // The secret check comes before the content: a secret picture asked for without
  // reveal must not be staged as a file.
  auto found = history->with_store([&](clipboard::Store& store) -> std::optional<Found> {
    const auto* entry = store.get(id);
    if (!entry) return std::nullopt;
    // The empty error is only a placeholder: the needs_reveal answer below is returned before the
    // content is looked at.
    if (entry->secret && !reveal) return Found{true, std::unexpected(std::string())};
    std::optional<std::filesystem::path> staging;
    // A picture is staged as a file only when the paste goes to a terminal and a keystroke can be
    // sent.
    if (target && applications.can_post_paste_keystroke() && target->terminal) staging = staged_image::folder();
    return Found{entry->secret, content_of(store, *entry, staging)};
  });
  // The outer layer fails when the store is not open, the inner one when the id is unknown. Both
  // are handled after the store lock is released, and so is the clipboard write, since own writes
  // come before the store in the lock order.
  if (!found) return {Kind::failed, found.error()};
  if (!*found) return {Kind::failed, "That entry is no longer in the history."};
  auto& [secret, content] = **found;
  if (secret && !reveal) return {Kind::needs_reveal, "Reveal this entry before pasting it."};
  if (!content) return {Kind::failed, content.error()};
  auto source = content->source.value_or("");
  // Without permission to send keystrokes the entry is only copied. The palette is left open and
  // no notice is sent; the returned message tells the user what to do.
  if (!applications.can_post_paste_keystroke()) {
    auto written = platform::own_writes::write_history_entry(*shell.pasteboard, *window_shell::app_clock(app),
                                                             content->content, source, secret);
    if (!written) return {Kind::failed, written.error().display()};
    return {Kind::needs_accessibility,
            "Copied. Allow Accessibility for Quorbit in system settings to paste automatically."};
  }
  // Hidden before the keystroke so that the keyboard can go back to the target; deliver_keystroke
  // does not press while one of the program's own windows is focused.
  if (palette) palette->hide(app);
  auto written = platform::own_writes::write_history_entry(*shell.pasteboard, *window_shell::app_clock(app),
                                                           content->content, source, secret);
  if (!written) return {Kind::failed, written.error().display()};
  Outcome outcome = target ? deliver_keystroke(app, *target) : copied("Press Ctrl+V to paste it.");
  announce_copied(app, outcome);
  return outcome;
}

// Checks the focus every 20 ms. With the target in front and no own window focused it presses at
// once. If the focus is unknown it waits 120 ms first. Another application in front is tolerated
// for those 120 ms, as focus may still be moving, and then ends the attempt: seen at 40 ms it is
// ignored, at 120 ms the outcome is "copied".
Outcome deliver_keystroke(const window_shell::AppHandle& app, const platform::ForegroundApplication& target) {
  auto& platform = *app.state<platform::Shell>().applications;
  if (target.pid) (void)platform.activate_application(*target.pid);
  auto clock = window_shell::app_clock(app);
  auto start = clock->steady();
  for (;;) {
    auto focus = platform.keyboard_focus_application();
    bool own = own_window_focused(app);
    auto elapsed = clock->steady() - start;
    if (!focus) {
      if (elapsed >= 120ms && !own) return press(app, false, target);
    } else if (focus->pid && target.pid && *focus->pid == *target.pid) {
      if (!own) return press(app, false, target);
    } else if (focus->pid && *focus->pid == ::getpid()) {
      // One of our own windows still has the keyboard: the palette just hidden, until the
      // window manager hands the keyboard to the target (slow on a busy machine). That is
      // no other application in front: wait for the target as while an own window is
      // focused.
    } else if (elapsed >= 120ms) {
      return copied("The app you copied from is no longer in front; press Ctrl+V where you want it.");
    }
    // Reached when an own window has kept the keyboard for 600 ms. The keystroke is then addressed
    // to the target's process instead of whatever has the focus.
    if (elapsed >= 600ms) return press(app, true, target);
    clock->sleep_for(20ms);
  }
}

Outcome press(const window_shell::AppHandle& app, bool to_process, const platform::ForegroundApplication& target) {
  auto& platform = *app.state<platform::Shell>().applications;
  auto posted = platform.post_paste_keystroke(to_process ? target.pid : std::nullopt);
  // The clipboard already holds the entry, so a refused keystroke is reported as copied and the
  // user can still paste by hand.
  if (!posted) return copied("It could not be pasted for you (" + posted.error().display() + "); press Ctrl+V.");
  if (!to_process) return {Kind::pasted, std::nullopt};
  auto name = target.name.empty() ? std::string("the app") : target.name;
  // Addressed to a process, the keystroke may not have had any effect, so the outcome is "pasted"
  // but carries a message with the way out.
  return {Kind::pasted,
          "Sent to " + name + ", which had not taken the keyboard back. If nothing pasted, press Ctrl+V."};
}

// Shows a desktop notice for a "copied" outcome only, since the palette is hidden by then. A
// notice that cannot be shown is logged and leaves the outcome unchanged.
void announce_copied(const window_shell::AppHandle& app, const Outcome& outcome) {
  if (outcome.kind != Kind::copied) return;
  platform::Notice notice{"Copied to the clipboard", outcome.message, {}};
  auto shown = app.state<platform::Shell>().session->notify(app, notice);
  if (!shown) std::fprintf(stderr, "clipboard paste notice not shown: %s\n", shown.error().display().c_str());
}

}  // namespace quorbit::desktop::clipboard_history::paste
