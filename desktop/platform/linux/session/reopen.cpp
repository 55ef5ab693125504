// One running Quorbit per data folder. See reopen.h.
#include "desktop/platform/linux/session/reopen.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>

#include <fmt/format.h>

#include "core/json/json.h"
#include "core/time/time.h"

namespace quorbit::platform::linux_platform::reopen {

namespace fs = std::filesystem;
namespace json = core::json;

namespace {

// Limits each single read and send on an accepted connection. The listener serves one peer at a
// time, so a silent one would otherwise hold up later starts.
constexpr int peer_timeout_ms = 2000;

std::uint64_t fnv1a(std::string_view text) {
  std::uint64_t hash = 14695981039346656037ull;
  // Read as unsigned char so that a byte above 127 is not sign-extended into the high bits. The
  // result names the socket, so two starts must get the same number for the same folder.
  for (unsigned char c : text) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  return hash;
}

// /tmp/quorbit-<uid>, 0700 and ours alone, or empty.
fs::path private_tmp_folder() {
  fs::path folder = fmt::format("/tmp/quorbit-{}", ::getuid());
  ::mkdir(folder.c_str(), 0700);
  struct stat info {};
  // mkdir's result is ignored because the folder may exist from an earlier start; these checks
  // decide. lstat does not follow a symbolic link, so a link under this name is refused. Mode 0700
  // passes (0700 & 077 is 0); 0750 leaves 050 and is refused.
  if (::lstat(folder.c_str(), &info) != 0) return {};
  if (!S_ISDIR(info.st_mode) || info.st_uid != ::getuid() || (info.st_mode & 077) != 0) return {};
  return folder;
}

bool fill_address(const fs::path& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  const auto& text = path.native();
  // The closing NUL must fit too: of the 108 bytes Linux gives sun_path, at most 107 can be text.
  if (text.size() >= sizeof(address.sun_path)) return false;
  std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
  return true;
}

bool peer_is_us(int fd) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  return ::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &size) == 0 && credentials.uid == ::getuid();
}

void set_timeouts(int fd, int milliseconds) {
  // The remainder goes in as microseconds: 1500 ms becomes {1, 500000}.
  timeval timeout{milliseconds / 1000, (milliseconds % 1000) * 1000};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  ::setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
}

// Reads until the peer shuts its side; nullopt past the limit or on an error.
std::optional<std::string> read_all(int fd, std::size_t limit) {
  std::string out;
  char buffer[4096];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    // A receive timeout from set_timeouts also ends here, as EAGAIN, and drops what was read so
    // far.
    if (n < 0) return std::nullopt;
    if (n == 0) return out;
    out.append(buffer, static_cast<std::size_t>(n));
    if (out.size() > limit) return std::nullopt;
  }
}

bool write_all(int fd, std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL turns a peer that has gone into an error return; without it SIGPIPE would end
    // the process. A short send is normal, and the loop goes on with the rest.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sends the message to the running one; true when it answered "ok".
bool hand_over(const fs::path& path, const Message& message, core::Clock& clock) {
  sockaddr_un address{};
  if (!fill_address(path, address)) return false;
  // The running one may hold the lock but not listen yet: it is starting. Try a while.
  auto deadline = clock.steady() + std::chrono::seconds(5);
  // Only a failed connect is tried again, each time on a new socket. Once connected, the outcome
  // is final, so the message is not delivered twice.
  while (clock.steady() < deadline) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return false;
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
      set_timeouts(fd, 5000);
      // The shutdown is part of the protocol: the listener reads until end of file and would
      // otherwise answer nothing, while this side waits for its answer.
      bool ok = peer_is_us(fd) && write_all(fd, encode(message)) && ::shutdown(fd, SHUT_WR) == 0;
      auto answer = ok ? read_all(fd, 16) : std::nullopt;
      ::close(fd);
      return answer && *answer == "ok\n";
    }
    ::close(fd);
    clock.sleep_for(std::chrono::milliseconds(50));
  }
  return false;
}

}  // namespace

std::string encode(const Message& message) {
  json::Value value = {{"cwd", message.cwd}, {"arguments", message.arguments}};
  return json::to_compact(value);
}

std::optional<Message> decode(std::string_view bytes) {
  auto parsed = json::parse(bytes);
  if (!parsed || !parsed->is_object()) return std::nullopt;
  const auto& value = *parsed;
  if (!value.contains("cwd") || !value["cwd"].is_string()) return std::nullopt;
  if (!value.contains("arguments") || !value["arguments"].is_array()) return std::nullopt;
  Message message{value["cwd"].get<std::string>(), {}};
  for (const auto& argument : value["arguments"]) {
    // One argument that is not a string refuses the whole message, so the handler never sees a
    // shortened list.
    if (!argument.is_string()) return std::nullopt;
    message.arguments.push_back(argument.get<std::string>());
  }
  return message;
}

fs::path socket_path(const fs::path& data_folder) {
  fs::path folder;
  if (const char* runtime = std::getenv("XDG_RUNTIME_DIR"); runtime && *runtime && fs::path(runtime).is_absolute())
    folder = runtime;
  else
    folder = private_tmp_folder();
  if (folder.empty()) return {};
  // Normalised as text only, so "/data/./q" and "/data/q" share one socket; symbolic links are not
  // resolved.
  return folder / fmt::format("quorbit-{:016x}.sock", fnv1a(data_folder.lexically_normal().string()));
}

std::expected<std::unique_ptr<Listener>, std::string> claim_or_hand_over(const fs::path& socket, const Message& message,
                                                                         core::Clock& clock) {
  fs::path lock_path = socket;
  lock_path += ".lock";
  // O_CLOEXEC matters for the lock: flock belongs to the open file, so a child program that
  // inherited the descriptor would keep the claim alive after this process ends.
  int lock_fd = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (lock_fd < 0)
    return std::unexpected(fmt::format("Could not open {}: {}", lock_path.string(), std::strerror(errno)));
  // Only the holder of the lock gets past this block, which is why it may delete the socket file
  // below. The lock file itself stays on disk: if it were removed, two starts could each lock a
  // different file of the same name.
  if (::flock(lock_fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(lock_fd);
    if (hand_over(socket, message, clock)) return nullptr;
    return std::unexpected(std::string("Quorbit is already running but did not answer. Quit it and try again."));
  }
  // We are the running one; a socket left by one that crashed goes first.
  ::unlink(socket.c_str());
  sockaddr_un address{};
  int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  bool listening = fd >= 0 && fill_address(socket, address);
  // 0777 & ~0177 is 0600. The umask belongs to the whole process, so it is put back right after
  // bind.
  mode_t previous = ::umask(0177);  // the socket is made 0600 from the start
  listening = listening && ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::umask(previous);
  listening = listening && ::listen(fd, 8) == 0;
  if (!listening) {
    std::string reason = std::strerror(errno);
    if (fd >= 0) ::close(fd);
    ::close(lock_fd);
    return std::unexpected(fmt::format("Could not listen on {}: {}", socket.string(), reason));
  }
  return std::make_unique<Listener>(lock_fd, fd, socket);
}

Listener::Listener(int lock_fd, int socket_fd, fs::path path)
    : lock_fd_(lock_fd), socket_fd_(socket_fd), wake_fd_(::eventfd(0, EFD_CLOEXEC)), path_(std::move(path)) {}

Listener::~Listener() { stop(); }

void Listener::start(Handler handler) {
  if (socket_fd_ < 0) return;  // no socket: this start runs alone
  thread_ = std::thread([this, handler = std::move(handler)] { serve(handler); });
}

void Listener::stop() {
  // The first caller does the teardown; later calls, the destructor's among them, return at once.
  if (stopped_.exchange(true)) return;
  std::uint64_t one = 1;
  if (wake_fd_ >= 0) (void)::write(wake_fd_, &one, sizeof one);
  // Joined before the descriptors are closed, because serve() still polls them. For the same
  // reason stop() must not be called from the handler: a thread cannot join itself.
  if (thread_.joinable()) thread_.join();
  if (socket_fd_ >= 0) {
    ::unlink(path_.c_str());
    ::close(socket_fd_);
  }
  if (wake_fd_ >= 0) ::close(wake_fd_);
  if (lock_fd_ >= 0) ::close(lock_fd_);  // last: the next start may claim the folder now
}

void Listener::serve(const Handler& handler) {
  for (;;) {
    pollfd fds[2] = {{socket_fd_, POLLIN, 0}, {wake_fd_, POLLIN, 0}};
    // Without an eventfd only the socket is polled, and fds[1].revents keeps its initial 0 for the
    // test below.
    int ready = ::poll(fds, wake_fd_ >= 0 ? 2 : 1, -1);
    if (ready < 0 && errno == EINTR) continue;
    if (ready < 0 || (fds[1].revents & POLLIN) != 0 || stopped_.load()) return;
    int peer = ::accept4(socket_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (peer < 0) continue;
    std::optional<Message> message;
    if (peer_is_us(peer)) {
      set_timeouts(peer, peer_timeout_ms);
      if (auto bytes = read_all(peer, max_message_bytes)) message = decode(*bytes);
      // Answered before the handler runs, so the later start can exit without waiting for the
      // work. "ok" means the message was understood, not that it was acted on.
      if (message) (void)write_all(peer, "ok\n");
    }
    ::close(peer);
    if (message) handler(std::move(*message));
  }
}

}  // namespace quorbit::platform::linux_platform::reopen
