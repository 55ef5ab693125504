// Raw diagnostics of local thinking-model requests. See raw_diagnostics.h.
#include "desktop/planning/raw_diagnostics.h"

#include <chrono>
#include <cstdio>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/json/json.h"
#include "core/model/chat.h"
#include "core/model/transport.h"

namespace quorbit::desktop::planning {

namespace {

// Turns request and reply bodies of the local model into log lines and private files, as two
// environment settings direct. A request is parsed only for its prompt line, while its file takes
// the bytes as given, so a body that is not valid JSON is still kept. A reply is dropped silently
// when it cannot be parsed or yields no diagnostics. Request and reply take their own timestamps,
// so file names do not pair them.
std::string milliseconds_now() {
  auto since =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch());
  return std::to_string(since.count() < 0 ? 0 : since.count());
}

void write_private(const std::filesystem::path& path, std::string_view bytes) {
  core::files::AtomicWriteOptions options;
  options.mode = 0600;
  (void)core::files::atomic_replace(path, bytes, options);
}

void emit(const LocalRawDiagnostics& d, const std::string& line) {
  if (d.log) {
    d.log(line);
    return;
  }
  std::fprintf(stderr, "thinking model: %s\n", line.c_str());
}

}  // namespace

LocalRawDiagnostics LocalRawDiagnostics::from_environment() {
  LocalRawDiagnostics d;
  auto read = [](std::string_view name) -> std::optional<std::string> {
    auto value = core::model::env_var(name);
    if (!value) return std::nullopt;
    return *value;
  };
  // An empty value counts as unset; joined with a file name it would give a path relative to the
  // working directory.
  if (auto dir = read("QUORBIT_RAW_DIR"); dir && !dir->empty()) d.raw_dir = *dir;
  d.log_raw = read("QUORBIT_LOG_RAW") == "1";
  return d;
}

void LocalRawDiagnostics::request(std::string_view body) const {
  auto millis = milliseconds_now();
  if (log_raw) {
    auto parsed = core::json::parse(body);
    if (parsed && parsed->is_object()) {
      // The prompt is the second message, and only if its content is a plain string. The size and
      // type checks must come before the indexing they guard.
      auto messages = parsed->find("messages");
      if (messages != parsed->end() && messages->is_array() && messages->size() >= 2 && (*messages)[1].is_object() &&
          (*messages)[1].contains("content") && (*messages)[1]["content"].is_string()) {
        std::string prompt;
        for (char c : (*messages)[1]["content"].get<std::string>()) {
          // Line breaks become a visible mark so that the prompt stays on one log line.
          if (c == '\n')
            prompt += " \u23ce ";
          else
            prompt += c;
        }
        emit(*this, "Local model prompt: " + prompt);
      }
    }
  }
  // Outside the logging branch, so the request file needs only the directory.
  if (raw_dir) write_private(*raw_dir / ("local-request-" + millis + ".json"), body);
}

void LocalRawDiagnostics::response(std::string_view body) const {
  if (!log_raw) return;
  auto millis = milliseconds_now();
  auto reply = core::json::parse(body);
  if (!reply) return;
  auto diagnostics = core::model::local_client::raw_response_diagnostics(*reply);
  if (!diagnostics) return;
  emit(*this, diagnostics->finish_line);
  if (raw_dir) write_private(*raw_dir / ("local-raw-" + millis + ".txt"), diagnostics->content);
  if (diagnostics->raw_line) emit(*this, *diagnostics->raw_line);
}

}  // namespace quorbit::desktop::planning
