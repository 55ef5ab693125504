// The sweep driver; what a sweep runs and checks is described in sweep.h.
#include "tests/sweep/sweep.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <fmt/format.h>

namespace quorbit::testing {
namespace {

// The points of a sweep over n calls (see sweep.h).
std::vector<std::uint64_t> choose_points(std::uint64_t n, const std::vector<std::string>& kinds, std::size_t max) {
  // A set, because the spread and the first and last calls of a kind can name the same point; it
  // also gives the points in rising order.
  std::set<std::uint64_t> points;
  if (n <= max) {
    for (std::uint64_t i = 1; i <= n; ++i) points.insert(i);
  } else {
    // With n = 1000 and max = 120 the step is 999/119: i = 0 gives 1, i = 1 gives 9, i = 119 gives
    // 1000. The divisor asks for a max of at least two here. The points added below can take the
    // total above max.
    for (std::size_t i = 0; i < max; ++i) points.insert(1 + (n - 1) * i / (max - 1));
    std::map<std::string, std::pair<std::uint64_t, std::uint64_t>> seen;
    for (std::uint64_t i = 0; i < kinds.size(); ++i) {
      // Call numbers start at 1, the index at 0. For open, write, write, fsync the range of write
      // becomes 2 to 3 and that of open stays 1 to 1.
      auto [it, fresh] = seen.try_emplace(kinds[i], i + 1, i + 1);
      if (!fresh) it->second.second = i + 1;
    }
    for (const auto& [kind, range] : seen) {
      points.insert(range.first);
      points.insert(range.second);
    }
  }
  return {points.begin(), points.end()};
}

void copy_folder(const fs::path& from, const fs::path& to) {
  // Without this, files left by the last run would mix with the fresh copy.
  fs::remove_all(to);
  fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks);
}

std::string describe(Fault fault, std::uint64_t at, const std::vector<std::string>& kinds) {
  const std::uint64_t n = kinds.size();
  const char* mode = fault == Fault::fail ? "failing" : fault == Fault::crash ? "a crash at" : "a power cut at";
  // A point past the last call has no kind to look up; it is the one right after the operation.
  if (at > n) return fmt::format("{} the end", mode);
  return fmt::format("{} call {} of {} ({})", mode, at, n, kinds.at(at - 1));
}

}  // namespace

void Arm::start() { FaultController::instance().start(fault_, at_, error_); }

void Arm::done() {
  auto& controller = FaultController::instance();
  const std::uint64_t calls = controller.calls();
  controller.stop();
  // An earlier point would have ended the process inside the operation. With 40 calls made, only
  // at_ == 41 ends it here, after stop(), which keeps the model of unflushed changes.
  if ((fault_ == Fault::crash || fault_ == Fault::power_cut) && at_ == calls + 1) controller.end_process();
}

std::string SweepReport::table_row() const {
  // Broken runs take precedence in the last column, so a row with both broken and resumed runs
  // shows only the broken count.
  return fmt::format("| {} | {} | {} | {} | {} | {} |", name, points, failures, crashes, power_cuts,
                     !broken.empty() ? fmt::format("{} broken", broken.size())
                     : resumed > 0   ? fmt::format("whole ({} completed by a second run)", resumed)
                                     : std::string("whole"));
}

SweepReport sweep(const Operation& operation, const fs::path& work, bool power_cuts) {
  SweepReport report;
  report.name = operation.name;
  install_fault_vfs();
  auto& controller = FaultController::instance();
  const fs::path scratch = work / "scratch";
  fs::create_directories(scratch);
  controller.set_scratch(scratch.string());
  const fs::path prepared = work / "prepared";
  fs::create_directories(prepared);
  // The state is built once and copied for each run, so all runs start from the same files.
  operation.prepare(prepared);
  const fs::path folder = work / "run";

  copy_folder(prepared, folder);
  const Observation before = operation.observe(folder, false);
  // Observing opens the store, which may itself change files, so the counting run gets a new copy.
  copy_folder(prepared, folder);
  Arm counting(Fault::none, 0, 0);
  if (Answer answer = operation.run(folder, counting)) {
    report.broken.push_back(fmt::format("the operation fails without faults: {}", *answer));
    return report;
  }
  // Taken out now, because the next start() clears both in the controller.
  const std::uint64_t n = controller.calls();
  const std::vector<std::string> kinds = controller.kinds();
  report.points = n;
  const Observation after = operation.observe(folder, false);
  for (const auto& problem : before.problems) report.broken.push_back("before: " + problem);
  for (const auto& problem : after.problems) report.broken.push_back("after: " + problem);
  // A problem present without faults would come back in the runs below and say nothing about them.
  if (!report.broken.empty()) return report;

  // Compares what a run left with the two clean states. reached_end means the operation answered
  // success, which rules out the state before; a failed or crashed run may leave either one.
  auto judge = [&](const std::string& what, const Answer& answer, bool reached_end, bool crashed) {
    const Observation seen = operation.observe(folder, crashed);
    for (const auto& problem : seen.problems) report.broken.push_back(fmt::format("{}: {}", what, problem));
    const bool is_before = seen.state == before.state;
    const bool is_after = seen.state == after.state;
    // The second run works on the folder as observe left it, without faults and in this process.
    // If it does not reach the state after, both its own message and the one about the state in
    // between are reported.
    if (!is_before && !is_after && operation.resumable) {
      Arm again(Fault::none, 0, 0);
      const Answer second = operation.run(folder, again);
      const Observation resumed = operation.observe(folder, crashed);
      if (!second && resumed.state == after.state && resumed.problems.empty()) {
        ++report.resumed;
        return;
      }
      report.broken.push_back(fmt::format("{}: running the operation again does not complete it: {}{}", what,
                                          second.value_or("success"),
                                          resumed.problems.empty() ? "" : "; " + resumed.problems.front()));
    }
    if (!is_before && !is_after) {
      report.broken.push_back(
          fmt::format("{}: the state is neither the one before nor the one after:\n{}\nbefore:\n{}\nafter:\n{}", what,
                      seen.state, before.state, after.state));
    } else if (reached_end && !answer && !is_after) {
      report.broken.push_back(fmt::format("{}: the operation answered success but the state is the one before", what));
    }
  };

  const std::vector<std::uint64_t> points = choose_points(n, kinds, operation.max_points);
  for (std::uint64_t at : points) {
    copy_folder(prepared, folder);
    Arm arm(Fault::fail, at, at % 2 ? EIO : ENOSPC);
    Answer answer = operation.run(folder, arm);
    ++report.failures;
    const std::string what = describe(Fault::fail, at, kinds);
    if (controller.fired() && !answer) {
      // A failure the operation may ignore (removing its own temporary file, say) still
      // must leave the state after.
      judge(what, answer, true, false);
    } else {
      // An Answer holding an empty string still counts as a failure, but tells the user nothing.
      if (answer && answer->empty()) report.broken.push_back(what + ": an error without a sentence");
      judge(what, answer, !answer.has_value(), false);
    }
  }

  std::vector<Fault> endings{Fault::crash};
  if (power_cuts) endings.push_back(Fault::power_cut);
  for (Fault fault : endings) {
    std::vector<std::uint64_t> at_points = points;
    // The extra point lies after the last call and is the one Arm::done() acts on.
    at_points.push_back(n + 1);
    for (std::uint64_t at : at_points) {
      copy_folder(prepared, folder);
      // Output still buffered here would be copied into the child and printed twice, as the child
      // flushes too.
      std::fflush(nullptr);
      const pid_t child = ::fork();
      // The child leaves through _exit, so the exit handlers and static destructors of the test
      // program do not run in it.
      if (child == 0) {
        Arm arm(fault, at, EIO);
        Answer answer = operation.run(folder, arm);
        std::fflush(nullptr);
        ::_exit(answer ? 1 : 0);
      }
      int status = 0;
      // A signal can interrupt the wait before the child has ended; then it waits again.
      while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
      }
      (fault == Fault::crash ? report.crashes : report.power_cuts) += 1;
      const std::string what = describe(fault, at, kinds);
      // A signal is not one of the planned endings, so the run is reported without judging its
      // state.
      if (!WIFEXITED(status)) {
        report.broken.push_back(fmt::format("{}: the child died with signal {}", what, WTERMSIG(status)));
        continue;
      }
      const int code = WEXITSTATUS(status);
      // The child answers by exit status: kCrashedStatus at its fault point, 0 for success, 1 for
      // an error sentence, whose text stays in the child.
      const bool crashed = code == kCrashedStatus;
      // Ended right after the operation returned: it answered success (only a success
      // reaches that point with nothing left to fire).
      const bool after_success = crashed && at == n + 1;
      Answer answer;
      // Any text makes judge() accept the state before as well as the one after. With n = 40, a
      // crash at 12 gets one, while a crash at 41 keeps nullopt and must show the state after.
      if (crashed && !after_success) answer = "crashed";
      if (!crashed && code != 0) answer = "failed";
      judge(what, answer, !answer, crashed);
    }
  }
  fs::remove_all(folder);
  return report;
}

std::vector<std::string> temporary_files(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  // A folder that cannot be opened sets ec and gives an empty list instead of throwing.
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (name.starts_with(".tmp") || name.ends_with(".tmp") || name.ends_with(".partial") ||
        name.starts_with(".quorbit-backup-") || name.starts_with(".quorbit-restore-")) {
      out.push_back(fs::relative(it->path(), folder).string());
    }
  }
  // Directory iteration has no fixed order; sorting gives the same list each time.
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> files_containing(const fs::path& folder, std::string_view needle) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(folder, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    // The whole file is read at once, so a needle cannot be missed for lying across two blocks.
    std::string bytes{std::istreambuf_iterator<char>(in), {}};
    if (bytes.find(needle) != std::string::npos) out.push_back(fs::relative(it->path(), folder).string());
  }
  return out;
}

}  // namespace quorbit::testing
