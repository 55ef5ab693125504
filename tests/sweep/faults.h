// The test-only controller behind the I/O seam (core/files/io.h) and the SQLite test
// VFS: it numbers every I/O call of an operation from 1 (our own file calls and the
// writes, flushes, truncations and deletions SQLite makes through the VFS, in one
// sequence) and acts at the n-th one:
//
//   fail       the call fails with an errno value (EIO or ENOSPC); SQLite sees the
//              matching I/O error
//   crash      the process ends there (_exit), as a kill would end it: everything the
//              calls before it handed to the kernel stays
//   power_cut  the process ends there after undoing what a power cut would lose: data
//              written to a file since its last fsync, and every name created, renamed,
//              linked or removed in a folder since that folder's last fsync (newest
//              first). SQLite's own files are taken as durable at each write: SQLite
//              keeps its own durability rules and is not what is checked here.
//
// A crash or power cut at point calls()+1 means "right after the operation returned".
// Flushes are not run (they are modelled), which keeps a sweep of thousands of runs
// fast. Everything written before start() counts as durable.
//
// One controller per process; start() and stop() bracket the operation under test.
#pragma once

#include <cerrno>
#include <cstdint>
#include <string>
#include <vector>

#include "core/files/io.h"

namespace quorbit::testing {

enum class Fault { none, fail, crash, power_cut };

// The I/O calls of SQLite files, beside the seam's own kinds.
enum class DbCall { write, sync, truncate, remove };

// The exit status of a child ended at its fault point.
inline constexpr int kCrashedStatus = 86;

class FaultController {
 public:
  static FaultController& instance();

  // Installs the seam's interceptor and the VFS counting; the n-th call (from 1) gets
  // the fault, or the n-th call of one kind ("fsync", "rename", "db_write" …) when a
  // kind is given. at == 0 only counts.
  void start(Fault fault, std::uint64_t at, int error = EIO, std::string kind = {});
  // Uninstalls; the model of unsynced changes is kept for end_process().
  void stop();
  // In crash and power_cut mode: ends the process now, as at a fault point (used for
  // the point right after the operation).
  [[noreturn]] void end_process();

  bool active() const { return active_; }
  std::uint64_t calls() const { return calls_; }
  bool fired() const { return fired_; }
  // "rename tmp → settings.json" of the call that got the fault, for messages.
  const std::string& fired_call() const { return fired_call_; }
  // The kind of each numbered call of the last counting run ("fsync", "db_write" …).
  const std::vector<std::string>& kinds() const { return kinds_; }

  // A folder on the same file system as the files under test, outside them: the power
  // cut model keeps there the files a rename replaced or an unlink removed.
  void set_scratch(std::string folder) { scratch_ = std::move(folder); }

  // Called by the VFS for each SQLite call: 0 to run it, an errno value to fail it. Ends
  // the process at a crash point.
  int on_db_call(DbCall call, const char* path);

 private:
  FaultController() = default;
  int point(const char* kind, const std::string& what);

  Fault fault_ = Fault::none;
  std::uint64_t at_ = 0;
  int error_ = EIO;
  std::string kind_;              // counts only this kind toward at_ when set
  std::uint64_t calls_ = 0;       // every call
  std::uint64_t kind_calls_ = 0;  // calls of kind_
  bool fired_ = false;
  bool active_ = false;
  std::string fired_call_;
  std::vector<std::string> kinds_;
  std::string scratch_;
  friend class SeamInterceptor;
};

// Registers the fault VFS as SQLite's default (once per process; idempotent).
void install_fault_vfs();

}  // namespace quorbit::testing
