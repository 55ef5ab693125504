// The system-model helper bridge. See bridge.h.
#include "desktop/apple_intelligence/bridge.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <mutex>
#include <thread>

#include "core/json/json.h"
#include "core/model/runtime.h"
#include "core/process/install_layout.h"
#include "core/time/time.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::apple_intelligence {

namespace fs = std::filesystem;
namespace json = core::json;
using core::process::ManagedChild;
using core::process::UniqueFd;
using Steady = std::chrono::steady_clock;

namespace {

// The bare file name, which helper_path appends to each directory it tries.
constexpr std::string_view kHelperName = "quorbit-apple-intelligence";
constexpr std::size_t kReadSize = 4'096;
// With kReadSize this bounds one pass over a stream to 8 x 4,096 = 32,768 bytes, so a helper that
// writes without pause cannot keep exchange from its cancellation and time checks.
constexpr int kReadsPerPass = 8;
constexpr auto kPollInterval = std::chrono::milliseconds(10);
// Used twice: usable refuses a helper this old, and the reaper in prewarm_helper waits this long
// before it removes one.
constexpr auto kWarmAge = std::chrono::seconds(150);
constexpr std::size_t kMaxReasonBytes = 512;

// ---- the helper process ---------------------------------------------------------------

struct Helper {
  ManagedChild child;
  UniqueFd in, out, err;  // the application's ends, non-blocking
  // Ownership is the kill switch: dropping the last unique_ptr to a Helper ends its process, so
  // early returns elsewhere need no cleanup of their own.
  ~Helper() { child.kill(); }
  Helper(ManagedChild c, UniqueFd i, UniqueFd o, UniqueFd e)
      : child(std::move(c)), in(std::move(i)), out(std::move(o)), err(std::move(e)) {}
  Helper(Helper&&) = default;
};

// Starts a helper and wraps it with its three stream ends. On failure no process is left running.
// The warm_up flag only adds an argument; the request is sent later, by exchange.
std::expected<std::unique_ptr<Helper>, Error> spawn(const HelperHost& host, bool warm_up) {
  if (!host.registry) return std::unexpected(Error::Spawn);
  auto command = core::process::sidecar_command(host.helper.string());
  if (warm_up) command.args.push_back("--prewarm");
  // Sockets rather than pipes, because exchange uses send and shutdown, which work only on
  // sockets.
  command.stdin_mode = command.stdout_mode = command.stderr_mode = core::process::Stdio::socket;
  auto child = host.registry->spawn(command);
  if (!child) return std::unexpected(Error::Spawn);
  UniqueFd ends[3] = {child->take_pipe(core::process::Stream::in), child->take_pipe(core::process::Stream::out),
                      child->take_pipe(core::process::Stream::err)};
  for (auto& end : ends) {
    // A stream end that could not be taken counts as flags of -1 and fails the same way as a
    // refused fcntl.
    int flags = end ? ::fcntl(end.get(), F_GETFL) : -1;
    if (flags < 0 || ::fcntl(end.get(), F_SETFL, flags | O_NONBLOCK) != 0) {
      // No Helper owns the child yet, so its destructor cannot do this.
      child->kill();
      return std::unexpected(Error::Io);
    }
  }
  return std::make_unique<Helper>(std::move(*child), std::move(ends[0]), std::move(ends[1]), std::move(ends[2]));
}

// Reads what is there: true when caught up (would block or end of stream).
std::expected<bool, Error> drain(int fd, std::string* reply) {
  char buffer[kReadSize];
  // An interrupted read uses up one of the passes too, so the loop is bounded whatever happens.
  for (int i = 0; i < kReadsPerPass; ++i) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return true;
      if (errno == EINTR) continue;
      return std::unexpected(Error::Io);
    }
    // A null reply means read and discard. exchange does this for stderr so that a helper with
    // much to log does not block on a full socket buffer.
    if (reply == nullptr) continue;
    // Checked before the append, so the reply never grows past the limit: exactly 262,144 bytes
    // pass, one more fails.
    if (reply->size() + static_cast<std::size_t>(n) > kMaxReplyBytes) return std::unexpected(Error::ResponseTooLarge);
    reply->append(buffer, static_cast<std::size_t>(n));
  }
  // Every read was used up, so more may be waiting. A reply of exactly 32,768 bytes also ends
  // here, and the next pass finds the end of the stream.
  return false;
}

// ---- the warm slot ----------------------------------------------------------------------

struct WarmHelper {
  fs::path path;
  // Taken from the real steady clock, not from HelperHost::clock, as is the age test in usable.
  Steady::time_point started;
  std::unique_ptr<Helper> helper;
  // Tells one warm helper from a later one in the same slot, so that a reaper removes only the
  // helper it was started for.
  std::uint64_t id = 0;
};

std::mutex warm_mutex;  // guards warm_slot
std::optional<WarmHelper> warm_slot;
std::atomic<std::uint64_t> next_warm_id{0};

// A failed status query counts as not running, so a helper in doubt is replaced rather than used.
bool still_running(Helper& helper) {
  auto status = helper.child.try_wait();
  return status && !*status;
}

// Paths are compared as text after normalizing, so /a/./b matches /a/b, but symbolic links are not
// resolved. The process is queried last, only when path and age already fit.
bool usable(WarmHelper& warm, const fs::path& path) {
  return warm.path.lexically_normal() == path.lexically_normal() && Steady::now() - warm.started < kWarmAge &&
         still_running(*warm.helper);
}

// Empties the slot under the lock and judges the helper afterwards. Two concurrent calls can
// therefore never get the same helper, and neither the status query nor a kill holds up other
// users of the slot.
std::unique_ptr<Helper> take_warm(const fs::path& path) {
  std::optional<WarmHelper> taken;
  {
    std::lock_guard lock(warm_mutex);
    taken.swap(warm_slot);
  }
  if (!taken || !usable(*taken, path)) return nullptr;  // a stale one is killed here
  return std::move(taken->helper);
}

// ---- requests and replies -----------------------------------------------------------------

std::string_view operation_name(HelperOperation op) {
  switch (op) {
    case HelperOperation::Availability:
      return "availability";
    case HelperOperation::Plan:
      return "plan";
    case HelperOperation::VoiceCommand:
      return "voice_command";
    case HelperOperation::Rewrite:
      return "rewrite";
  }
  return "availability";
}

// Builds the request as compact JSON. Availability carries the operation alone, and the token
// limit is sent for Rewrite only, so a value set for another operation is ignored.
std::string encode(const HelperRequest& request) {
  json::Value out = json::Value::object();
  out["operation"] = std::string(operation_name(request.operation));
  if (request.operation == HelperOperation::Rewrite) out["maximum_tokens"] = request.maximum_tokens;
  if (request.operation != HelperOperation::Availability) {
    out["instructions"] = std::string(request.instructions);
    out["prompt"] = std::string(request.prompt);
  }
  return json::to_compact(out);
}

// Strips surrounding white space and shortens the text to at most kMaxReasonBytes without
// splitting a UTF-8 character. Text that is all white space gives an empty string, which
// decode_response treats as no reason.
std::string trimmed_reason(std::string text) {
  auto first = text.find_first_not_of(" \t\n\r\f\v");
  if (first == std::string::npos) return {};
  text = text.substr(first, text.find_last_not_of(" \t\n\r\f\v") - first + 1);
  if (text.size() > kMaxReasonBytes) {
    // Steps back while the first byte to be dropped is a continuation byte. With 511 ASCII bytes
    // and then a two-byte character, byte 512 is a continuation, so the cut moves to 511 and the
    // whole character goes.
    std::size_t cut = kMaxReasonBytes;
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    text.resize(cut);
  }
  return text;
}

// Maps a parsed reply to a result or an error. An error reply is accepted for any operation; a
// result must match the operation asked for, and everything else falls through to InvalidResponse.
std::expected<HelperResponse, Error> decode_response(const json::Value& reply, HelperOperation op) {
  if (!reply.is_object() || !reply.contains("type") || !reply["type"].is_string())
    return std::unexpected(Error::InvalidResponse);
  const auto type = reply["type"].get<std::string>();
  // A missing key and a value that is not a string look the same to the callers below.
  auto text = [&](const char* key) -> std::optional<std::string> {
    if (!reply.contains(key) || !reply[key].is_string()) return std::nullopt;
    return reply[key].get<std::string>();
  };
  if (type == "error") {
    auto code = text("code").value_or("");
    if (code == "context_too_large") return std::unexpected(Error::ContextTooLarge);
    if (code == "unavailable") return std::unexpected(Error::Unavailable);
    if (code == "generation_failed") return std::unexpected(Error::GenerationFailed);
    if (code == "invalid_request") return std::unexpected(Error::Rejected);
    return std::unexpected(Error::InvalidResponse);
  }
  if (type == "availability" && op == HelperOperation::Availability) {
    if (!reply.contains("available") || !reply["available"].is_boolean())
      return std::unexpected(Error::InvalidResponse);
    Availability out{reply["available"].get<bool>(), std::nullopt};
    if (!out.available)
      if (auto reason = text("reason"); reason)
        if (auto kept = trimmed_reason(*reason); !kept.empty()) out.reason = std::move(kept);
    return out;
  }
  if (type == "plan" && op == HelperOperation::Plan && reply.contains("plan")) {
    auto plan = core::planner::read_payload(reply["plan"]);
    if (!plan) return std::unexpected(Error::InvalidResponse);
    return std::move(*plan);
  }
  if (type == "voice_command" && op == HelperOperation::VoiceCommand)
    if (auto action = text("action")) return VoiceCommandAction{std::move(*action)};
  if (type == "rewrite" && op == HelperOperation::Rewrite)
    if (auto rewritten = text("text")) return RewrittenText{std::move(*rewritten)};
  return std::unexpected(Error::InvalidResponse);
}

// One exchange with a started helper: the request written, the reply read, stderr drained.
struct Exchange {
  std::string reply;
  // Stays false when the helper exits or closes its input before the last request byte is sent;
  // invoke_helper then refuses an otherwise good result.
  bool written_whole = false;
};

std::expected<Exchange, Error> exchange(Helper& helper, std::string_view request, const core::CancelFlag& cancel,
                                        std::chrono::nanoseconds limit, core::Clock& clock) {
  Exchange out;
  std::size_t sent = 0;
  // The time limit starts here, so the time spent starting the process is not counted.
  const auto start = clock.steady();
  for (bool first = true;; first = false) {
    if (!first) {
      // The sleep is cut to the time left: with 4 ms remaining it lasts 4 ms, not 10. The max
      // keeps an overrun from giving a negative duration.
      auto left = limit - (clock.steady() - start);
      clock.sleep_for(std::min<std::chrono::nanoseconds>(kPollInterval, std::max(left, {})));
    }
    if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
    if (clock.steady() - start >= limit) return std::unexpected(Error::Timeout);
    // The status must be read before the streams are drained. Whatever the helper wrote before it
    // exited is then already in the socket, and the drain below picks it up; the other order could
    // lose the last bytes.
    auto status = helper.child.try_wait();
    if (!status) return std::unexpected(Error::Exited);
    const bool ended = status->has_value();
    if (ended) {
      helper.in = UniqueFd();
    } else if (helper.in && sent < request.size()) {
      ssize_t n = ::send(helper.in.get(), request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
      // A full buffer or an interrupted call is not an error; the rest is sent on a later pass
      // from the sent offset.
      if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR) {
        if (errno != EPIPE) return std::unexpected(Error::Io);
        // Only writing stops. Reading goes on, because the helper may have answered with an error
        // before taking the whole request.
        helper.in = UniqueFd();  // the helper no longer reads
      } else if (n == 0) {
        helper.in = UniqueFd();
      } else if (n > 0) {
        sent += static_cast<std::size_t>(n);
        if (sent == request.size()) {
          (void)::shutdown(helper.in.get(), SHUT_WR);
          // Closing our end also empties helper.in, which keeps later passes from trying to send
          // again.
          helper.in = UniqueFd();
          out.written_whole = true;
        }
      }
    }
    auto caught_up = drain(helper.out.get(), &out.reply);
    if (!caught_up) return std::unexpected(caught_up.error());
    if (auto err = drain(helper.err.get(), nullptr); !err) return std::unexpected(err.error());
    if (ended) {
      // A non-zero exit code or a signal discards the reply, even if it was complete.
      if ((*status)->code != 0 || (*status)->signal != 0) return std::unexpected(Error::Exited);
      // Success needs both a finished process and a drained stdout; otherwise the loop makes
      // another pass for the remaining bytes.
      if (*caught_up) return out;
    }
  }
}

// The host of the running application: its helper, and the model runtime's registry and flag.
std::expected<HelperHost, Error> app_host(const window_shell::AppHandle& app) {
  auto runtime = app.try_state<core::model::ModelRuntime>();
  if (!runtime) return std::unexpected(Error::Spawn);
  if (runtime->shutdown_flag().is_cancelled()) return std::unexpected(Error::Cancelled);
  auto path = helper_path(app);
  if (!path) return std::unexpected(Error::Missing);
  return HelperHost{*path, runtime->children(), runtime->shutdown_flag(), window_shell::app_clock(app)};
}

std::expected<HelperResponse, Error> invoke_app_helper(const window_shell::AppHandle& app, const HelperRequest& request,
                                                       const core::CancelFlag& cancel, std::chrono::nanoseconds limit) {
  auto host = app_host(app);
  if (!host) return std::unexpected(host.error());
  return invoke_helper(*host, request, cancel, limit);
}

// Unwraps the one kind of response the caller wants. Errors pass through unchanged, and another
// alternative of the variant becomes InvalidResponse.
template <class T>
std::expected<T, Error> expect(std::expected<HelperResponse, Error> reply) {
  if (!reply) return std::unexpected(reply.error());
  if (auto* value = std::get_if<T>(&*reply)) return std::move(*value);
  return std::unexpected(Error::InvalidResponse);
}

// Adapts the bridge to the interface of the voice-command fallback, which expects errors as text,
// so the Error is turned into its sentence here.
class BridgeSystemModel final : public core::voice_commands::voice_command_model::SystemModel {
 public:
  explicit BridgeSystemModel(window_shell::AppHandle app) : app_(std::move(app)) {}
  std::expected<std::string, std::string> classify_voice_command(std::string_view instructions, std::string_view prompt,
                                                                 const core::CancelFlag& cancel) override {
    // The namespace is needed: the plain name would find this member function instead of the free
    // one.
    auto action = apple_intelligence::classify_voice_command(app_, instructions, prompt, cancel);
    if (!action) return std::unexpected(message(action.error()));
    return *action;
  }

 private:
  window_shell::AppHandle app_;
};

}  // namespace

std::string message(Error error) {
  switch (error) {
    case Error::Missing:
      return "The Apple Intelligence helper is missing. Reinstall Quorbit or choose another thinking model.";
    case Error::Spawn:
      return "The Apple Intelligence helper could not start. Try again or choose another thinking model.";
    case Error::RequestTooLarge:
      return "The Apple Intelligence request is too large. Shorten the instruction or select a smaller area.";
    case Error::Cancelled:
      return "Apple Intelligence was cancelled.";
    case Error::Timeout:
      return "Apple Intelligence took too long to respond. Try again or choose another thinking model.";
    case Error::ContextTooLarge:
      return "The instruction and screenshot context exceed Apple Intelligence's context window.";
    case Error::Unavailable:
      return "Apple Intelligence is unavailable. Check Apple Intelligence in system settings or choose another "
             "thinking model.";
    case Error::GenerationFailed:
      return "Apple Intelligence could not generate a plan. Try rephrasing the instruction.";
    case Error::Rejected:
      return "The Apple Intelligence helper rejected the request.";
    case Error::InvalidResponse:
      return "The Apple Intelligence helper returned an invalid response.";
    case Error::ResponseTooLarge:
      return "The Apple Intelligence response exceeded the allowed size.";
    case Error::Exited:
      return "The Apple Intelligence helper stopped unexpectedly. Try again or choose another thinking model.";
    case Error::Io:
      return "Communication with the Apple Intelligence helper failed. Try again.";
  }
  return "Communication with the Apple Intelligence helper failed. Try again.";
}

// Collects candidates in order of preference and returns the first that is a regular file, or
// nothing when none is.
std::optional<fs::path> helper_path(const window_shell::AppHandle& app) {
  std::vector<fs::path> candidates;
  if (auto runtime = app.try_state<core::model::ModelRuntime>())
    for (const auto& server : runtime->location().server_candidates)
      if (server.has_parent_path()) candidates.push_back(server.parent_path() / kHelperName);
  auto program = core::process::program_dir();
  if (!program.empty()) candidates.push_back(core::process::libexec_dir(program) / kHelperName);
#ifdef QUORBIT_AI_HELPER_BUILD_PATH
  if (core::process::in_build_tree(core::process::running_program()))
    candidates.emplace_back(QUORBIT_AI_HELPER_BUILD_PATH);
#endif
  for (const auto& candidate : candidates) {
    std::error_code ec;
    // The error_code overload reports an unreadable or absent path as false instead of throwing,
    // so the search moves on.
    if (fs::is_regular_file(candidate, ec)) return candidate;
  }
  return std::nullopt;
}

std::expected<HelperResponse, Error> invoke_helper(const HelperHost& host, const HelperRequest& request,
                                                   const core::CancelFlag& cancel, std::chrono::nanoseconds limit) {
  if (host.shutdown.is_cancelled()) return std::unexpected(Error::Cancelled);
  // The warm helper is taken before the request is checked, so a call that is then cancelled or
  // refused for size still uses it up.
  auto helper = take_warm(host.helper);
  if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
  // A cheap test before the texts are copied into JSON. The sum cannot overflow into a wrong
  // answer for Availability, which skips it because its texts are not sent.
  if (request.operation != HelperOperation::Availability &&
      request.instructions.size() + request.prompt.size() > kMaxRequestBytes)
    return std::unexpected(Error::RequestTooLarge);
  auto encoded = encode(request);
  // Escaping can make the request grow. Texts of 1,000,000 bytes with 60,000 newlines pass the
  // first test, but each newline takes at least two bytes when encoded, giving over 1,060,000.
  if (encoded.size() > kMaxRequestBytes) return std::unexpected(Error::RequestTooLarge);
  if (!helper) {
    auto started = spawn(host, false);
    if (!started) return std::unexpected(started.error());
    helper = std::move(*started);
  }
  auto done = exchange(*helper, encoded, cancel, limit, *host.clock);
  helper.reset();  // killed, whatever the outcome
  if (!done) return std::unexpected(done.error());
  // Catches a cancellation that came during the last pass, after exchange had made its own check.
  if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
  auto reply = json::parse(done->reply);
  if (!reply) return std::unexpected(Error::InvalidResponse);
  auto decoded = decode_response(*reply, request.operation);
  // Decoding errors go first, so a helper that refused early and stopped reading is reported with
  // its own reason rather than as Io.
  if (!decoded) return decoded;
  if (!done->written_whole) return std::unexpected(Error::Io);
  return decoded;
}

// Best effort: a failure to start is dropped, since invoke_helper starts its own helper when the
// slot is empty.
void prewarm_helper(const HelperHost& host) {
  // Held while the process starts, so simultaneous calls start one helper between them, and a
  // request arriving meanwhile waits in take_warm for it.
  std::unique_lock lock(warm_mutex);
  if (warm_slot && usable(*warm_slot, host.helper)) return;
  if (host.shutdown.is_cancelled()) return;
  auto helper = spawn(host, true);
  if (!helper) return;
  const std::uint64_t id = next_warm_id.fetch_add(1);
  // Assigning over an unusable helper destroys it, which kills its process.
  warm_slot = WarmHelper{host.helper, Steady::now(), std::move(*helper), id};
  lock.unlock();
  // The reaper waits on the runtime's shutdown flag rather than sleeping: stopping the
  // runtime (at exit) ends it at once instead of leaving a thread asleep for 150 s.
  std::thread([id, shutdown = host.shutdown] {
    (void)shutdown.wait_for(kWarmAge);
    // Declared before the lock so that it is destroyed after the unlock; the kill then happens
    // outside the mutex. clear_warm_helper relies on the same order.
    std::optional<WarmHelper> reaped;
    std::lock_guard reap(warm_mutex);
    // If helper 0 was taken and helper 1 now waits, the reaper of helper 0 finds a different id
    // and leaves the slot alone.
    if (warm_slot && warm_slot->id == id) reaped.swap(warm_slot);
  }).detach();
}

void clear_warm_helper() {
  std::optional<WarmHelper> taken;
  std::lock_guard lock(warm_mutex);
  taken.swap(warm_slot);
}

std::expected<Availability, Error> availability(const window_shell::AppHandle& app) {
  return expect<Availability>(
      invoke_app_helper(app, {HelperOperation::Availability, 0, {}, {}}, core::CancelFlag{}, std::chrono::seconds(10)));
}

std::expected<std::string, Error> classify_voice_command(const window_shell::AppHandle& app,
                                                         std::string_view instructions, std::string_view prompt,
                                                         const core::CancelFlag& cancel) {
  // Checked before anything else so that a call already cancelled does not use up the warm helper;
  // rewrite and generate do the same.
  if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
  auto action = expect<VoiceCommandAction>(invoke_app_helper(
      app, {HelperOperation::VoiceCommand, 0, instructions, prompt}, cancel, std::chrono::seconds(20)));
  if (!action) return std::unexpected(action.error());
  return std::move(action->action);
}

std::expected<std::string, Error> rewrite(const window_shell::AppHandle& app, std::string_view instructions,
                                          std::string_view prompt, std::uint32_t maximum_tokens,
                                          std::chrono::nanoseconds limit, const core::CancelFlag& cancel) {
  if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
  auto text = expect<RewrittenText>(
      invoke_app_helper(app, {HelperOperation::Rewrite, maximum_tokens, instructions, prompt}, cancel, limit));
  if (!text) return std::unexpected(text.error());
  return std::move(text->text);
}

std::expected<core::planner::GeneratedPlanPayload, Error> generate(const window_shell::AppHandle& app,
                                                                   std::string_view instructions,
                                                                   std::string_view prompt,
                                                                   const core::CancelFlag& cancel) {
  if (cancel.is_cancelled()) return std::unexpected(Error::Cancelled);
  return expect<core::planner::GeneratedPlanPayload>(
      invoke_app_helper(app, {HelperOperation::Plan, 0, instructions, prompt}, cancel, std::chrono::seconds(90)));
}

void prewarm(const window_shell::AppHandle& app) {
  auto host = app_host(app);
  // Without a host, for example when no helper is found or the runtime is stopping, nothing is
  // started and nothing is reported.
  if (host) prewarm_helper(*host);
}

std::shared_ptr<core::voice_commands::voice_command_model::SystemModel> voice_command_model(
    const window_shell::AppHandle& app) {
  return std::make_shared<BridgeSystemModel>(app);
}

}  // namespace quorbit::desktop::apple_intelligence
