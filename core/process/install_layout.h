// Where an installed Quorbit keeps its parts, and how a program tells an installation
// from the build tree it was built in.
//
//   | folder below the prefix | what                                                    |
//   |-------------------------|---------------------------------------------------------|
//   | bin/                    | quorbit-desktop                                         |
//   | libexec/quorbit/        | quorbit-sidecar-supervisor, quorbit-video-capture, the  |
//   |                         | model and speech servers when shipped                   |
//   | share/quorbit/          | resources (sounds and other files read at run time)     |
//   | lib/quorbit/            | web-extensions/: the modules WebKit loads into the web  |
//   |                         | processes of Quorbit's windows                          |
//
// A program is installed when its own folder is named "bin"; the prefix is that
// folder's parent. A program runs in the build tree when its path lies inside the build
// folder it was compiled for. Only such a program may use paths of that build: an
// installed copy never reaches back into a build machine's folders.
//
// Thread-safe (reads /proc/self/exe only).
#pragma once

#include <filesystem>
#include <optional>

namespace quorbit::core::process {

// The running program's folder; empty when it cannot be read.
std::filesystem::path program_dir();

// The installation prefix of a program in `dir`: dir's parent when dir is named "bin".
std::optional<std::filesystem::path> install_prefix(const std::filesystem::path& dir);
inline std::optional<std::filesystem::path> install_prefix() { return install_prefix(program_dir()); }

// prefix/libexec/quorbit and prefix/share/quorbit of a program in `dir`, whether they
// exist or not; for a program outside an installation, built from dir's parent as well
// (so the candidate exists nowhere and callers fall through to their next one).
std::filesystem::path libexec_dir(const std::filesystem::path& dir);
std::filesystem::path share_dir(const std::filesystem::path& dir);

// The folder of the modules WebKit loads into the web processes: the installation's
// lib/quorbit/web-extensions, this build's folder for them for a program in the build
// tree, and empty for any other (whose web processes load none).
std::filesystem::path web_extensions_dir();

// Whether `program` lies inside the build folder this code was compiled for.
bool in_build_tree(const std::filesystem::path& program);
// The running program's path.
std::filesystem::path running_program();

}  // namespace quorbit::core::process
