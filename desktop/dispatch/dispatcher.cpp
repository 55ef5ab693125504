// The command dispatcher. See dispatcher.h.
#include "desktop/dispatch/dispatcher.h"

#include <cassert>

#include "core/tasks/tasks.h"

namespace quorbit::desktop::dispatch {

// Takes a request by command name through a sorted table, checks the calling window against the
// command's callers, and runs the body either at once or on the task pool. The table must be
// frozen before the first lookup, which the Dispatcher's constructor sees to; after that it is
// shared as const. Once a name is found, every path ends in a reply, be it a refusal, the body's
// answer or a shutdown sentence.
std::string camel_case(std::string_view snake) {
  std::string out;
  bool upper = false;
  for (char c : snake) {
    if (c == '_') {
      // An underscore before any output is dropped without raising the next letter: "_request_id"
      // gives "requestId".
      upper = !out.empty();
      continue;
    }
    out += upper ? static_cast<char>(std::toupper(static_cast<unsigned char>(c))) : c;
    upper = false;
  }
  return out;
}

namespace detail {
std::string invalid_args(std::string_view key, std::string_view name, std::string_view reason) {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, name, reason);
}
}  // namespace detail

bool Callers::admits(std::string_view label) const {
  return std::ranges::any_of(patterns_, [label](std::string_view pattern) {
    // Without its star, "editor-*" is the prefix "editor-", and "*" is the empty prefix, which
    // every label starts with.
    if (pattern.ends_with('*')) return label.starts_with(pattern.substr(0, pattern.size() - 1));
    return label == pattern;
  });
}

std::string Callers::refusal(std::string_view name) const {
  return refusal_.empty() ? window_shell::not_allowed_sentence(name) : refusal_;
}

void CommandTable::freeze() {
  std::sort(commands_.begin(), commands_.end(), [](const Command& a, const Command& b) { return a.name < b.name; });
  // Sorting has put equal names side by side, so comparing neighbours is enough to find a
  // duplicate.
  for (std::size_t i = 1; i < commands_.size(); ++i)
    assert(commands_[i - 1].name != commands_[i].name && "command declared twice");
  frozen_ = true;
}

const CommandTable::Command* CommandTable::find(std::string_view name) const {
  assert(frozen_);
  auto it = std::lower_bound(commands_.begin(), commands_.end(), name,
                             [](const Command& c, std::string_view n) { return c.name < n; });
  // lower_bound gives the first name not below the one asked for, which may be another command:
  // "open" can land on "open_file".
  if (it == commands_.end() || it->name != name) return nullptr;
  return &*it;
}

std::vector<std::string_view> CommandTable::names() const {
  std::vector<std::string_view> out;
  for (const auto& c : commands_) out.push_back(c.name);
  return out;
}

namespace {

// Runs a command body so that it answers once whatever happens inside it.
void answer(const CommandTable::Command& command, const window_shell::AppHandle& app,
            window_shell::IpcRequest& request) {
  window_shell::Answer result;
  try {
    result = command.run(Call{app, command.name, request.args, request.window});
  } catch (const std::exception& e) {
    // The exception's text goes to standard error only; the window gets a general sentence.
    std::fprintf(stderr, "Could not run the command %s: %s\n", command.name.c_str(), e.what());
    result = window_shell::Answer::failure(fmt::format("Quorbit could not finish {}. Please try again.", command.name));
  } catch (...) {
    std::fprintf(stderr, "Could not run the command %s: unknown fault\n", command.name.c_str());
    result = window_shell::Answer::failure(fmt::format("Quorbit could not finish {}. Please try again.", command.name));
  }
  // Sent outside the try block, so a fault while sending is not mistaken for one in the body and
  // answered twice.
  request.reply.send(std::move(result));
}

}  // namespace

Dispatcher::Dispatcher(CommandTable table) {
  table.freeze();
  table_ = std::make_shared<const CommandTable>(std::move(table));
}

bool Dispatcher::dispatch(const window_shell::AppHandle& app, window_shell::IpcRequest& request) const {
  const auto* command = table_->find(request.command);
  if (!command) return false;
  if (!command->callers.admits(request.window)) {
    request.reply.send(window_shell::Answer::failure(command->callers.refusal(command->name)));
    return true;
  }
  if (command->execution == Execution::sync) {
    answer(*command, app, request);
    return true;
  }
  // The task owns the request; the table outlives it through the shared pointer.
  auto owned = std::make_shared<window_shell::IpcRequest>(std::move(request));
  // The command pointer points into the table, so the task holds the table as well and stays valid
  // without the Dispatcher.
  auto posted =
      core::task_pool().post([table = table_, command, app, owned]() mutable { answer(*command, app, *owned); });
  // The request was moved from above, so the reply must go through the shared copy, which is still
  // held here when the pool refuses the task.
  if (!posted) owned->reply.send(window_shell::Answer::failure("Quorbit is shutting down."));
  return true;
}

}  // namespace quorbit::desktop::dispatch
