// Blocking steps of commands and background flows: each is one closure that may block
// (file reads, image work, dialogs, platform calls that wait on the system, work under
// the library service's slot) and is run on the blocking pool, never on the main loop
// or a worker of the task pool. The steps live beside the feature they serve
// (desktop/<feature>/steps.h); they answer a StepResult: the value, or the user's sentence.
#pragma once

#include <expected>
#include <string>
#include <type_traits>
#include <utility>

#include "core/tasks/tasks.h"

namespace quorbit::desktop::dispatch {

template <class T>
using StepResult = std::expected<T, std::string>;

// Runs a step on the blocking pool and waits for its answer.
template <class F>
auto on_blocking_pool(F&& step) -> std::invoke_result_t<std::decay_t<F>> {
  return core::blocking_pool().submit(std::forward<F>(step)).get();
}

}  // namespace quorbit::desktop::dispatch
