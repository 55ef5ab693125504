// Start-up. See run.h.
#include "desktop/app/run.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include <cstdio>
#include <cstdlib>
#include <thread>

#include "core/process/install_layout.h"
#include "core/tasks/tasks.h"
#include "desktop/app/asset_scope.h"
#include "desktop/app/commands.h"
#include "desktop/app/config.h"
#include "desktop/app/lifecycle.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/color_picker/color_picker.h"
#include "desktop/library_window/media_scheme.h"
#include "desktop/platform/linux/session/app_integration.h"
#include "desktop/platform/linux/session/reopen.h"
#include "desktop/platform/loader/loader.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/tray.h"
#include "desktop/platform/windows.h"
#include "desktop/video/video.h"
#include "desktop/window_shell/gtk/gtk_backend.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "desktop/window_shell/paths.h"
#include "desktop/windows/windows.h"

namespace quorbit::desktop::app {

namespace {

// Where the per-application data folders live: the parent of the shell's data folder.
std::filesystem::path data_home() {
  auto data = window_shell::paths::data_dir();
  return data ? data->parent_path() : std::filesystem::path();
}

int quit_signal_fd = -1;  // written by the handler of the quit signals

void on_quit_signal(int) {
  char byte = 1;
  (void)!write(quit_signal_fd, &byte, 1);  // async-signal-safe
}

// Whether the windows go to an X display through GTK: yes when the loader chose X11 and
// GTK opens its display; the sentence of why not otherwise, unless QUORBIT_HEADLESS=1
// asked for the headless shell (the browser tests).
bool use_display(const platform::Choice& choice) {
  if (choice.backend == platform::Backend::x11) {
    if (window_shell::GtkBackend::open_display()) return true;
    std::fprintf(stderr, "%s\n", platform::no_display_sentence().c_str());
  } else if (!choice.sentence.empty()) {
    std::fprintf(stderr, "%s\n", choice.sentence.c_str());
  }
  return false;
}

// The windows' 32 × 32 icon: the tray glyph, scaled down, in white on the dark rounded
// square the windows are filled with, so it reads on light and dark panels alike.
std::string window_icon() {
  constexpr int edge = 32;
  auto glyph = platform::tray_glyph(false);
  std::string rgba(std::size_t(edge) * edge * 4, '\0');
  for (int y = 0; y < edge; ++y) {
    for (int x = 0; x < edge; ++x) {
      auto sx = std::uint32_t(x * glyph.width / edge), sy = std::uint32_t(y * glyph.height / edge);
      std::uint8_t alpha = glyph.pixels[(sy * glyph.width + sx) * 4 + 3];
      auto* p = reinterpret_cast<std::uint8_t*>(rgba.data()) + (y * edge + x) * 4;
      p[0] = p[1] = p[2] = alpha ? 255 : 27;
      p[3] = 255;
    }
  }
  return rgba;
}

using Claim = std::expected<std::unique_ptr<platform::linux_platform::reopen::Listener>, std::string>;

// The data folder's claim; a null listener when another Quorbit took the arguments.
// Without a usable runtime folder there is no claim to make and this start runs alone.
Claim claim_instance(const std::vector<std::string>& arguments) {
  namespace reopen = platform::linux_platform::reopen;
  auto data = window_shell::paths::data_dir();
  auto socket = data ? reopen::socket_path(*data) : std::filesystem::path();
  std::error_code ec;
  auto cwd = std::filesystem::current_path(ec);
  reopen::Message message{ec ? std::string() : cwd.string(), arguments};
  if (socket.empty()) return std::make_unique<reopen::Listener>(-1, -1, std::filesystem::path());
  return reopen::claim_or_hand_over(socket, message);
}

}  // namespace

int run(int argc, char** argv) {
  window_shell::GtkBackend::prepare_environment();
  // SIGTERM and SIGINT become an exit request, so the services stop in order. A handler,
  // not a blocked mask and sigwait: WebKit's libraries start threads of their own before
  // main, which no mask set here reaches, and a signal delivered to one of them would end
  // the process at once. The handler only writes a byte; one thread of ours reads it.
  int quit_fds[2];
  if (pipe2(quit_fds, O_CLOEXEC) != 0) {
    std::fprintf(stderr, "error while building Quorbit: could not set up the quit signals\n");
    return 101;
  }
  quit_signal_fd = quit_fds[1];
  struct sigaction quit_action {};
  quit_action.sa_handler = on_quit_signal;
  sigemptyset(&quit_action.sa_mask);
  quit_action.sa_flags = SA_RESTART;
  sigaction(SIGTERM, &quit_action, nullptr);
  sigaction(SIGINT, &quit_action, nullptr);

  // One running Quorbit per data folder: a second start hands its arguments over and
  // ends with 0.
  std::unique_ptr<platform::linux_platform::reopen::Listener> reopen_listener;
  if (auto claimed = claim_instance({argv, argv + argc}); !claimed) {
    std::fprintf(stderr, "%s\n", claimed.error().c_str());
    return 1;
  } else if (!*claimed) {
    return 0;
  } else {
    reopen_listener = std::move(*claimed);
  }

  AppContext context = build_context_on_thread();

  const bool gtk = use_display(platform::choose_backend());
  auto local_files = [home = data_home()](std::string_view requested) {
    auto check = check_asset(home, requested);
    return window_shell::LocalFile{check.status, check.real_path.string()};
  };
  std::unique_ptr<window_shell::Backend> backend;
  if (gtk) {
    window_shell::GtkBackend::Options options;
    options.assets = context.assets;
    options.local_files = local_files;
    options.icon_rgba = window_icon();
    if (auto data = window_shell::paths::data_dir()) options.web_data_dir = data->string();
    options.web_extensions_dir = core::process::web_extensions_dir();
    // Their pages load what they show from the back end. A hidden editor keeps its page,
    // which holds its edits and their undo history; the palette's stays ready to show.
    options.rebuilds_page = [](std::string_view label) {
      return label == "library" || label == "settings" || label == video::setup_label;
    };
    // Kept ready between uses, they load what they show when they load: once the pages
    // of a session have gone, they move to a fresh web process and what those pages
    // left behind goes with the old one.
    options.renews_page = [](std::string_view label) {
      return label == clipboard_palette::label || label == color_picker::kKeptLabel;
    };
    backend = std::make_unique<window_shell::GtkBackend>(std::move(options));
  } else {
    window_shell::HeadlessBackend::Options options;
    options.assets = context.assets;
    options.local_files = local_files;
    // Without a display each page is opened from a browser: every window's address is
    // printed as it is made, one line "window <label> <address>" each.
    options.window_made = [](std::string_view label, const std::string& address) {
      std::printf("window %.*s %s\n", int(label.size()), label.data(), address.c_str());
      std::fflush(stdout);
    };
    backend = std::make_unique<window_shell::HeadlessBackend>(std::move(options));
  }
  window_shell::App app(std::move(backend), context.capability);
  auto handle = app.handle();

  manage_feature_states(handle, gtk ? platform::Backend::x11 : platform::Backend::headless);
  // A click on the taskbar entry or a second start shows its window the way the program's own commands do.
  platform::linux_platform::set_show_window(
      [](const window_shell::AppHandle& a, std::string_view label) { return windows::show_window_on(a, label); });
  app.register_scheme(
      "quorbit-video",
      [](const window_shell::AppHandle& a, window_shell::SchemeRequest request,
         window_shell::SchemeResponder responder) {
        library_window::serve_video(a, std::move(request), std::move(responder));
      },
      library_window::media_request_admitted);
  app.on_window_event(on_window_event);
  LaunchOptions launch_options{{argv, argv + argc}, !gtk};
  app.on_run_event([launch_options](const window_shell::AppHandle& a, window_shell::RunEvent& event) {
    if (event.kind == window_shell::RunEvent::Kind::ready) {
      if (auto launched = launch(a, launch_options); !launched) {
        std::fprintf(stderr, "Failed to setup app: %s\n", launched.error().c_str());
        a.force_exit(101);
        return;
      }
    }
    on_run_event(a, event);
  });
  app.on_page_load([](const window_shell::AppHandle& a, const std::string& label) {
    a.state<platform::Shell>().windows->configure_webview(label);
  });
  serve_commands(app);

  if (auto started = app.start(); !started) {
    std::fprintf(stderr, "error while building Quorbit: %s\n", started.error().message.c_str());
    return 101;
  }

  reopen_listener->start([handle](platform::linux_platform::reopen::Message message) {
    (void)handle.run_on_main(
        [handle, message = std::move(message)] { on_reopen(handle, message.cwd, message.arguments); });
  });

  std::thread([handle, fd = quit_fds[0]] {
    char byte = 0;
    ssize_t n = 0;
    while ((n = read(fd, &byte, 1)) < 0 && errno == EINTR) {
    }
    if (n == 1) handle.exit(0);
  }).detach();

  int code = app.run();
  reopen_listener->stop();
  // The clipboard monitor polls through the platform and the store: it ends before they,
  // and the static objects under them, go.
  if (auto history = handle.try_state<clipboard_history::ClipboardHistory>()) history->stop_monitor();
  // Background tasks end here, before static objects are destroyed: text recognition
  // still starting its engines (it warms up after launch) would otherwise meet
  // Tesseract's own caches already gone, and loop or crash instead of exiting. Commands
  // first, since they may still hand work to the blocking pool.
  core::task_pool().shutdown();
  core::blocking_pool().shutdown();
  return code;
}

}  // namespace quorbit::desktop::app
