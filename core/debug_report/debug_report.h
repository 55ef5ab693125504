// The debug report: one Markdown text that gathers what helps to diagnose a problem
// (versions, system and permission facts, settings, the local model runtime, open
// windows, the session's usage, live requests, the activity log and this launch's event
// tail), with secrets removed before it leaves the program; and the prepared support
// mail that asks the user to paste it.
//
// Report layout (each line ends with a line break; "" is an empty line):
//   # Quorbit debug report, ""
//   ## App and system, "version=… bundle=… executable=…", the platform's text, ""
//   ## Settings, the settings JSON (two-space indent), ""
//   ## Local runtime, the runtime status (compact JSON), ""
//   ## Windows, one line per window, ""
//   ## Session cost, "{n} requests, {n} local stages, {n} input / {n} output tokens,
//      ${cost:.4} known cost; unpriced: {ids}", ""
//   ## Live requests, "{owner} R{turn} [{status}] {instruction}" per request
//   "", ## Activity (newest first), "- [{kind}] {timestamp}[ R{turn}] [{status}] {instruction}"
//      with "  result: {detail}" and "  {label}: {value}" lines
//   "", ## Activity event tail (this launch), the tail lines (no final line break)
//
// Pure functions, thread-safe; the patterns are compiled once.
#pragma once

#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quorbit::core::debug_report {

inline constexpr std::string_view redacted = "«redacted»";

// The environment variables whose values never leave the program, in this order.
inline constexpr std::string_view secret_variables[] = {"CLOUDFLARE_API_TOKEN", "CLOUDFLARE_ACCOUNT_ID",
                                                        "OPENAI_API_KEY", "ANTHROPIC_API_KEY"};

// Replaces, in this order: payment secret keys ("sk_live_…", "sk_test_…"), webhook
// signing secrets ("whsec_…"), bearer tokens ("Bearer " and 8 or more token
// characters, the word included) and the value of every line that assigns a name
// containing API_KEY, API_TOKEN, AUTH_TOKEN, OIDC_TOKEN, SECRET or ACCOUNT_ID (any
// case); each with "«redacted»".
std::string scrub_secrets(std::string_view text);

// Replaces every occurrence of the non-empty value of each secret variable, as
// `lookup` reads it (nullopt: unset).
std::string redact_environment(std::string text,
                               const std::function<std::optional<std::string>(std::string_view)>& lookup);

struct ReportInputs {
  std::string version;
  std::string bundle;                // the application's identity (the desktop-file id)
  std::string executable;            // empty when it cannot be found
  std::string platform;              // the platform's diagnostics text, as it came
  json::Value settings;              // the settings snapshot as the pages receive it
  json::Value runtime;               // the local model runtime's status
  std::vector<std::string> windows;  // "{label}: visible={} focused={} size={}"
  json::Value activity;              // the activity snapshot {entries, usage, requests}
  std::vector<std::string> tail;     // the event tail, oldest first
};

// The report text before scrubbing; the error is the JSON writer's message when the
// settings cannot be written.
std::expected<std::string, std::string> build_report(const ReportInputs& inputs);

// Every byte but ASCII letters, digits, "-", ".", "_" and "~" as "%XX".
std::string percent_encode(std::string_view text);

// "mailto:{address}?subject=Quorbit%20{version}%20problem%20report&body=…".
std::string support_mail(std::string_view address, std::string_view version);

// "Your email app could not be opened. Write to {address} and paste the report."
std::string mail_failure(std::string_view address);

}  // namespace quorbit::core::debug_report
