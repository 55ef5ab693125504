// Files on disk: atomic replacement of small state files, setting an unreadable file
// aside, bounded reads and joining relative paths under a root without escaping it.
//
// The atomic replace protocol: a temporary file is created exclusively (O_EXCL, random
// name, same folder so the rename stays on one file system), written, flushed, renamed
// over the target, and the folder is flushed so the rename itself survives a power cut.
// On any failure the temporary file is removed and the old file is left as it was.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <expected>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

#include "core/error/error.h"

namespace quorbit::core::files {

namespace fs = std::filesystem;

enum class FileErrorKind {
  io,           // the system refused a read or write; the sentence names the file
  not_found,    // the file does not exist
  too_large,    // the file is over the caller's limit
  unsafe_path,  // a relative path that would leave its root
  symlink,      // a symbolic link where an ordinary file or folder is required
};
using FileError = Error<FileErrorKind>;

template <class T>
using Result = std::expected<T, FileError>;

// ---- private files and folders ---------------------------------------------------------
// What we keep under the user's configuration, data, cache, state and runtime folders is
// the user's alone: every folder 0700 and every file 0600 from the moment it exists. A
// file is never created wider and narrowed afterwards: another user could open it in
// between and keep reading it.
inline constexpr mode_t private_folder_mode = 0700;
inline constexpr mode_t private_file_mode = 0600;

// Creates the folder and every missing parent, each new one 0700; folders that exist
// are left as they are. Fails when a part exists and is not a folder.
[[nodiscard]] Result<void> create_private_folders(const fs::path& folder);

// Narrows what an earlier version left open below root, root included: folders to 0700,
// other entries to the owner's read and write bits, without following symbolic links
// and leaving entries of other owners alone. Only a tree whose root or one of its own
// entries is open to others is walked, so a tree that is already private costs one
// reading of its root. Failures are skipped: an entry that cannot be narrowed stays.
void tighten_private_tree(const fs::path& root);

// The program's file-creation mask. quorbit-desktop runs with 077 (set first thing in
// main, before any thread): what the libraries inside it create under the user's
// folders (the web views' storage and caches, font and shader caches) is private as
// well, which no mode of ours could reach. The programs it starts for the user (an
// opener, a mail program, the system settings) get the mask the user started it with.
void keep_new_files_private();
// Puts the user's mask back; for a child that is about to run a program of the user's,
// between fork and exec (async-signal-safe: one system call).
void restore_user_file_mask();

// What the user saves to a place of their own choosing (an export, a picture saved to
// the screenshot folder, the copy a drag or a paste hands to another program) is the
// user's document, not our data: it gets the modes the user's own mask gives, 0666 and
// 0777 under the mask the program started with. Created narrower under the program's
// mask and widened to these with fchmod/chmod, never the other way round.
[[nodiscard]] mode_t user_file_mode();
[[nodiscard]] mode_t user_folder_mode();
// Creates the folder and every missing parent, each new one with user_folder_mode();
// folders that exist are left as they are. Fails when a part exists and is not a folder.
[[nodiscard]] Result<void> create_user_folders(const fs::path& folder);

struct AtomicWriteOptions {
  mode_t mode = private_file_mode;  // permissions of the new file (set exactly: the umask does not apply)
  // Test seam: called after the data is flushed and before the rename. Returning false
  // simulates an interruption there; the write then fails and cleans up.
  std::function<bool(const fs::path& temporary)> before_rename;
};

[[nodiscard]] Result<void> atomic_replace(const fs::path& path, std::string_view bytes,
                                          const AtomicWriteOptions& options = {});

// Flushes a folder's entries (after a rename or a new file) to disk.
[[nodiscard]] Result<void> sync_directory(const fs::path& folder);

// Removes a file, or a folder with everything in it, without following symbolic links.
// A path that does not exist is fine.
[[nodiscard]] Result<void> remove_tree(const fs::path& path);

// Removes the temporary files atomic_replace(path) leaves behind when the process ends
// between creating and renaming one (".<name>.<12 hex>.tmp" beside the file). Called
// by the owner of the file before its first write; failures are ignored (a stale
// temporary file wastes space, nothing reads it).
void remove_stale_temporaries(const fs::path& path);

// Writes every byte to the descriptor, retrying after interruptions; false (with errno
// set) on the first failed write.
[[nodiscard]] bool write_all(int fd, std::string_view bytes);

// Moves a file that could not be read aside, beside it, as
// "<name>.<tag>-<YYYYMMDDTHHMMSSZ>-<8 hex>" so that a second one set aside in the same
// second never replaces the first. Returns the new path.
[[nodiscard]] Result<fs::path> move_aside(const fs::path& path, std::string_view tag = "unreadable");

// Reads a whole ordinary file of at most max_bytes. Symbolic links are not followed.
[[nodiscard]] Result<std::string> read_file(const fs::path& path, std::size_t max_bytes);

// Joins a relative path of '/'-separated parts under root. Refuses an empty path, an
// absolute one, "." or ".." parts, empty parts, backslashes and NUL bytes ("unsafe_path"),
// and any part that exists as a symbolic link ("symlink"), even when later parts do not
// exist yet.
[[nodiscard]] Result<fs::path> safe_join(const fs::path& root, std::string_view relative);

}  // namespace quorbit::core::files
