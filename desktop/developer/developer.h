// The developer commands: a development build works against a separate test library
// ("Test Library" in the data folder) instead of the user's own. Developer tools are a
// build option (QUORBIT_DEVELOPER_TOOLS, off in the delivered build):
//
//   | command                       | delivered build                                   |
//   |-------------------------------|---------------------------------------------------|
//   | developer_status              | {"enabled":false,"is_test_library":false,         |
//   |                               |  "library_path":null}, whatever library is active |
//   | developer_use_test_library    | "Developer tools are not part of this build."     |
//   | developer_empty_test_library  | the same; no lease, no event, nothing touched      |
//   | developer_add_sample_items    | the same                                          |
//
// With developer tools each command holds an activity lease while its job runs on the
// blocking pool; the switch emits "library-changed" after a job that succeeded, emptying
// and samples after every job that finished, also one that answered an error. The
// status job asks the library service for the active library; the other jobs belong to
// the library service, and emptying refuses unless the test library is the active one.
//
// Threading: the commands run as tasks; their jobs on the blocking pool.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::developer {

inline constexpr std::string_view kNotInThisBuild = "Developer tools are not part of this build.";

struct DeveloperStatus {
  bool enabled = false;
  bool is_test_library = false;
  std::optional<std::string> library_path;
};
// The object with its three keys in order; an absent path is null.
void to_json(core::json::Value& out, const DeveloperStatus& status);

// Whether this build has developer tools.
bool enabled();

std::expected<DeveloperStatus, std::string> developer_status(const window_shell::AppHandle& app);
std::expected<DeveloperStatus, std::string> developer_use_test_library(const window_shell::AppHandle& app,
                                                                       bool use_test);
std::expected<std::nullptr_t, std::string> developer_empty_test_library(const window_shell::AppHandle& app);
std::expected<std::uint64_t, std::string> developer_add_sample_items(const window_shell::AppHandle& app);

}  // namespace quorbit::desktop::developer
