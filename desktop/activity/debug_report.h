// The debug report and the support mail of the activity panel and the settings page.
//
//   | command           | does                                                         |
//   |-------------------|--------------------------------------------------------------|
//   | copy_debug_report | builds the report (core/debug_report), scrubs it, writes it  |
//   |                   | to the clipboard as our own write and to                     |
//   |                   | $XDG_STATE_HOME/quorbit/debug-report.md (0600, atomic)       |
//   | email_support     | copy_debug_report, then opens the prepared mail with         |
//   |                   | xdg-open (the mailto link as its one argument)               |
//
// The file is written as well because an X11 clipboard lives only as long as its owner:
// the report must outlast Quorbit when Quorbit is what went wrong. Only the scrubbed
// text is ever written anywhere; none of it goes to standard error.
//
// The support address is a build setting (QUORBIT_SUPPORT_ADDRESS).
//
// Threading: any thread but the main one (the window facts and the platform's
// diagnostics are gathered there, waited for).
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

#include "desktop/window_shell/app.h"

namespace quorbit::desktop::activity {

std::string_view support_address();
// Where the last report is kept.
std::expected<std::filesystem::path, std::string> report_file();

std::expected<void, std::string> copy_debug_report(const window_shell::AppHandle& app);
std::expected<void, std::string> email_support(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::activity
