// Answers and one-shot replies of page calls. See ipc.h.
#include "desktop/window_shell/ipc.h"

#include <cstdio>

#include <fmt/format.h>

namespace quorbit::desktop::window_shell {

namespace json = core::json;

// Encodes results and failures as JSON text and carries each answer to its caller once. A Reply's
// state is its right to answer: sending consumes it, and destroying or overwriting an unsent Reply
// sends a failure.
Answer Answer::result(const json::Value& value) { return json_text(json::to_compact(value)); }

Answer Answer::failure(std::string_view sentence) {
  return {Kind::failure, json::to_compact(json::Value(std::string(sentence)))};
}

std::string Answer::failure_text() const {
  if (kind != Kind::failure) return {};
  auto value = json::parse(body);
  if (value && value->is_string()) return value->get<std::string>();
  // A body that is not a JSON string is returned as it stands.
  return body;
}

Reply::Reply(std::string command, Sink sink)
    : state_(std::make_unique<State>(State{std::move(command), std::move(sink)})) {}

Reply& Reply::operator=(Reply&& other) noexcept {
  if (this != &other) {
    // The call held so far is answered before its state is replaced.
    abandon();
    state_ = std::move(other.state_);
  }
  return *this;
}

Reply::~Reply() { abandon(); }

void Reply::send(Answer answer) {
  if (!state_) return;
  // Emptied before the sink runs, so a send from within it is ignored.
  auto state = std::move(state_);
  if (state->sink) state->sink(std::move(answer));
}

void Reply::abandon() {
  if (!state_) return;
  auto command = state_->command;
  std::fprintf(stderr, "Could not answer the command %s: it stopped without a result\n", command.c_str());
  send(Answer::failure(fmt::format("Quorbit could not finish {}. Please try again.", command)));
}

}  // namespace quorbit::desktop::window_shell
