// Handing back the pages of code a quiet process is not running.
//
// A program's code and read-only data, and its libraries', are pages of their files: the
// kernel maps each one in the first time it is read and, while memory lasts, leaves it
// mapped for the life of the process. A tray program that has taken captures, opened the
// editor and drawn its pages holds all of that code (WebKit's layout and script engine,
// GTK, the recognition engines, Mesa's compiler in the web process) long after the user
// went back to other work: in an idle Quorbit, most of what its processes hold.
//
// release_code_pages drops this process's mappings of those pages. It frees no memory by
// itself: the pages stay in the kernel's page cache, which gives them up when memory is
// wanted, but no process of ours holds them any more. The next instruction that needs
// one maps it again from there (a minor fault, no disk read while the cache keeps it,
// the kernel mapping its neighbours along with it). Only segments
// that nothing in the process ever writes are dropped: for each loaded object (the
// program, every library, the web process's modules) the segments its program headers
// mark neither writable nor relocation-protected. The relocated data (pointer tables,
// the GOT) that the loader wrote is a private copy the file no longer holds, and is kept;
// an object with text relocations is skipped whole. The walk holds the loader's lock, so
// no object is unmapped or replaced under it, and threads running the code go on
// unharmed (they fault it back in).
//
// QuietWatch decides when: from the process's processor time and its resident file
// pages, sampled at regular intervals. The process is active in a stretch between two
// samples when it ran more than a small share of one processor or mapped code back in
// (its resident file pages grew by 256 KiB or more: it drew, captured, recognised). Once
// a whole quiet period has passed since it was last active, and it has been active since
// the last release, the watch says release. Only the code an idle process runs comes
// back meanwhile, a few pages at a time. release_when_quiet runs the two on a thread of
// its own for the life of the process.
//
// Thread-safe: release_code_pages may be called from any thread, at any time.
#pragma once

#include <chrono>
#include <cstddef>

namespace quorbit::core::process {

struct ReleasedPages {
  std::size_t segments = 0;  // segments given back
  std::size_t bytes = 0;     // the address space they cover (resident or not)
};

ReleasedPages release_code_pages();

class QuietWatch {
 public:
  // quiet: how long the process must have been quiet; busy_share: the share of one
  // processor above which a stretch is active (0.02: 20 ms a second).
  QuietWatch(std::chrono::nanoseconds quiet, double busy_share);

  // One sample: the process's processor time, its resident file pages (bytes) and the
  // monotonic clock. True when `quiet` has passed since the first sample or since the
  // process was last active, provided it has been active since the last time this said
  // true. A new watch counts as active (a process that launches and sits idle gives
  // its launch code back).
  bool sample(std::chrono::nanoseconds cpu, std::size_t file_bytes, std::chrono::steady_clock::time_point now);

  // Takes a sample as the start of the next stretch without judging the one before it:
  // after a release, whose own work and fall in resident pages are no activity.
  void rebase(std::chrono::nanoseconds cpu, std::size_t file_bytes, std::chrono::steady_clock::time_point now);

  static constexpr std::size_t kCodeBackIn = 256 * 1024;  // growth of resident file pages that is activity

 private:
  std::chrono::nanoseconds quiet_;
  double busy_share_;
  bool sampled_ = false;                 // the last_ fields hold a sample
  std::chrono::nanoseconds last_cpu_{};  // the previous sample
  std::size_t last_file_bytes_ = 0;
  std::chrono::steady_clock::time_point last_at_{};
  std::chrono::steady_clock::time_point active_until_{};  // the end of the last active stretch
  bool armed_ = true;                                     // active since the last release
};

struct QuietRelease {
  std::chrono::milliseconds quiet{std::chrono::seconds(30)};
  std::chrono::milliseconds interval{std::chrono::seconds(5)};  // between samples
  double busy_share = 0.02;
};

// Starts the watch on a detached thread that samples this process every
// settings.interval and gives back its code pages whenever it has gone quiet.
void release_when_quiet(QuietRelease settings);

}  // namespace quorbit::core::process
