// The developer commands. See developer.h.
#include "desktop/developer/developer.h"

#include <exception>

#include "core/activity/lease.h"
#include "core/tasks/tasks.h"
#include "desktop/library_service/state.h"

namespace quorbit::desktop::developer {

namespace {

// Returned as a bare unexpected, so the one sentence converts to the different expected type of
// each command that refuses.
std::unexpected<std::string> refuse() { return std::unexpected(std::string(kNotInThisBuild)); }

// Runs a job on the blocking pool; a job that throws answers its description.
template <class Job>
auto run_job(Job job) -> std::invoke_result_t<Job&> {
  using R = std::invoke_result_t<Job&>;
  // The get() makes the calling task wait for the job and rethrows here whatever the job threw, so
  // both ways of failing reach the caller as an ordinary error string. R therefore has to be an
  // expected whose error can be built from a string.
  try {
    return core::blocking_pool().submit(std::move(job)).get();
  } catch (const std::exception& e) {
    return R(std::unexpected(std::string(e.what())));
  } catch (...) {
    return R(std::unexpected(std::string("The developer task stopped.")));
  }
}

// The first field can be a plain true because developer_status answers before starting this job
// when the tools are off.
std::expected<DeveloperStatus, std::string> status_job(const window_shell::AppHandle& app) {
  auto active = library_service::active_library(app);
  if (!active) return std::unexpected(active.error());
  return DeveloperStatus{true, active->test, active->path};
}

// The jobs that change the test library are the library service's; until it offers
// them they answer why nothing happened. Emptying never touches the user's library.
std::expected<void, std::string> switch_job(const window_shell::AppHandle&, bool) {
  return std::unexpected(std::string("The library service cannot switch libraries in this build."));
}

// The test flag is read inside the job, so the refusal depends on the library active when the job
// runs, not when the command was called. A library that cannot be determined counts as an error
// and is never taken for the test one.
std::expected<void, std::string> empty_job(const window_shell::AppHandle& app) {
  auto active = library_service::active_library(app);
  if (!active) return std::unexpected(active.error());
  if (!active->test) return std::unexpected(std::string("Switch to the test library before emptying it."));
  return std::unexpected(std::string("The library service cannot empty the test library in this build."));
}

// Same guard as empty_job: the lookup error comes first, then the refusal for a library that is
// not the test one.
std::expected<std::uint64_t, std::string> sample_job(const window_shell::AppHandle& app) {
  auto active = library_service::active_library(app);
  if (!active) return std::unexpected(active.error());
  if (!active->test) return std::unexpected(std::string("Switch to the test library before adding samples."));
  return std::unexpected(std::string("The library service cannot add sample items in this build."));
}

// Emptying and samples announce every finished job, a failed one too: the library may
// have changed part way.
template <class T>
std::expected<T, std::string> announce_after(window_shell::AppHandle app, std::expected<T, std::string> result) {
  // The result is already computed when this runs and passes through unchanged, so listeners hear
  // of the job before the command's caller gets its answer.
  app.emit("library-changed", nullptr);
  return result;
}

}  // namespace

void to_json(core::json::Value& out, const DeveloperStatus& status) {
  // Both branches of the conditional are spelled as Value because they must share one type.
  out = {{"enabled", status.enabled},
         {"is_test_library", status.is_test_library},
         {"library_path", status.library_path ? core::json::Value(*status.library_path) : core::json::Value(nullptr)}};
}

bool enabled() {
#ifdef QUORBIT_DEVELOPER_TOOLS
  return true;
#else
  return false;
#endif
}

std::expected<DeveloperStatus, std::string> developer_status(const window_shell::AppHandle& app) {
  // Unlike the other commands this succeeds with the default status, without looking up a library,
  // so a caller can ask in either build.
  if (!enabled()) return DeveloperStatus{};
  return run_job([app] { return status_job(app); });
}

std::expected<DeveloperStatus, std::string> developer_use_test_library(const window_shell::AppHandle& app,
                                                                       bool use_test) {
  if (!enabled()) return refuse();
  // The lease is a local, so it lasts through the job, the event and the status lookup. Without
  // one the command ends before any job starts and no event goes out.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  if (auto switched = run_job([app, use_test] { return switch_job(app, use_test); }); !switched)
    return std::unexpected(switched.error());
  window_shell::AppHandle(app).emit("library-changed", nullptr);
  // A second job reads the status afresh, so the answer names the library active after the switch
  // instead of echoing use_test.
  return developer_status(app);
}

std::expected<std::nullptr_t, std::string> developer_empty_test_library(const window_shell::AppHandle& app) {
  if (!enabled()) return refuse();
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto emptied = run_job([app] { return empty_job(app); });
  // The type is named explicitly because neither a bare unexpected nor nullptr lets the template
  // deduce it. A void success becomes null for the caller.
  if (!emptied) return announce_after<std::nullptr_t>(app, std::unexpected(emptied.error()));
  return announce_after<std::nullptr_t>(app, nullptr);
}

std::expected<std::uint64_t, std::string> developer_add_sample_items(const window_shell::AppHandle& app) {
  if (!enabled()) return refuse();
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  // The argument is evaluated first, so the job has finished before announce_after emits.
  return announce_after(app, run_job([app] { return sample_job(app); }));
}

}  // namespace quorbit::desktop::developer
