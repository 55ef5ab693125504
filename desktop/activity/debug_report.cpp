// The debug report and the support mail. See debug_report.h.
#include "desktop/activity/debug_report.h"

#include <cstdlib>

#include <fmt/format.h>

#include "core/activity/state.h"
#include "core/debug_report/debug_report.h"
#include "core/files/files.h"
#include "core/model/runtime.h"
#include "core/process/install_layout.h"
#include "core/settings/state.h"
#include "desktop/activity/x11/window_sizes.h"
#include "desktop/platform/main_thread.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/session.h"
#include "desktop/platform/shell.h"
#include "desktop/records/product.h"
#include "desktop/window_shell/paths.h"

#ifndef QUORBIT_SUPPORT_ADDRESS
// Collects the facts about the running program into one text, scrubs it, and hands that same text
// to the report file and the clipboard; the support mail runs this copy first and then opens a
// prepared link. A failure to build the report or to write the clipboard goes back to the caller,
// while a failure to keep the file is only logged.
#define QUORBIT_SUPPORT_ADDRESS "support@quorbit.app"
#endif

namespace quorbit::desktop::activity {

namespace fs = std::filesystem;
namespace report = core::debug_report;

namespace {

// The desktop-file id stands in for a bundle identifier on Linux.
constexpr std::string_view bundle_id = "quorbit";

// "{label}: visible={} focused={} size={}", the inner size in device pixels as
// "(width, height)", or None when the window has no native side (headless shell).
std::vector<std::string> window_lines(const window_shell::AppHandle& app) {
  // Window facts and GTK sizes are read on the main thread. The call waits for the answer, which
  // is why the lambda may capture by reference.
  auto lines = platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<std::vector<std::string>> {
    std::vector<std::string> out;
    for (const auto& info : app.windows()) {
      std::string size = "None";
      if (auto device = x11::device_size(app, info.spec.label))
        size = fmt::format("({}, {})", device->first, device->second);
      out.push_back(
          fmt::format("{}: visible={} focused={} size={}", info.spec.label, info.visible, info.focused, size));
    }
    return out;
  });
  if (lines) return std::move(*lines);
  // The loop has ended: what cannot be asked reads as false and None.
  std::vector<std::string> out;
  // The labels are still listed, so the report shows which windows there were.
  for (const auto& info : app.windows())
    out.push_back(fmt::format("{}: visible=false focused=false size=None", info.spec.label));
  return out;
}

std::optional<std::string> environment(std::string_view name) {
  // getenv needs a terminated string, which a string_view does not promise, hence the copy. A
  // variable set to nothing gives an empty string, an unset one gives none.
  const char* value = std::getenv(std::string(name).c_str());
  if (value == nullptr) return std::nullopt;
  return std::string(value);
}

// The finished, scrubbed report.
std::expected<std::string, std::string> scrubbed_report(const window_shell::AppHandle& app) {
  report::ReportInputs in;
  in.version = std::string(records::version);
  in.bundle = std::string(bundle_id);
  auto settings = app.try_state<core::settings::SettingsState>();
  // Settings are required: without them no report is made at all.
  if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  in.settings = snapshot->to_json();
  // The activity log and the model runtime are optional. When the application does not hold one,
  // its input keeps its default and the report goes on.
  if (auto activity = app.try_state<core::activity::ActivityState>()) {
    in.activity = activity->snapshot();
    in.tail = activity->event_tail();
  }
  if (auto runtime = app.try_state<core::model::ModelRuntime>()) in.runtime = runtime->status();
  auto platform = app.state<platform::Shell>().session->debug_report(app);
  if (!platform) return std::unexpected(platform.error().display());
  in.platform = *platform;
  in.windows = window_lines(app);
  auto executable = core::process::running_program();
  in.executable = executable.empty() ? std::string() : executable.string();
  auto text = report::build_report(in);
  if (!text) return text;
  // Both passes run before the text leaves this function, the environment pass on the result of
  // the first. It looks up current values through environment, so a value can be removed even
  // where its variable is not named beside it.
  return report::redact_environment(report::scrub_secrets(*text), environment);
}

}  // namespace

std::string_view support_address() { return QUORBIT_SUPPORT_ADDRESS; }

// Only works out the path; the folder may not exist yet, and copy_debug_report creates it before
// writing.
std::expected<fs::path, std::string> report_file() {
  auto folder = window_shell::paths::log_dir();
  if (!folder) return std::unexpected(folder.error().message);
  return *folder / "debug-report.md";
}

// The text is finished before anything is written, so a failed report leaves the previous file and
// the clipboard as they were.
std::expected<void, std::string> copy_debug_report(const window_shell::AppHandle& app) {
  auto text = scrubbed_report(app);
  if (!text) return std::unexpected(text.error());
  if (auto file = report_file()) {
    // Private, as everything in the program's folders: the report holds the user's settings
    // and requests.
    (void)core::files::create_private_folders(file->parent_path());
    if (auto written = core::files::atomic_replace(*file, *text); !written)
      std::fprintf(stderr, "Could not keep the debug report in %s: %s\n", file->c_str(),
                   written.error().message.c_str());
  }
  // This has to come last: the text is moved away here, and the file write above still needs it.
  return platform::own_writes::write_text(app, std::move(*text));
}

std::expected<void, std::string> email_support(const window_shell::AppHandle& app) {
  // A failed copy ends here with its own error and opens no mail. Once it has succeeded, the
  // report stays on the clipboard even if the mail cannot be opened.
  if (auto copied = copy_debug_report(app); !copied) return copied;
  // The link is made from the address and the version alone; the report itself is not passed to
  // it.
  auto link = report::support_mail(support_address(), records::version);
  if (auto opened = app.state<platform::Shell>().opener->open_uri(link); !opened)
    return std::unexpected(report::mail_failure(support_address()));
  return {};
}

}  // namespace quorbit::desktop::activity
