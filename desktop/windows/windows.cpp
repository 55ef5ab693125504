// Opening the application's windows. See windows.h.
#include "desktop/windows/windows.h"

#include <cstdio>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/activity/state.h"
#include "core/model/runtime.h"
#include "core/settings/state.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/editor_takes.h"
#include "desktop/ports/editors.h"
#include "desktop/ports/planning.h"

namespace quorbit::desktop::windows {

using window_shell::WindowSpec;

// Tells each holder of an editor's work that the window with this label is in use again. Any of
// the three states may be absent and is then skipped.
void reopen_editor_work(const window_shell::AppHandle& app, const std::string& label) {
  if (auto planning = app.try_state<ports::PlanningWindows>()) planning->reopen_window(label);
  if (auto takes = app.try_state<ports::EditorTakes>()) takes->reopen_owner(label);
  if (auto activity = app.try_state<core::activity::ActivityState>()) activity->reopen_owner(label);
}

namespace {

// Turns a platform result into a ShowResult: success becomes empty, and an error becomes its
// display text.
template <class R>
ShowResult shown(R result) {
  if (result) return {};
  return std::unexpected(result.error().display());
}

// Title and logical-pixel sizes of a new window; a minimum of 0 sets no lower limit.
struct Recipe {
  std::string title;
  double width = 1100, height = 760, min_width = 0, min_height = 0;
  bool resizable = true;
};

// Editors are matched as a family, so "editor-3" gets 1100 by 760 with a minimum of 922 by 400. A
// label not listed here falls through to the last line, the same size without a minimum.
Recipe recipe(std::string_view label) {
  if (records::is_editor(label)) return {"Quorbit", 1100, 760, 922, 400, true};
  if (label == "settings") return {"Settings", 820, 680, 740, 460, true};
  if (label == "onboarding") return {"Welcome to Quorbit", 880, 760, 800, 620, true};
  if (label == "library") return {"Quorbit Library", 1180, 800, 720, 480, true};
  return {"Quorbit", 1100, 760, 0, 0, true};
}

// Places the window, then focuses it; the first failure ends the work and is returned. The model
// is warmed only for an editor that was really brought up.
ShowResult show_existing(const window_shell::AppHandle& app, platform::Windows& platform, const std::string& label,
                         std::optional<std::uint32_t> display) {
  if (auto placed = shown(platform.place_on_display(app, label, display)); !placed) return placed;
  if (auto focused = shown(platform.focus_window(app, label)); !focused) return focused;
  if (records::is_editor(label)) warm_model(app);
  return {};
}

// Expects that no window has this label yet. The window is created hidden, configured if it is an
// editor, placed, and only then focused, so it does not appear before it is in position.
ShowResult build_window(const window_shell::AppHandle& app, platform::Windows& platform, const std::string& label,
                        std::optional<std::uint32_t> display) {
  if (records::is_editor(label)) reopen_editor_work(app, label);
  std::string section;
  // The label is tested first, so opening another window leaves the flag set. The exchange reads
  // and clears it in one step, so of two simultaneous builds only one gets the section.
  if (label == "settings" && open_on_shortcuts.exchange(false)) section = "&section=shortcuts";
  auto chrome = platform.window_chrome(label);
  // Numbered editors share one surface: "editor-3" gives "index.html?surface=editor", followed by
  // whatever the chrome adds.
  std::string surface = records::is_editor(label) ? "editor" : label;
  WindowSpec spec;
  spec.label = label;
  spec.url = fmt::format("index.html?surface={}{}{}", surface, section, chrome.query());
  spec.title = "Quorbit";
  spec.visible = false;
  spec.focused = false;
  // These presets run before the recipe, which then overrides their title, sizes and resizable
  // setting. The editor and library builders further down run after it and have the last word on
  // those.
  spec = platform.chrome_window_builder(platform.window_builder(std::move(spec)), chrome);
  auto r = recipe(label);
  spec.title = r.title;
  spec.width = r.width;
  spec.height = r.height;
  spec.min_width = r.min_width;
  spec.min_height = r.min_height;
  spec.resizable = r.resizable;
  if (records::is_editor(label)) spec = platform.editor_window_builder(std::move(spec));
  if (label == "library") spec = platform.library_window_builder(std::move(spec));
  spec.label = label;  // the presets shape the window, never its identity
  // Set again because a preset may have changed it; the window must stay hidden until it is
  // placed.
  spec.visible = false;
  if (auto built = app.create_window(std::move(spec)); !built) {
    // Another caller built the label between our look and our build: that window is the
    // one to show.
    if (app.window(label)) return show_existing(app, platform, label, display);
    return std::unexpected(built.error().message);
  }

  if (records::is_editor(label)) {
    // An editor that cannot be configured is asked to close, whereas one that fails placement
    // below stays, built and hidden, and can be shown by a later call.
    if (auto configured = platform.configure_editor_window(app, label); !configured) {
      (void)app.request_close(label);
      return std::unexpected(configured.error().display());
    }
  }
  if (auto placed = shown(platform.place_on_display(app, label, display)); !placed) return placed;
  // The library and onboarding windows have focus calls of their own and return here, so neither
  // reaches the general path.
  if (label == "library") return shown(platform.focus_library(app));
  if (label == "onboarding") return shown(platform.focus_onboarding(app));
  if (auto focused = shown(platform.focus_window(app, label)); !focused) return focused;
  if (records::is_editor(label)) warm_model(app);
  return {};
}

}  // namespace

// Does nothing without a model runtime. Otherwise it hands the runtime a function that looks up
// the name of the vision model.
void warm_model(const window_shell::AppHandle& app) {
  auto runtime = app.try_state<core::model::ModelRuntime>();
  if (!runtime) return;
  // The handle is captured by value so the function does not depend on the caller's reference.
  // Settings are read when it runs, so it gives the model chosen at that time, or an error if
  // settings are absent or unreadable.
  runtime->warm([app]() -> std::expected<std::string, std::string> {
    auto settings = app.try_state<core::settings::SettingsState>();
    if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
    auto snapshot = settings->shared_snapshot();
    if (!snapshot) return std::unexpected(snapshot.error().message);
    return (*snapshot)->vision_model;
  });
}

ShowResult show_window_exact(const window_shell::AppHandle& app, std::string_view label,
                             std::optional<std::uint32_t> display) {
  // Held in a local until the function returns, so it covers the whole build or showing. If it is
  // refused, no window is touched.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto platform = app.state<platform::Shell>().windows;
  std::string name(label);
  // The look and the build are separate steps, so another caller may create the label in between;
  // build_window handles that by showing the window it finds.
  if (!app.window(name)) return build_window(app, *platform, name, display);
  return show_existing(app, *platform, name, display);
}

// Only the bare label "editor" can be redirected. If the editors port resumes, say, "editor-3",
// that window is shown; with no port or nothing to resume, "editor" itself is opened. Every other
// label goes straight on.
ShowResult show_window_on(const window_shell::AppHandle& app, std::string_view label,
                          std::optional<std::uint32_t> display) {
  if (label == "editor") {
    auto editors = app.try_state<ports::Editors>();
    if (auto resumed = editors ? editors->resume_current_editor() : std::nullopt) {
      // Needed here because a window that already exists skips build_window, which otherwise makes
      // this call. When the resumed window must be built, the call is made twice for the label.
      reopen_editor_work(app, *resumed);
      return show_window_exact(app, *resumed, display);
    }
  }
  return show_window_exact(app, label, display);
}

ShowResult show_activity(const window_shell::AppHandle& app) {
  auto& windows = *app.state<platform::Shell>().windows;
  // Toggled only when not visible, since toggling a visible window would not bring it up. Focus
  // follows in both cases.
  if (!windows.window_is_visible(app, "activity"))
    if (auto shown = windows.toggle_activity(app); !shown) return std::unexpected(shown.error().display());
  if (auto raised = app.focus("activity"); !raised) return std::unexpected(raised.error().message);
  return {};
}

// For callers that cannot use a result: a failure becomes one line on stderr. The label is printed
// with an explicit length because a string_view need not end in a null character.
void show_window_from_event(const window_shell::AppHandle& app, std::string_view label) {
  if (auto r = show_window_on(app, label); !r)
    std::fprintf(stderr, "Could not open %.*s: %s\n", int(label.size()), label.data(), r.error().c_str());
}

}  // namespace quorbit::desktop::windows
