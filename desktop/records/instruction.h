// What an editor instruction asks of the editor itself, before any model sees it: undo,
// redo, or cancelling planned requests.
//
//   {"action": "undo" | "redo" | "cancel_latest" | "cancel_oldest" | "cancel_all"}
//   {"action": "cancel_number", "number": n}
//   {}  for everything else, and for an instruction over kMaxInstructionBytes
//
// Pure; any thread.
#pragma once

#include <cstddef>
#include <string>

#include "core/json/json.h"

namespace quorbit::desktop::records {

// The longest instruction (and transcript text), in bytes of UTF-8.
inline constexpr std::size_t kMaxInstructionBytes = 32'000;

core::json::Value classify_instruction(const std::string& instruction);

}  // namespace quorbit::desktop::records
