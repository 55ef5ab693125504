// What every sweep test shares: a memory-backed folder of its own (a sweep copies its
// prepared store hundreds of times) and the check that a sweep found every run whole.
#pragma once

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>

#include "library/tests/fixtures.h"
#include "tests/sweep/sweep.h"

namespace quorbit::testing {

using WorkFolder = library::testing::TempDir;

inline std::string file_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Writes bytes over part of a file, the way a damaged disk or an outside hand would.
inline void write_bytes(const fs::path& path, std::uint64_t offset, const std::string& bytes) {
  std::fstream file(path, std::ios::binary | std::ios::in | std::ios::out);
  file.seekp(static_cast<std::streamoff>(offset));
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Sweeps the operation and reports every run that was not whole; prints its row of the
// sweep table.
inline void expect_whole(const Operation& op) {
  WorkFolder work;
  const SweepReport report = sweep(op, work.path());
  std::printf("%s\n", report.table_row().c_str());
  EXPECT_GT(report.points, 0u) << op.name;
  for (const auto& broken : report.broken) ADD_FAILURE() << op.name << ": " << broken;
}

}  // namespace quorbit::testing
