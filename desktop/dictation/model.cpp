// Dictation's model requests. See model.h.
#include "desktop/dictation/model.h"

#include <algorithm>
#include <future>
#include <random>

#include "core/dictation/output.h"
#include "core/dictation/polish.h"
#include "core/dictation/prompts.h"
#include "core/ids/ids.h"
#include "core/model/chat.h"
#include "core/model/runtime.h"
#include "core/model/transport.h"
#include "core/settings/state.h"
#include "desktop/apple_intelligence/bridge.h"
#include "desktop/dictation/session.h"

namespace quorbit::desktop::dictation::model {

namespace {

using namespace std::chrono_literals;
using Kind = Failure::Kind;

// Applied to the text both before and after protection, since placeholders can be longer than what
// they replace.
constexpr std::size_t kLongestPolish = 2000;  // bytes sent to a model at most
constexpr std::string_view kProvider = "Local Model";

Failure unavailable(std::string sentence) { return {Kind::unavailable, std::move(sentence)}; }
Failure failed(std::string sentence) { return {Kind::failed, std::move(sentence)}; }

// Yields a snapshot for one decision. A missing settings state and a failed snapshot both come
// back as a sentence, which rewrite_blocking reports and prepare ignores.
std::expected<core::settings::Settings, std::string> settings_of(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string("Settings are unavailable."));
  auto snapshot = settings->snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);
  return std::move(*snapshot);
}

// Turns the helper's failure kinds into the kinds and sentences that polish and command work with.
// A timeout carries no sentence, because command words that case itself.
Answer ask_system_model(const window_shell::AppHandle& app, const Request& request, const core::CancelFlag& cancel) {
  auto& system = system_model();
  // An empty std::function would throw when called, so a missing helper is answered as unavailable
  // first.
  if (!system.rewrite) return std::unexpected(unavailable("Apple Intelligence is not available."));
  auto answer =
      system.rewrite(app, request.instructions, request.prompt, request.maximum_tokens, request.limit, cancel);
  if (answer) return std::move(*answer);
  switch (answer.error()) {
    case SystemFailure::unavailable:
      return std::unexpected(unavailable("Apple Intelligence is not available."));
    case SystemFailure::too_large:
      return std::unexpected(failed("That is too long for Apple Intelligence."));
    case SystemFailure::took_too_long:
      return std::unexpected(Failure{Kind::timed_out, {}});
    case SystemFailure::other:
      break;
  }
  return std::unexpected(failed("Apple Intelligence could not finish."));
}

Answer ask_local_model(const window_shell::AppHandle& app, const Request& request, const core::CancelFlag& cancel) {
  auto runtime = app.try_state<core::model::ModelRuntime>();
  if (!runtime) return std::unexpected(unavailable("The thinking model is not available."));
  // The permit is held until this function returns, which keeps a second inference waiting for as
  // long as this one runs.
  auto permit = runtime->admission().acquire(cancel);
  if (!permit) return std::unexpected(failed(permit.error()));
  // The wait for the permit can be long, so both flags are looked at again before the runtime is
  // asked to start anything.
  if (cancel.is_cancelled() || runtime->shutdown_flag().is_cancelled()) return std::unexpected(failed("Cancelled."));
  auto base = runtime->start_request(std::string(kLocalModel));
  if (!base) return std::unexpected(unavailable("The thinking model is not available."));
  auto json_request = core::model::JsonRequest::make(core::model::local_client::completions_url(*base),
                                                     local_body(request), runtime->request_headers());
  core::model::RetryPolicy once{300ms, 15s, 1};
  // The callback lets the transport notice a caller that stopped waiting as well as an application
  // that is shutting down.
  auto reply = runtime->send(
      json_request, once, [&] { return cancel.is_cancelled() || runtime->shutdown_flag().is_cancelled(); },
      [](const std::string&) {});
  // Pairs with the successful start_request above. It stands before the reply is examined so that
  // failed and successful sends both reach it; a return placed between the two would leave the
  // request open.
  runtime->finish_request();
  if (!reply) return std::unexpected(failed("The thinking model could not finish."));
  return local_answer(reply->status, reply->body);
}

}  // namespace

SystemModel& system_model() {
  // Built once, on first use, and handed out by reference, so a function replaced through that
  // reference is the one later requests call.
  static SystemModel model{
      .rewrite = [](const window_shell::AppHandle& app, std::string_view instructions, std::string_view prompt,
                    std::uint32_t maximum_tokens, std::chrono::nanoseconds limit,
                    const core::CancelFlag& cancel) -> std::expected<std::string, SystemFailure> {
        auto answer = apple_intelligence::rewrite(app, instructions, prompt, maximum_tokens, limit, cancel);
        if (answer) return std::move(*answer);
        using E = apple_intelligence::Error;
        // Missing, Spawn and Unavailable all mean that the helper cannot be used at all, and the
        // two size errors both mean that the text is too long, so each group shares one kind.
        // Errors not listed become other.
        switch (answer.error()) {
          case E::Missing:
          case E::Spawn:
          case E::Unavailable:
            return std::unexpected(SystemFailure::unavailable);
          case E::RequestTooLarge:
          case E::ContextTooLarge:
            return std::unexpected(SystemFailure::too_large);
          case E::Timeout:
            return std::unexpected(SystemFailure::took_too_long);
          default:
            return std::unexpected(SystemFailure::other);
        }
      },
      .prewarm = [](const window_shell::AppHandle& app) { apple_intelligence::prewarm(app); },
  };
  return model;
}

// Thinking is switched off and temperature 0 asks for the likeliest token at each step, which
// suits an answer that replaces the user's text directly.
core::json::Value local_body(const Request& request) {
  core::json::Value body = core::json::Value::object();
  body["cache_prompt"] = true;
  body["chat_template_kwargs"] = {{"enable_thinking", false}};
  body["max_tokens"] = request.maximum_tokens;
  body["messages"] = core::json::Value::array(
      {{{"role", "system"}, {"content", request.instructions}}, {{"role", "user"}, {"content", request.prompt}}});
  body["temperature"] = 0;
  return body;
}

// Checks run from the outside in: status, JSON, choices, then the first choice, the only one read.
// Each field's type is tested before use, so a reply of an unexpected shape ends in the invalid
// reply sentence.
Answer local_answer(std::optional<std::uint16_t> status, std::string_view body) {
  if (!core::model::check(status, body, kProvider))
    return std::unexpected(unavailable("The thinking model is not available. Check Settings → Models."));
  auto object = core::model::json_object(body, kProvider);
  if (!object) return std::unexpected(failed("The thinking model returned an invalid reply."));
  auto choices = object->find("choices");
  if (choices == object->end() || !choices->is_array() || choices->empty())
    return std::unexpected(failed("The thinking model returned an invalid reply."));
  const auto& first = choices->front();
  if (first.is_object()) {
    auto reason = first.find("finish_reason");
    // Tested before the content because a reply that hit the token limit still carries text, and
    // accepting it could replace a whole selection with part of a rewrite. A missing finish_reason
    // is let through.
    if (reason != first.end() && reason->is_string() && reason->get<std::string>() == "length")
      return std::unexpected(failed("The thinking model's reply was cut short."));
    auto message = first.find("message");
    if (message != first.end() && message->is_object()) {
      auto content = message->find("content");
      if (content != message->end() && content->is_string()) return content->get<std::string>();
    }
  }
  return std::unexpected(failed("The thinking model returned an invalid reply."));
}

// Only a head start: unreadable settings are passed over silently here, since the request itself
// reads them again and reports the error. A rewrite warms the helper even when polishing is
// switched off.
void prepare(const window_shell::AppHandle& app, bool for_rewrite) {
  auto settings = settings_of(app);
  if (!settings) return;
  if ((settings->dictation_smart_polish || for_rewrite) && settings->vision_model == kSystemModel &&
      system_model().prewarm)
    system_model().prewarm(app);
}

// Reads the settings anew for each request, so a model changed since prepare takes effect. The
// runtime may be absent at this point; only the local model needs it, and ask_local_model answers
// for that.
Answer rewrite_blocking(const window_shell::AppHandle& app, const Request& request, const core::CancelFlag& cancel) {
  auto settings = settings_of(app);
  if (!settings) return std::unexpected(failed(settings.error()));
  auto runtime = app.try_state<core::model::ModelRuntime>();
  if (cancel.is_cancelled() || (runtime && runtime->shutdown_flag().is_cancelled()))
    return std::unexpected(failed("Cancelled."));
  if (settings->vision_model == kSystemModel) return ask_system_model(app, request, cancel);
  if (settings->vision_model == kLocalModel) return ask_local_model(app, request, cancel);
  return std::unexpected(unavailable("Choose Gemma or Apple Intelligence in Settings → Models."));
}

// The job can still be running when this returns on a timeout or interrupt, so it captures copies
// of app and request rather than references. Its copy of the flag has to share state with the
// local one, or cancelling here would not reach it.
std::optional<Answer> rewrite(const window_shell::AppHandle& app, const Request& request, const Interrupt& interrupt) {
  core::CancelFlag cancel;
  auto job = core::blocking_pool().submit([app, request, cancel] { return rewrite_blocking(app, request, cancel); });
  // Counted from submission, so time spent waiting for a pool thread or for the model's permit
  // uses up the limit too.
  auto deadline = std::chrono::steady_clock::now() + request.limit;
  // Which of the two is looked at first is chosen anew each time, so neither wins a tie
  // by position.
  std::minstd_rand coin(std::random_device{}());
  for (;;) {
    // If the answer and the interrupt are both there in the same pass, a set low bit drops the
    // answer and a clear one returns it.
    bool interrupt_first = (coin() & 1U) != 0;
    if (interrupt_first && interrupt.raised()) break;
    // Looked at before the deadline, so an answer that is ready in the pass where time runs out is
    // still used.
    if (job.wait_for(0s) == std::future_status::ready) {
      cancel.cancel();
      try {
        // Rethrows what the job threw; a std::exception becomes a failed answer and does not
        // escape into the take's thread.
        return job.get();
      } catch (const std::exception&) {
        return std::unexpected(failed("The thinking model could not finish."));
      }
    }
    if (!interrupt_first && interrupt.raised()) break;
    if (std::chrono::steady_clock::now() >= deadline) {
      cancel.cancel();  // the late answer is dropped and the job told to stop
      return std::unexpected(Failure{Kind::timed_out, {}});
    }
    // Returns early once the job finishes; otherwise the interrupt and the deadline are noticed
    // after about 5 ms.
    job.wait_for(5ms);
  }
  // Only the interrupt breaks out of the loop. The empty optional keeps that apart from a failure,
  // which is an Answer of its own.
  cancel.cancel();
  return std::nullopt;
}

// 20 bytes give 84, raised to 128; 100 bytes give 164; 2,000 bytes give 2,064, lowered to 1,024.
std::uint32_t polish_tokens(std::size_t protected_bytes) {
  return std::uint32_t(std::clamp<std::size_t>(protected_bytes + 64, 128, 1024));
}

// Integer division from left to right: 1,000 characters give 333, then 999, then 499, and with the
// 256 added 755 tokens. The cap applies before the addition, so the result lies within 256..4,096.
std::uint32_t rewrite_tokens(std::size_t selection_characters) {
  return std::uint32_t(std::min<std::size_t>(selection_characters / 3 * 3 / 2, 3840) + 256);
}

// The token count follows the protected text, because that is what the model sees and has to
// repeat, placeholders included.
Request polish_request(core::dictation::AppCategory category, const std::vector<std::string>& terms,
                       const std::string& protected_text) {
  return {core::dictation::polish_instructions(category, terms), core::dictation::polish_prompt(protected_text),
          polish_tokens(protected_text.size()), 3000ms};
}

Request command_request(const std::string& protected_instruction, const std::string& protected_selection,
                        std::size_t selection_characters) {
  return {std::string(core::dictation::command_instructions()),
          core::dictation::command_prompt(protected_instruction, protected_selection),
          rewrite_tokens(selection_characters), 15000ms};
}

// The placeholders go back in before the bound is checked, so the original is compared with text
// that holds real values again. An answer that cannot be restored or exceeds the bound gives
// nullopt, which polish reports as a failure.
std::optional<std::string> accept_polish(std::string_view before, const core::dictation::ProtectedText& protected_text,
                                         std::string_view answer) {
  auto cleaned = core::dictation::clean_model_output(answer, before, std::nullopt);
  auto restored = protected_text.restore(cleaned, false);
  if (!restored || !core::dictation::polish_output_is_bounded(before, *restored)) return std::nullopt;
  return std::move(*restored);
}

// The answer may contain placeholders of both texts, so two restores run in turn, the second on
// the result of the first. Either one failing rejects the whole answer, so no partly restored text
// gets out. The bound is measured against the selection alone.
std::optional<std::string> accept_rewrite(std::string_view selection,
                                          const core::dictation::ProtectedText& protected_instruction,
                                          const core::dictation::ProtectedText& protected_selection,
                                          std::string_view answer) {
  auto cleaned = core::dictation::clean_model_output(answer, selection, protected_instruction.text);
  auto with_selection = protected_selection.restore(cleaned, true);
  if (!with_selection) return std::nullopt;
  auto restored = protected_instruction.restore(*with_selection, true);
  if (!restored || !core::dictation::rewrite_output_is_bounded(selection, *restored)) return std::nullopt;
  return std::move(*restored);
}

Polish polish(const window_shell::AppHandle& app, const core::dictation::ReplacedText& replaced,
              core::dictation::AppCategory category, const std::vector<std::string>& terms,
              const Interrupt& interrupt) {
  if (interrupt.raised()) return {Polish::Kind::interrupted, {}, {}};
  // Comes before the length checks, so a text that can be polished locally is handled whatever its
  // size and without a request.
  if (auto local = core::dictation::polish_locally(replaced, category, terms))
    return {Polish::Kind::without_model, std::move(*local), {}};
  if (replaced.text.size() > kLongestPolish) return {Polish::Kind::skipped, {}, {}};
  auto protected_text = core::dictation::protect_text_keeping(replaced.text, core::new_uuid(), replaced.ranges);
  // A text of 1,990 bytes passes the first check, but if placeholders bring it to 2,010 it is
  // skipped here.
  if (protected_text.text.size() > kLongestPolish) return {Polish::Kind::skipped, {}, {}};
  auto answer = rewrite(app, polish_request(category, terms, protected_text.text), interrupt);
  // Two layers: an empty optional is the interrupt, an empty expected inside it a failed request.
  // Only after both tests may the text be read with **answer.
  if (!answer) return {Polish::Kind::interrupted, {}, {}};
  if (!*answer) return {Polish::Kind::failed, {}, answer->error()};
  if (auto accepted = accept_polish(replaced.text, protected_text, **answer))
    return {Polish::Kind::by_model, std::move(*accepted), {}};
  return {Polish::Kind::failed, {}, failed("Polish returned something unexpected.")};
}

Command command(const window_shell::AppHandle& app, const std::string& instruction, const std::string& selection,
                const Interrupt& interrupt) {
  if (interrupt.raised()) return {Command::Kind::interrupted, {}};
  // Each text is protected under an id of its own, which lets accept_rewrite restore the two
  // separately from one answer.
  auto protected_selection = core::dictation::protect_text(selection, core::new_uuid());
  auto protected_instruction = core::dictation::protect_text(instruction, core::new_uuid());
  // The budget is counted on the selection before protection, so placeholder lengths do not change
  // it.
  auto answer = rewrite(
      app, command_request(protected_instruction.text, protected_selection.text, scalar_count(selection)), interrupt);
  if (!answer) return {Command::Kind::interrupted, {}};
  if (*answer) {
    if (auto accepted = accept_rewrite(selection, protected_instruction, protected_selection, **answer))
      return {Command::Kind::rewritten, std::move(*accepted)};
    return {Command::Kind::failed, "The rewrite came back unusable. Your text is unchanged."};
  }
  const auto& failure = answer->error();
  switch (failure.kind) {
    case Kind::unavailable:
      // Passed on as it is, without the note about unchanged text that the other failures carry.
      return {Command::Kind::failed, failure.sentence};
    case Kind::timed_out:
      return {Command::Kind::failed, "That rewrite took too long. Your text is unchanged."};
    case Kind::failed:
      break;
  }
  // The stored sentence ends with its own full stop, so the two join as "Cancelled. Your text is
  // unchanged."
  return {Command::Kind::failed, failure.sentence + " Your text is unchanged."};
}

}  // namespace quorbit::desktop::dictation::model
