// The editor instruction's class. See instruction.h.
#include "desktop/records/instruction.h"

#include <algorithm>
#include <string_view>
#include <variant>

#include "core/intent/request.h"
#include "core/intent/vocabulary.h"

namespace quorbit::desktop::records {

namespace json = core::json;

namespace {

json::Value action(std::string_view name) {
  json::Value out = json::Value::object();
  out["action"] = std::string(name);
  return out;
}

bool is_redo(const std::string& instruction) {
  auto words = core::intent::vocabulary::ordered_words(instruction);
  if (std::find(words.begin(), words.end(), "redo") == words.end()) return false;
  return std::all_of(words.begin(), words.end(),
                     [](const std::string& w) { return w == "it" || w == "please" || w == "redo" || w == "that"; });
}

}  // namespace

json::Value classify_instruction(const std::string& instruction) {
  using core::intent::CancelTarget;
  using core::intent::LocalCommand;
  if (instruction.size() > kMaxInstructionBytes) return json::Value::object();
  auto intent = core::intent::RequestIntent::classify(instruction);
  if (intent.parsed_local_command) {
    const auto& command = intent.parsed_local_command->command;
    if (std::holds_alternative<LocalCommand::Undo>(command)) return action("undo");
    if (const auto* cancel = std::get_if<LocalCommand::Cancel>(&command)) {
      switch (cancel->target.kind) {
        case CancelTarget::Kind::Latest:
          return action("cancel_latest");
        case CancelTarget::Kind::Oldest:
          return action("cancel_oldest");
        case CancelTarget::Kind::All:
          return action("cancel_all");
        case CancelTarget::Kind::Request: {
          auto out = action("cancel_number");
          out["number"] = cancel->target.request;
          return out;
        }
      }
    }
  }
  if (is_redo(instruction)) return action("redo");
  return json::Value::object();
}

}  // namespace quorbit::desktop::records
