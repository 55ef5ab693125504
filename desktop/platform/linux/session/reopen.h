// One running Quorbit per data folder. The first start claims the folder's socket; a
// later start with the same data folder hands its working folder and arguments to the
// running one and ends with status 0. The running one then acts as on a click of its
// taskbar entry (shows the library, or setup while it is unfinished) and opens the
// images the arguments name.
//
// The socket: $XDG_RUNTIME_DIR/quorbit-<16 hex digits of the data folder's FNV-1a hash>.sock
// (without XDG_RUNTIME_DIR: the same name in /tmp/quorbit-<uid>, made 0700 and used only
// when it is ours and nobody else's). Whoever holds the lock file beside it
// (".lock", flock) is the running one; the lock dies with its process, so a crashed
// Quorbit never blocks the next start.
//
// Wire form: one JSON object {"cwd": text, "arguments": [text, …]} sent whole, the
// sender's half of the connection then shut; the answer is "ok\n". A message over
// 64 KiB, one that does not parse, a peer of another user (SO_PEERCRED) and a peer
// that says nothing for two seconds are dropped without an answer.
//
// Threading: the listener owns one thread; the handler runs there, one message at a
// time, and must hand work to the main loop itself.
#pragma once

#include <atomic>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/time/time.h"

namespace quorbit::platform::linux_platform::reopen {

inline constexpr std::size_t max_message_bytes = 64 * 1024;

struct Message {
  std::string cwd;
  std::vector<std::string> arguments;
  friend bool operator==(const Message&, const Message&) = default;
};
std::string encode(const Message& message);
std::optional<Message> decode(std::string_view bytes);

// The socket of a data folder; empty when no safe folder for it can be had.
std::filesystem::path socket_path(const std::filesystem::path& data_folder);

// The running instance's claim: the held lock and the listening socket.
class Listener {
 public:
  using Handler = std::function<void(Message)>;
  // Takes both descriptors; -1 for both makes a listener that never listens (no safe
  // place for the socket: this start runs alone).
  Listener(int lock_fd, int socket_fd, std::filesystem::path path);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  // Starts the accepting thread; call once.
  void start(Handler handler);
  // Stops accepting, removes the socket and lets go of the lock. Idempotent.
  void stop();

 private:
  void serve(const Handler& handler);
  int lock_fd_;
  int socket_fd_;
  int wake_fd_;
  std::filesystem::path path_;
  std::thread thread_;
  std::atomic<bool> stopped_{false};
};

// Either this process is now the running one (a listener, not started yet), or its
// message went to the running one (nullptr). The error is a sentence: the running one
// never answered (it is asked again every 50 ms for 5 s on `clock`: it may hold the lock
// before it listens), or the socket could not be made.
std::expected<std::unique_ptr<Listener>, std::string> claim_or_hand_over(const std::filesystem::path& socket,
                                                                         const Message& message,
                                                                         core::Clock& clock = core::system_clock());

}  // namespace quorbit::platform::linux_platform::reopen
