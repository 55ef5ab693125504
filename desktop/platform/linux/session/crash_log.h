// The log of exceptions that escape: exceptions.log in the application's log folder
// ($XDG_STATE_HOME/quorbit), appended, never truncated or rotated.
//
// One record per exception that reaches std::terminate:
//
//   | piece           | content                                                       |
//   |-----------------|---------------------------------------------------------------|
//   | first line      | local time, RFC 3339 with its UTC offset; " "; the exception's |
//   |                 | demangled type; ": "; its what() (empty when it has none)      |
//   | following lines | the call stack, one frame per line                             |
//   | end             | an empty line                                                  |
//
// The folder is made 0700 and the file 0600: a record may hold paths and text from the
// user's captures, which other accounts on the machine have no business reading.
//
// Threading: install() may be called from any thread, any number of times; the path is
// set once and the handler installed once. The handler runs on the thread that
// terminates and never throws.
#pragma once

#include <exception>
#include <filesystem>
#include <optional>
#include <string>

namespace quorbit::platform::linux_platform::crash_log {

// Sets the log's path (first call only) and installs the terminate handler; true when
// this call installed it.
bool install(const std::filesystem::path& log_file);

// The path set by install(), if any.
std::optional<std::filesystem::path> path();

// One record for an exception (the caller's current exception when null), with the
// given stack lines; the time is now. For the handler and for tests of the format.
std::string record(std::exception_ptr exception, const std::string& stack);

// Appends a record of the current exception to the log; ignores every failure.
void append_current() noexcept;

}  // namespace quorbit::platform::linux_platform::crash_log
