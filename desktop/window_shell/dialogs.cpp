// The headless dialogs. See dialogs.h.
#include "desktop/window_shell/dialogs.h"

#include "desktop/window_shell/backend.h"
#include "desktop/window_shell/ready_future.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>

namespace quorbit::desktop::window_shell {

namespace {

// Answers dialogs from a script instead of showing them. Each HeadlessDialogs method calls answer
// once, which takes the next line and logs the outcome, and then turns that text into its own
// result type. The script position is shared by all kinds of dialog, so the order of calls decides
// which answer each one gets. Dialogs::choose_button stands apart: it builds a button choice on
// confirm for back ends that have nothing better.
std::vector<std::string> split_tabs(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  while (true) {
    auto tab = text.find('\t', start);
    // For the last part tab is npos, and substr clamps the oversized count to the end of the text.
    // Empty parts are dropped, so two tabs in a row still separate just two paths.
    if (auto part = text.substr(start, tab - start); !part.empty()) parts.push_back(part);
    if (tab == std::string::npos) return parts;
    start = tab + 1;
  }
}

}  // namespace

std::optional<std::string> HeadlessDialogs::answer(std::string_view kind, const DialogOptions& options) {
  std::optional<std::string> scripted;
  if (const char* file = std::getenv("QUORBIT_DIALOG_ANSWERS"); file && *file) {
    std::lock_guard lock(mutex_);
    if (file_ != file) {  // another script starts at its own first line
      file_ = file;
      used_ = 0;
    }
    // The file is reopened for each dialog and the lines already taken are skipped: with used_ at
    // 2, the third line is read and used_ becomes 3. A file that cannot be opened, or has no line
    // left, leaves scripted empty and used_ unchanged.
    std::ifstream in(file);
    std::string line;
    for (std::size_t i = 0; std::getline(in, line); ++i) {
      if (i < used_) continue;
      // Counted before the text is looked at, so "cancel" uses up its line too.
      ++used_;
      if (line != "cancel") scripted = line;
      break;
    }
  }
  std::fprintf(stderr, "Dialog %.*s \"%s\" for %s: %s\n", int(kind.size()), kind.data(), options.title.c_str(),
               options.parent.empty() ? "no window" : options.parent.c_str(),
               scripted ? scripted->c_str() : "cancelled");
  return scripted;
}

std::future<void> HeadlessDialogs::message(DialogOptions options) {
  (void)answer("message", options);
  std::promise<void> promise;
  promise.set_value();
  return promise.get_future();
}

// An empty optional compares unequal to "ok", so a dismissed dialog gives false.
std::future<bool> HeadlessDialogs::confirm(DialogOptions options) { return ready(answer("confirm", options) == "ok"); }

std::future<std::vector<std::string>> HeadlessDialogs::open(DialogOptions options) {
  auto scripted = answer("open", options);
  return ready(scripted ? split_tabs(*scripted) : std::vector<std::string>{});
}

std::future<std::optional<std::string>> HeadlessDialogs::save(DialogOptions options) {
  return ready(answer("save", options));
}

std::future<std::optional<std::string>> HeadlessDialogs::choose_folder(DialogOptions options) {
  return ready(answer("choose folder", options));
}

std::future<std::optional<std::size_t>> HeadlessDialogs::choose_button(DialogOptions options,
                                                                       std::vector<std::string> buttons) {
  auto scripted = answer("choose button", options);
  std::optional<std::size_t> pressed;
  // Tested before the labels, so "ok" presses button 0 even when a later button carries that
  // label.
  if (scripted == "ok" && !buttons.empty()) pressed = 0;
  for (std::size_t i = 0; scripted && !pressed && i < buttons.size(); ++i)
    if (buttons[i] == *scripted) pressed = i;
  return ready(pressed);
}

std::future<std::optional<std::size_t>> Dialogs::choose_button(DialogOptions options,
                                                               std::vector<std::string> buttons) {
  if (buttons.empty()) return ready(std::optional<std::size_t>{});
  options.ok_label = buttons.front();
  options.cancel_label = buttons.back();
  auto confirmed = confirm(std::move(options));
  std::size_t last = buttons.size() - 1;
  // Deferred: no thread is started, and the lambda runs in whichever thread first waits on the
  // future, blocking there until confirm is answered. With three buttons, true gives 0 and false
  // gives 2.
  return std::async(std::launch::deferred, [confirmed = std::move(confirmed), last]() mutable {
    return confirmed.get() ? std::optional<std::size_t>(0) : std::optional<std::size_t>(last);
  });
}

Dialogs& Backend::dialogs() {
  static HeadlessDialogs headless;
  return headless;
}

}  // namespace quorbit::desktop::window_shell
