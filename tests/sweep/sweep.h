// The sweep driver: runs one store operation once to number its I/O calls (our file
// calls and SQLite's, faults.h), then for each chosen point n
//   fail       fails the n-th call (EIO on odd n, ENOSPC on even n) in this process;
//   crash      ends a forked child at the n-th call, and once right after the operation;
//   power cut  the same, undoing what was not yet flushed;
// and after each run reopens the store as the program does and compares its state with
// the states before and after a clean run. A run is whole when
//   - a failed operation answered an error sentence, never success;
//   - the state is the one before or the one after, never one in between (unless the
//     operation is resumable and a second run completes it); an
//     operation that answered success (a power cut right after it included) left the
//     state after;
//   - the store's own checks pass (observe reports problems: integrity, verification,
//     temporary files).
//
// Points: every call when an operation makes at most `max_points`; otherwise
// `max_points` points spread evenly over 1..N, plus the first and the last call of each
// kind (so no kind of call, a folder flush say, is ever skipped).
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "tests/sweep/faults.h"

namespace quorbit::testing {

namespace fs = std::filesystem;

// Brackets the operation inside a run: start() right before it, done() right after.
class Arm {
 public:
  Arm(Fault fault, std::uint64_t at, int error) : fault_(fault), at_(at), error_(error) {}
  void start();
  // After the operation: stops counting; a crash planned for the point after the
  // operation happens here.
  void done();

 private:
  Fault fault_;
  std::uint64_t at_;
  int error_;
};

// The answer of the operation: nullopt for success, else its error sentence.
using Answer = std::optional<std::string>;

struct Observation {
  std::string state;                  // what a user can see of the store, in a canonical text
  std::vector<std::string> problems;  // broken rules found on reopening
};

struct Operation {
  std::string name;
  // Builds the state before the operation in an empty folder (no faults); closes it.
  std::function<void(const fs::path& folder)> prepare;
  // Opens the store as the program does, calls arm.start() right before the
  // operation and arm.done() right after it, and answers.
  std::function<Answer(const fs::path& folder, Arm& arm)> run;
  // Reopens as the program does and describes what it finds; `crashed` says whether the
  // process ended in the middle (some leftovers are allowed only then).
  std::function<Observation(const fs::path& folder, bool crashed)> observe;
  std::size_t max_points = 120;
  // An operation of several steps that its own rules let stop half-way (undoing an
  // import trashes its items one by one before it marks the import undone): a state in
  // between is whole when running the operation again, without faults, reaches the
  // state after.
  bool resumable = false;
};

struct SweepReport {
  std::string name;
  std::uint64_t points = 0;  // I/O calls of the operation
  std::uint64_t failures = 0, crashes = 0, power_cuts = 0;
  std::uint64_t resumed = 0;        // runs of a resumable operation completed by a second run
  std::vector<std::string> broken;  // one sentence per run that was not whole
  std::string table_row() const;
};

// Runs the sweep in a fresh folder below `work`.
SweepReport sweep(const Operation& operation, const fs::path& work, bool power_cuts = true);

// Files and folders below `folder` whose names look like temporary files (".tmp…",
// "….tmp", "….partial", ".quorbit-backup-…", ".quorbit-restore-…"), relative paths.
std::vector<std::string> temporary_files(const fs::path& folder);

// The bytes of every file below `folder` that contain `needle`, as relative paths.
std::vector<std::string> files_containing(const fs::path& folder, std::string_view needle);

}  // namespace quorbit::testing
