// llama-server behind the supervisor; see native_sidecar.h.
#include "core/model/native_sidecar.h"

#include <unistd.h>

#include <array>
#include <cstdlib>

#include <fmt/format.h>

#include "core/model/http.h"

namespace quorbit::core::model {

namespace {
constexpr std::string_view shutting_down = "The application is shutting down.";
// No cross-origin access: the server's lists of allowed origins, methods and headers are
// a blank, which names none (a browser compares whole values) and which llama-server
// drops as an invalid header value, so no answer carries Access-Control-Allow-Origin,
// -Methods or -Headers at all, and preflights say "Access-Control-Allow-Credentials:
// false". Its default origins, "*", would let every web page read the answers;
// "localhost" would still let every page served from this machine.
constexpr std::array<std::pair<std::string_view, std::string_view>, 4> no_cross_origin_access{{
    {"LLAMA_ARG_CORS_ORIGINS", " "},
    {"LLAMA_ARG_CORS_METHODS", " "},
    {"LLAMA_ARG_CORS_HEADERS", " "},
    {"LLAMA_ARG_CORS_CREDENTIALS", "0"},
}};
}  // namespace

std::optional<int> server_thread_count(int allowed_cpus, int online_cpus, bool user_set) {
  if (user_set || allowed_cpus <= 0 || allowed_cpus >= online_cpus) return std::nullopt;
  return allowed_cpus;
}

NativeChild::NativeChild(process::ManagedChild child, std::unique_ptr<process::LineReader> stderr_lines,
                         CancelFlag cancel)
    : child_(std::move(child)), stderr_lines_(std::move(stderr_lines)), cancel_(std::move(cancel)) {}

NativeChild::~NativeChild() { child_.kill(); }

bool NativeChild::is_alive() {
  if (cancel_.is_cancelled()) {
    child_.kill();
    return false;
  }
  auto state = child_.try_wait();
  return state && !state->has_value();
}

std::vector<std::string> NativeChild::take_stderr() { return stderr_lines_->take(); }

// SIGTERM to the supervisor, which answers by killing llama-server with SIGKILL and
// exiting; later is_alive polls reap it.
void NativeChild::terminate() { child_.terminate(); }

void NativeChild::kill() { child_.kill(); }

bool NativeChild::owns_port(std::uint16_t port) { return process::group_listens_on(child_.pid(), port); }

std::expected<std::unique_ptr<SidecarHandle>, std::string> NativeSidecar::spawn(const std::string& program,
                                                                                const std::vector<std::string>& args) {
  if (cancel_.is_cancelled()) return std::unexpected(std::string(shutting_down));
  if (api_key_.empty()) return std::unexpected(std::string("Could not make the server's key: no random source."));
  auto command = process::sidecar_command(program);
  command.args.insert(command.args.end(), args.begin(), args.end());
  command.stdin_mode = process::Stdio::null;
  command.stdout_mode = process::Stdio::null;
  command.stderr_mode = process::Stdio::pipe;
  // The command line stays the server's sixteen arguments; the count goes by environment.
  if (auto threads = server_thread_count(static_cast<int>(process::allowed_cpus()),
                                         static_cast<int>(sysconf(_SC_NPROCESSORS_ONLN)),
                                         std::getenv("LLAMA_ARG_THREADS") != nullptr))
    command.env.emplace_back("LLAMA_ARG_THREADS", std::to_string(*threads));
  command.env.emplace_back("LLAMA_API_KEY", api_key_);
  for (const auto& [name, value] : no_cross_origin_access) command.env.emplace_back(name, value);
  auto child = registry_->spawn(command);
  if (!child) return std::unexpected(child.error());
  auto lines = std::make_unique<process::LineReader>(child->take_pipe(process::Stream::err), 128);
  if (cancel_.is_cancelled()) {
    child->kill();
    return std::unexpected(std::string(shutting_down));
  }
  return std::make_unique<NativeChild>(std::move(*child), std::move(lines), cancel_);
}

bool loopback_health(std::uint16_t port, std::chrono::milliseconds timeout) {
  HttpRequest request;
  request.url = fmt::format("http://127.0.0.1:{}/health", port);
  request.total_timeout = timeout;
  auto transfer = HttpTransfer::open(request, {});
  if (!transfer || (*transfer)->status() != 200) return false;
  return (*transfer)->read_all({}).has_value();
}

bool NativeSidecar::is_healthy(std::uint16_t port, std::chrono::milliseconds timeout) {
  return loopback_health(port, timeout);
}

}  // namespace quorbit::core::model
