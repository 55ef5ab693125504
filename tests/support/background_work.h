// Work a test's program leaves running — the library's text recognition of a capture it
// saved, recognition warming up after a launch, the library's preparation — ends before
// the process's static objects are destroyed, as it does at the program's own end
// (desktop/app/run.cpp): Tesseract's word-list cache and OpenCV's thread storage are
// static objects, and a recognition still running while they go corrupts the heap.
// Including this header registers the ending once for the whole test program.
#pragma once

#include <gtest/gtest.h>

#include "core/tasks/tasks.h"

namespace quorbit::test_support {

class BackgroundWorkEnds : public ::testing::Environment {
 public:
  void TearDown() override {
    core::task_pool().shutdown();  // first: commands may still hand work to the blocking pool
    core::blocking_pool().shutdown();
  }
};

[[maybe_unused]] inline const auto* const background_work_ends =
    ::testing::AddGlobalTestEnvironment(new BackgroundWorkEnds);

}  // namespace quorbit::test_support
