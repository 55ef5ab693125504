// The places of the programs Quorbit starts, for an installed program and for one in
// the build tree (core/process/install_layout.h has the layout).
//
//   | what                          | candidates, in order (none checked for existence)       |
//   |-------------------------------|---------------------------------------------------------|
//   | local model server            | <libexec>/llama-server, <program dir>/llama-server,      |
//   |                               | ~/.local/bin, /usr/local/bin, /usr/bin (llama-server)    |
//   | speech program                | the same five places for whisper-cli                     |
//   | video-capture helper          | installed: <libexec>/quorbit-video-capture; build tree:  |
//   |                               | this build's helper; else beside the program. It must    |
//   |                               | exist: "The video capture helper is missing. Reinstall   |
//   |                               | Quorbit to record video."                                |
//
// <libexec> is prefix/libexec/quorbit; outside an installation it is built the same way
// from the program's folder and exists nowhere, so the candidate lists always number
// five. The supervisor is found by core::process::supervisor_path().
//
// Thread-safe.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "desktop/platform/error.h"
#include "desktop/platform/types.h"

namespace quorbit::platform::linux_platform {

// For a program in `program_dir` with the home folder `home`.
core::model::ModelPaths model_paths(const std::filesystem::path& program_dir, const std::filesystem::path& home);
std::vector<std::string> speech_executables(const std::filesystem::path& program_dir,
                                            const std::filesystem::path& home);
// The helper for the running program `program`.
Result<ProcessCommand> video_helper_command(const std::filesystem::path& program);
// The running program's own answers.
Result<core::model::ModelPaths> model_paths();
std::vector<std::string> speech_executables();

// Sends SIGTERM to a child of ours that has not ended yet; does not wait or reap it.
Result<> terminate_child(std::int32_t pid);

}  // namespace quorbit::platform::linux_platform
