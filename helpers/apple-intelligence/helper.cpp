// The helper program's flow and operations; see helper.h.
#include "helpers/apple-intelligence/helper.h"

#include <algorithm>
#include <cerrno>
#include <csignal>

#include <unistd.h>

#include "core/dictation/unicode.h"
#include "core/files/files.h"
#include "helpers/apple-intelligence/schema.h"

namespace quorbit::helpers::apple_intelligence {
namespace {

// Carries one request from the input descriptor to one reply line. run reads and decodes the
// bytes, respond asks whether the model can be used and picks one of three generators, and each
// generator returns a result or a ModelError that reply_for turns into an error reply. They share
// one process-wide flag, raised by the signal handler and checked before and after each model
// call; a generator that sees it raised makes respond return nullopt, and run then exits without a
// reply. install_signal_handlers has to be called before run, or SIGINT and SIGTERM keep their
// default effect.
constexpr int kPlanTokens = 640;
constexpr int kVoiceCommandTokens = 64;
constexpr std::int64_t kRewriteMinTokens = 64;
constexpr std::int64_t kRewriteMaxTokens = 4096;
constexpr int kRewriteDefaultTokens = 1024;
constexpr std::string_view kWriteFailed = "Could not write the Apple Intelligence response.\n";

// Only stores to an atomic, since very little else is permitted inside a signal handler; the code
// that polls the flag does the unwinding.
void on_cancel_signal(int) { cancellation().store(true); }

ModelError cancelled_error() { return {ModelError::Kind::cancelled, "cancelled"}; }

Response error_reply(std::string_view code, std::string_view message) {
  return ErrorReply{std::string(code), std::string(message)};
}

// The same mapping for every operation.
Response reply_for(const ModelError& error) {
  // respond filters out cancelled before calling this, so that case only completes the switch.
  // Without a default label, a compiler can warn when a new Kind is left unmapped.
  switch (error.kind) {
    case ModelError::Kind::cancelled:
      break;
    case ModelError::Kind::context_window_exceeded:
      return error_reply("context_too_large", "The request exceeds the Apple Intelligence context window.");
    case ModelError::Kind::assets_unavailable:
      return error_reply("unavailable", "The Apple Intelligence model is still downloading or preparing.");
    case ModelError::Kind::unsupported_language:
      return error_reply("unavailable", "The request language or locale is not supported by Apple Intelligence.");
    case ModelError::Kind::generation_failed:
      return error_reply("generation_failed",
                         "Apple Intelligence could not create an annotation plan. Try a more specific request.");
    case ModelError::Kind::other_failure:
      break;
  }
  return error_reply("generation_failed", "Apple Intelligence could not create an annotation plan. Try again.");
}

using core::files::write_all;

}  // namespace

// The flag is constant-initialised, so even a first call made from inside the signal handler runs
// no guarded initialisation. It works as a one-way latch: once raised, every later check in the
// process sees it.
std::atomic<bool>& cancellation() {
  static std::atomic<bool> flag{false};
  return flag;
}

void install_signal_handlers() {
  struct sigaction action {};
  action.sa_handler = on_cancel_signal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a blocked read returns EINTR and sees the flag
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  std::signal(SIGPIPE, SIG_IGN);
}

// The reasons are worded for the Linux desktop this helper is built for: the machine is
// "this computer" and the settings application "system settings".
std::optional<std::string> unavailable_reason(SystemModel& model) {
  // The model's own state is asked before the locale, so the more basic obstacle is the one
  // reported. With LinuxSystemModel, which also returns false for the locale, the reason is the
  // "not eligible" text and the locale is not consulted.
  switch (model.availability()) {
    case Availability::device_not_eligible:
      return "This computer is not eligible for Apple Intelligence.";
    case Availability::not_enabled:
      return "Enable Apple Intelligence in system settings to use its private, on-device thinking model.";
    case Availability::model_not_ready:
      return "The Apple Intelligence model is still downloading or preparing.";
    case Availability::unavailable_other:
      return "Apple Intelligence is unavailable on this computer right now.";
    case Availability::available:
      break;
  }
  if (!model.supports_current_locale()) return "The current language or locale is not supported by Apple Intelligence.";
  return std::nullopt;
}

int rewrite_budget(std::optional<std::int64_t> maximum_tokens) {
  if (!maximum_tokens) return kRewriteDefaultTokens;
  // Clamping happens in 64 bits and narrowing comes after, so a huge value cannot wrap into a
  // small one: 4,294,967,396 gives 4096, where casting first would give 100. Zero and negative
  // values give 64.
  return static_cast<int>(std::clamp(*maximum_tokens, kRewriteMinTokens, kRewriteMaxTokens));
}

ModelResult<PlanPayload> generate_plan(SystemModel& model, const std::string& instructions, const std::string& prompt) {
  if (cancelled()) return std::unexpected(cancelled_error());
  auto schema = schema::generated_plan();
  auto content = model.respond_guided(instructions, prompt, *schema, {kPlanTokens, true});
  if (!content) return std::unexpected(content.error());
  // The platform reads the output into the plan as part of the call: a plan that does
  // not fit the schema is that call's decoding failure.
  auto plan = read_generated_plan(*content);
  // The reader's message travels on inside the error, but reply_for picks its text by kind alone,
  // so the message does not reach the reply.
  if (!plan) return std::unexpected(ModelError{ModelError::Kind::generation_failed, plan.error()});
  // The signal may arrive while the model is generating. Checking again here discards a finished
  // plan instead of replying to a request that was called off.
  if (cancelled()) return std::unexpected(cancelled_error());
  return to_plan_payload(*plan);
}

ModelResult<std::string> classify_voice_command(SystemModel& model, const std::string& instructions,
                                                const std::string& prompt) {
  if (cancelled()) return std::unexpected(cancelled_error());
  auto schema = schema::voice_classification();
  auto content = model.respond_guided(instructions, prompt, *schema, {kVoiceCommandTokens, true});
  if (!content) return std::unexpected(content.error());
  const auto& commands = schema::voice_commands();
  std::string action;
  // The key is known to exist and to hold a string before it is read. Any other shape leaves
  // action empty, and the lookup below judges it like any other word.
  if (content->is_object() && content->contains("action") && (*content)["action"].is_string())
    action = (*content)["action"].get<std::string>();
  // The guided schema is not relied on alone: the word has to match a listed command exactly, so
  // callers receive only names from that list.
  if (std::ranges::find(commands, action) == commands.end())
    return std::unexpected(ModelError{ModelError::Kind::generation_failed,
                                      "Unexpected rawValue \"" + action + "\" for AppleVoiceCommand"});
  if (cancelled()) return std::unexpected(cancelled_error());
  return action;
}

ModelResult<std::string> rewrite_text(SystemModel& model, const std::string& instructions, const std::string& prompt,
                                      std::optional<std::int64_t> maximum_tokens) {
  if (cancelled()) return std::unexpected(cancelled_error());
  auto text = model.respond_text(instructions, prompt, {rewrite_budget(maximum_tokens), false});
  if (!text) return std::unexpected(text.error());
  if (cancelled()) return std::unexpected(cancelled_error());
  // Output made up only of blanks trims to an empty string and still counts as a successful
  // rewrite.
  return std::string(core::dictation::unicode::trim(*text));
}

std::optional<Response> respond(const Request& request, SystemModel& model) {
  // Worked out first because both outcomes below need it. For an availability request an unusable
  // model is a normal answer carrying the reason; for the other operations the same text becomes
  // an error reply.
  auto reason = unavailable_reason(model);
  if (request.operation == Operation::availability) return AvailabilityReply{reason};
  if (reason) return ErrorReply{"unavailable", *reason};
  // Dereferenced without a check: decode_request refuses these operations when either text is
  // absent or blank. A Request built any other way must set both before it comes here.
  const std::string& instructions = *request.instructions;
  const std::string& prompt = *request.prompt;
  // Filled on every path that leaves the switch. Each generating case either returns a reply or
  // stores its error, and availability has already returned above, so the dereference after the
  // switch always finds a value.
  std::optional<ModelError> failure;
  switch (request.operation) {
    case Operation::plan: {
      auto plan = generate_plan(model, instructions, prompt);
      if (plan) return PlanReply{std::move(*plan)};
      failure = plan.error();
      break;
    }
    case Operation::voice_command: {
      auto action = classify_voice_command(model, instructions, prompt);
      if (action) return VoiceCommandReply{std::move(*action)};
      failure = action.error();
      break;
    }
    case Operation::rewrite: {
      auto text = rewrite_text(model, instructions, prompt, request.maximum_tokens);
      if (text) return RewriteReply{std::move(*text)};
      failure = text.error();
      break;
    }
    case Operation::availability:
      break;
  }
  if (failure->kind == ModelError::Kind::cancelled) return std::nullopt;
  return reply_for(*failure);
}

int run(const std::vector<std::string>& arguments, SystemModel& model, int in_fd, int out_fd, int err_fd) {
  bool warmed = false;
  // Warm-up is requested before the read, so time spent waiting for input can count towards it.
  // The flag remembers that it happened, which keeps release_prewarmed paired with an actual
  // prewarm.
  if (std::ranges::find(arguments, "--prewarm") != arguments.end() && model.availability() == Availability::available) {
    model.prewarm();
    warmed = true;
  }
  // Stands unless a request is decoded and answered. Input that is too large, unreadable, blank or
  // failed in reading leaves it in place, so a request of 1,048,577 bytes gets this message and
  // the exit status is still kExitReplied.
  Response reply = ErrorReply{"invalid_request", std::string(kInvalidRequestMessage)};
  auto bytes = read_request_bytes(in_fd);
  if (!bytes && bytes.error() == InputError::cancelled) return kExitCancelled;
  if (bytes) {
    if (auto request = decode_request(*bytes)) {
      auto answer = respond(*request, model);
      if (!answer) return kExitCancelled;
      reply = std::move(*answer);
    }
  }
  if (!write_all(out_fd, encode_response(reply))) {
    (void)write_all(err_fd, kWriteFailed);
    return kExitWriteFailed;
  }
  // Released only after the reply is written, so the reader does not wait for it.
  if (warmed) model.release_prewarmed();
  return kExitReplied;
}

}  // namespace quorbit::helpers::apple_intelligence
