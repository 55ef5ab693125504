// Raw diagnostics of local thinking-model requests, for diagnosing the model: the prompt
// and the reply's finish line echoed to standard error ("thinking model: …") when
// QUORBIT_LOG_RAW is exactly "1", and the exact request body and the raw reply content
// kept as files in QUORBIT_RAW_DIR:
//
//   | file                         | content                        | written when             |
//   |------------------------------|--------------------------------|--------------------------|
//   | local-request-<ms>.json      | the chat-completions body      | QUORBIT_RAW_DIR is set   |
//   | local-raw-<ms>.txt           | the reply's message content    | both are set             |
//
// <ms> is milliseconds since 1970 at the moment of writing. Either variable falls back
// to its TALVENMARK_ name only when the QUORBIT_ one is unset; a value that cannot be
// read counts as unset. The files hold screen text: they are written with mode 0600,
// under a temporary name first and renamed, so no reader sees a partial or readable file.
// Nothing here can fail a request: every file error is ignored.
//
// Threading: a value; use it on the request's task.
#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::desktop::planning {

struct LocalRawDiagnostics {
  std::optional<std::filesystem::path> raw_dir;  // QUORBIT_RAW_DIR
  bool log_raw = false;                          // QUORBIT_LOG_RAW == "1"
  std::function<void(const std::string&)> log;   // one line without its prefix; default: standard error

  static LocalRawDiagnostics from_environment();
  // Before the request is sent: the prompt line and the request file.
  void request(std::string_view body) const;
  // With each reply body: the finish line, the raw reply file and the plan line.
  void response(std::string_view body) const;
};

}  // namespace quorbit::desktop::planning
