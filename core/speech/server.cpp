// The speech-server engine; see server.h.
#include "core/speech/server.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <curl/curl.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <thread>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/json/json.h"
#include "core/speech/internal.h"
#include "core/speech/whisper.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// The start of the log line of a server that ended on its own (its log's last lines follow).
constexpr std::string_view kServerEnded = "Speech recognition stopped unexpectedly";
constexpr std::string_view kServerSilent = "Speech recognition request failed: the speech server stopped answering.";
constexpr std::string_view kFolderPrefix = "quorbit-speech-";
// The variable the whisper-server of scripts/setup reads its request path from.
constexpr std::string_view kPathVariable = "WHISPER_ARG_REQUEST_PATH";

std::string errno_text() { return std::strerror(errno); }

std::expected<std::uint16_t, std::string> free_port() {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return std::unexpected(errno_text());
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||  // NOLINT(*-reinterpret-cast)
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {  // NOLINT(*-reinterpret-cast)
    std::string why = errno_text();
    ::close(fd);
    return std::unexpected(why);
  }
  ::close(fd);
  return ntohs(addr.sin_port);
}

struct HttpReply {
  long status = 0;
  std::string body;
};

std::size_t collect(char* data, std::size_t size, std::size_t n, void* out) {
  static_cast<std::string*>(out)->append(data, size * n);
  return size * n;
}

// One request on loopback without proxy or redirects. Returns the reply, "cancelled" as
// nullopt inside the expected when `cancelled` rose (checked every 25 ms), or the
// client's error text.
std::expected<std::optional<HttpReply>, std::string> http(const std::string& url, const std::string* body,
                                                          const std::vector<std::string>& headers,
                                                          std::chrono::milliseconds timeout,
                                                          const std::function<bool()>& cancelled) {
  CURL* easy = curl_easy_init();
  CURLM* multi = curl_multi_init();
  if (easy == nullptr || multi == nullptr) {
    if (easy != nullptr) curl_easy_cleanup(easy);
    if (multi != nullptr) curl_multi_cleanup(multi);
    return std::unexpected(std::string("The HTTP client could not be created."));
  }
  HttpReply reply;
  curl_slist* list = nullptr;
  for (const auto& h : headers) list = curl_slist_append(list, h.c_str());
  curl_easy_setopt(easy, CURLOPT_URL, url.c_str());
  curl_easy_setopt(easy, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 0L);
  curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(timeout.count()));
  curl_easy_setopt(easy, CURLOPT_HTTPHEADER, list);
  curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, collect);
  curl_easy_setopt(easy, CURLOPT_WRITEDATA, &reply.body);
  if (body != nullptr) {
    curl_easy_setopt(easy, CURLOPT_POST, 1L);
    curl_easy_setopt(easy, CURLOPT_POSTFIELDS, body->data());
    curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body->size()));
  }
  curl_multi_add_handle(multi, easy);
  bool cancelled_now = false;
  std::optional<CURLcode> outcome;  // set when the transfer has ended
  int running = 1;
  while (!outcome) {
    if (cancelled()) {
      cancelled_now = true;
      break;
    }
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* msg = curl_multi_info_read(multi, &left))
      if (msg->msg == CURLMSG_DONE) outcome = msg->data.result;
    if (!outcome) curl_multi_poll(multi, nullptr, 0, static_cast<int>(kPoll.count()), nullptr);
  }
  std::expected<std::optional<HttpReply>, std::string> result = std::optional<HttpReply>{};
  if (cancelled_now) {
    result = std::nullopt;
  } else if (*outcome != CURLE_OK) {
    result = std::unexpected(std::string(curl_easy_strerror(*outcome)));
  } else {
    curl_easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &reply.status);
    result = std::optional<HttpReply>(std::move(reply));
  }
  curl_multi_remove_handle(multi, easy);
  curl_easy_cleanup(easy);
  curl_multi_cleanup(multi);
  curl_slist_free_all(list);
  return result;
}

std::string reason_phrase(long status) {
  switch (status) {
    case 400:
      return "Bad Request";
    case 404:
      return "Not Found";
    case 413:
      return "Payload Too Large";
    case 500:
      return "Internal Server Error";
    case 502:
      return "Bad Gateway";
    case 503:
      return "Service Unavailable";
    default:
      return "";
  }
}

json::Value offsets(const json::Value& piece) {
  if (!piece.is_object()) return nullptr;
  auto start = piece.find("start");
  auto end = piece.find("end");
  if (start == piece.end() || end == piece.end() || !start->is_number() || !end->is_number()) return nullptr;
  return json::Value{{"from", start->get<double>() * 1000.0}, {"to", end->get<double>() * 1000.0}};
}

json::Value copy_of(const json::Value& object, std::string_view key) {
  auto it = object.find(key);
  return it == object.end() ? json::Value(nullptr) : *it;
}

// Copies the server's error stream into its log until the stream ends (the server is
// gone: `ended` is set and `notify` called) or `stop` is closed (we end it ourselves:
// nothing is reported). Waiting on both in one poll keeps the copier from outliving
// the process record, whoever still holds the stream.
void copy_log(process::UniqueFd stream, process::UniqueFd stop, std::ofstream out, std::atomic<bool>& ended,
              const std::function<void()>& notify) {
  std::array<char, 4096> buffer{};
  for (;;) {
    std::array<pollfd, 2> fds{{{stop.get(), POLLIN, 0}, {stream.get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), -1) < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[0].revents != 0) return;
    ssize_t n = ::read(stream.get(), buffer.data(), buffer.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    out.write(buffer.data(), n);
    out.flush();
  }
  ended.store(true, std::memory_order_release);
  if (notify) notify();
}

// "<pid>.<start ticks>" of this process: the owner part of its folders' names.
std::string owner_token() {
  static const std::string token = fmt::format("{}.{}", ::getpid(), process::start_ticks(::getpid()).value_or(0));
  return token;
}

// Whether the process named by "<pid>.<start ticks>" still runs.
// Whether `token` names a maker as our folders do: "<pid>.<start ticks>".
bool names_a_maker(std::string_view token) {
  auto dot = token.find('.');
  if (dot == std::string_view::npos || dot == 0 || dot + 1 == token.size()) return false;
  auto digits = [](std::string_view text) { return text.find_first_not_of("0123456789") == std::string_view::npos; };
  std::string_view pid = token.substr(0, dot), ticks = token.substr(dot + 1);
  return digits(pid) && digits(ticks) && pid.size() <= 9 && ticks.size() <= 19;
}

bool owner_runs(std::string_view token) {
  if (!names_a_maker(token)) return false;
  auto dot = token.find('.');
  auto started = process::start_ticks(static_cast<pid_t>(std::stol(std::string(token.substr(0, dot)))));
  return started && *started == std::stoull(std::string(token.substr(dot + 1)));
}

// Whether `program` takes its request path from kPathVariable: its usage text names it.
// Asked by running `program --help` for at most five seconds.
bool takes_path_from_environment(const fs::path& program, process::ChildRegistry& registry) {
  process::Command command;
  command.program = program.string();
  command.args = {"--help"};
  command.stderr_mode = process::Stdio::pipe;
  command.stdout_mode = process::Stdio::pipe;
  auto child = registry.spawn(command);
  if (!child) return false;
  process::UniqueFd streams[2] = {child->take_pipe(process::Stream::out), child->take_pipe(process::Stream::err)};
  std::string text;
  const auto deadline = Clock::now() + std::chrono::seconds(5);
  std::array<char, 4096> buffer{};
  for (int open = 2; open > 0 && Clock::now() < deadline;) {
    std::array<pollfd, 2> fds{{{streams[0].get(), POLLIN, 0}, {streams[1].get(), POLLIN, 0}}};
    if (::poll(fds.data(), fds.size(), 100) < 0 && errno != EINTR) break;
    for (std::size_t i = 0; i < fds.size(); ++i) {
      if (fds[i].fd < 0 || fds[i].revents == 0) continue;
      ssize_t n = ::read(fds[i].fd, buffer.data(), buffer.size());
      if (n > 0) {
        text.append(buffer.data(), static_cast<std::size_t>(n));
      } else if (n == 0 || errno != EINTR) {
        streams[i] = process::UniqueFd();
        --open;
      }
    }
  }
  child->kill();
  return text.find(kPathVariable) != std::string::npos;
}

void write_to_error_stream(const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); }

}  // namespace

std::size_t remove_abandoned_folders(const fs::path& temp) {
  std::size_t removed = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(temp, error)) {
    const std::string name = entry.path().filename().string();
    if (!name.starts_with(kFolderPrefix)) continue;
    struct stat info {};
    // lstat: a symbolic link is never followed, whoever made it.
    if (::lstat(entry.path().c_str(), &info) != 0 || !S_ISDIR(info.st_mode) || info.st_uid != ::geteuid()) continue;
    // "<prefix><pid>.<start>-XXXXXX" names its maker; an older "<prefix>XXXXXX" does not.
    // Any other name is not one of ours (another program's, or the user's) and is kept.
    std::string_view rest = std::string_view(name).substr(kFolderPrefix.size());
    auto dash = rest.rfind('-');
    const bool ours = dash == std::string_view::npos
                          ? rest.size() == 6
                          : names_a_maker(rest.substr(0, dash)) && rest.size() - dash - 1 == 6;
    if (!ours) continue;
    if (dash != std::string_view::npos && owner_runs(rest.substr(0, dash))) continue;
    if (process::folder_in_use(entry.path())) continue;
    std::error_code gone;
    if (fs::remove_all(entry.path(), gone) > 0 && !gone) ++removed;
  }
  return removed;
}

// One running server; destroying it kills the child's group and deletes the folder.
struct ServerBackend::Process {
  explicit Process(process::ManagedChild started) : child(std::move(started)) {}
  Process(const Process&) = delete;
  Process& operator=(const Process&) = delete;

  std::string base;    // "http://127.0.0.1:port"
  std::string prefix;  // "/<key>": every endpoint of this run lives below it
  std::uint16_t port = 0;
  fs::path folder;
  process::ManagedChild child;
  process::UniqueFd stop_copier;          // closing it ends the copier without a report
  std::thread log_copier;                 // copies the child's standard error into server.log
  std::atomic<bool> output_ended{false};  // the server closed its error stream: it has ended

  // Whether the server is gone: its error stream closed, or its supervisor ended.
  bool ended() {
    if (output_ended.load(std::memory_order_acquire)) return true;
    auto exited = child.try_wait();
    return !exited || exited->has_value();
  }
  std::string url(std::string_view endpoint) const { return base + prefix + std::string(endpoint); }

  ~Process() {
    stop_copier = process::UniqueFd();
    child.kill();
    if (log_copier.joinable()) log_copier.join();
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
};

std::string_view builtin_prompt() {
  return "The speaker uses Quorbit to capture screen content or annotate a screenshot. Common commands: take a "
         "screenshot, grab a screenshot, grab a color, pick a color, copy the selection, copy text, copy to the "
         "clipboard, capture a window, record the screen, record a window, stop recording, bookmark this page, open "
         "the library, open the editor, open settings, search the library, find screenshots, blur this, hide this, "
         "block this, redact this, highlight this, draw an arrow, draw a box, add a label, number these, circle and "
         "label, hide all API keys, hide all email addresses and phone numbers, hide all IP addresses, hide all "
         "personal information. A spoken explanation may follow the command.";
}

std::string inference_body(const std::string& boundary, std::string_view wav,
                           const std::optional<std::string>& prompt) {
  std::string body;
  body.reserve(wav.size() + 1024);
  auto field = [&](std::string_view name, std::string_view value) {
    body += fmt::format("--{}\r\nContent-Disposition: form-data; name=\"{}\"\r\n\r\n{}\r\n", boundary, name, value);
  };
  field("response_format", "verbose_json");
  field("language", "en");
  field("no_timestamps", "false");
  field("token_timestamps", "true");
  if (prompt) field("prompt", *prompt);
  body += fmt::format(
      "--{}\r\nContent-Disposition: form-data; name=\"file\"; filename=\"recording.wav\"\r\n"
      "Content-Type: audio/wav\r\n\r\n",
      boundary);
  body.append(wav);
  body += fmt::format("\r\n--{}--\r\n", boundary);
  return body;
}

TranscriptResult decode_server(std::string_view body) {
  auto reply = json::parse(body);
  if (!reply) return std::unexpected("Could not read speech recognition output: " + reply.error().message);
  auto segments = reply->is_object() ? reply->find("segments") : reply->end();
  if (!reply->is_object() || segments == reply->end() || !segments->is_array())
    return sentence("Speech recognition returned no transcript.");
  json::Value converted = json::Value::array();
  for (const auto& segment : *segments) {
    if (!segment.is_object()) continue;
    json::Value tokens = nullptr;
    if (auto words = segment.find("words"); words != segment.end() && words->is_array()) {
      tokens = json::Value::array();
      for (const auto& word : *words)
        tokens.push_back(
            {{"text", word.is_object() ? copy_of(word, "word") : json::Value(nullptr)}, {"offsets", offsets(word)}});
    }
    converted.push_back({{"text", copy_of(segment, "text")},
                         {"offsets", offsets(segment)},
                         {"tokens", std::move(tokens)},
                         {"no_speech_prob", copy_of(segment, "no_speech_prob")}});
  }
  return whisper::decode(json::to_compact(json::Value{{"transcription", std::move(converted)}}));
}

std::string server_failure(const fs::path& folder, std::string_view message) {
  std::ifstream in(folder / "server.log", std::ios::binary);
  std::string text{std::istreambuf_iterator<char>(in), {}};
  std::vector<std::string> lines;
  std::size_t at = 0;
  while (at < text.size()) {
    auto end = text.find('\n', at);
    std::string line = text.substr(at, end == std::string::npos ? std::string::npos : end - at);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(std::move(line));
    if (end == std::string::npos) break;
    at = end + 1;
  }
  std::string tail;
  for (std::size_t i = lines.size() > 4 ? lines.size() - 4 : 0; i < lines.size(); ++i) {
    if (!tail.empty()) tail += ' ';
    tail += lines[i];
  }
  return fmt::format("{}: {}", message, process::replace_invalid_utf8(tail));
}

ServerBackend::ServerBackend(fs::path executable, fs::path model, std::shared_ptr<process::ChildRegistry> registry)
    : log(write_to_error_stream),
      executable_(std::move(executable)),
      model_(std::move(model)),
      registry_(std::move(registry)) {}

ServerBackend::~ServerBackend() { unload(); }

void ServerBackend::unload() { process_.reset(); }

void ServerBackend::on_lost(const std::function<void()>& notify) { notify_lost_ = notify; }

std::string ServerBackend::release_ended() {
  process_->child.kill();  // reaps the supervisor and ends whatever is left of its group
  if (process_->log_copier.joinable()) process_->log_copier.join();  // the log is complete
  if (log) log(server_failure(process_->folder, kServerEnded));
  process_.reset();
  went_away_ = true;
  return std::string(kStoppedUnexpectedly);
}

std::string ServerBackend::release_silent() {
  if (log)
    log(fmt::format("Speech recognition: the speech server did not answer for {} s and was stopped",
                    std::chrono::duration_cast<std::chrono::seconds>(answer_watch.limit).count()));
  process_.reset();  // kills its group
  went_away_ = true;
  return std::string(kServerSilent);
}

bool ServerBackend::lost() {
  if (process_ && process_->ended()) (void)release_ended();
  return std::exchange(went_away_, false);
}

std::optional<std::string> ServerBackend::base_address() const {
  return process_ ? std::optional(process_->base) : std::nullopt;
}

std::optional<pid_t> ServerBackend::child_pid() const {
  return process_ ? std::optional(process_->child.pid()) : std::nullopt;
}

std::expected<bool, std::string> ServerBackend::start(const CancelFlag& stop) {
  went_away_ = false;
  if (process_ && !process_->ended()) return false;
  process_.reset();
  if (stop.is_cancelled()) return sentence(kCancelled);
  auto port = free_port();
  if (!port) return std::unexpected(port.error());
  // whisper-server takes no key and allows every origin: every endpoint is put below a
  // path made for this run instead, so a web page (which cannot guess it) reaches none.
  auto key = new_secret_key();
  if (!key) return sentence("Could not make the speech server's key: no random source.");
  int stop_pipe[2];
  if (::pipe2(stop_pipe, O_CLOEXEC) != 0) return std::unexpected(errno_text());
  process::UniqueFd stop_read(stop_pipe[0]), stop_write(stop_pipe[1]);

  if (!path_in_environment_) {
    path_in_environment_ = takes_path_from_environment(executable_, *registry_);
    if (!*path_in_environment_ && log)
      log(
          fmt::format("Speech recognition: {} does not read {}; its request path goes on its command line, where "
                      "other accounts of this computer can read it",
                      executable_.string(), kPathVariable));
  }
  std::error_code temp_error;
  auto temp = fs::temp_directory_path(temp_error);
  if (temp_error) return std::unexpected(temp_error.message());
  std::string pattern = (temp / fmt::format("{}{}-XXXXXX", kFolderPrefix, owner_token())).string();
  if (::mkdtemp(pattern.data()) == nullptr) return std::unexpected(errno_text());
  const fs::path folder = pattern;
  std::ofstream log_file(folder / "server.log", std::ios::binary | std::ios::trunc);
  std::error_code public_error;
  // The folder the server publishes is an empty one of its own, never the log beside it.
  fs::create_directory(folder / "public", public_error);
  if (!log_file || public_error) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::unexpected(std::string("Could not create the speech server log."));
  }

  auto command = process::sidecar_command(executable_.string());
  command.args.insert(command.args.end(),
                      {"-m", model_.string(), "--host", "127.0.0.1", "--port", std::to_string(*port), "-l", "en", "-ml",
                       "1", "-sow", "-nlp", "-t", std::to_string(speech_threads()), "--prompt",
                       std::string(builtin_prompt()), "--public", (folder / "public").string()});
  if (*path_in_environment_)
    command.env.emplace_back(std::string(kPathVariable), "/" + *key);
  else
    command.args.insert(command.args.end(), {"--request-path", "/" + *key});
  command.working_dir = folder;
  command.stdin_mode = process::Stdio::null;
  command.stdout_mode = process::Stdio::null;
  command.stderr_mode = process::Stdio::pipe;
  auto child = registry_->spawn(command);
  if (!child) {
    std::error_code ec;
    fs::remove_all(folder, ec);
    return std::unexpected("Could not start speech recognition: " + child.error());
  }
  auto fresh = std::make_unique<Process>(*child);
  fresh->base = fmt::format("http://127.0.0.1:{}", *port);
  fresh->prefix = "/" + *key;
  fresh->port = *port;
  fresh->folder = folder;
  fresh->stop_copier = std::move(stop_write);
  fresh->log_copier = std::thread(copy_log, child->take_pipe(process::Stream::err), std::move(stop_read),
                                  std::move(log_file), std::ref(fresh->output_ended), std::cref(notify_lost_));

  const auto deadline = Clock::now() + startup_limit;
  for (;;) {
    if (stop.is_cancelled()) return sentence(kCancelled);  // fresh is destroyed: child killed
    if (fresh->ended()) {
      fresh->child.kill();
      if (fresh->log_copier.joinable()) fresh->log_copier.join();
      return std::unexpected(server_failure(folder, "Speech recognition could not load the model"));
    }
    auto health = http(fresh->url("/health"), nullptr, {}, std::chrono::milliseconds(200), [] { return false; });
    // Only our child's answer counts: a program that took the port in between would
    // otherwise receive the user's recordings.
    if (health && *health && (*health)->status / 100 == 2 &&
        process::group_listens_on(fresh->child.pid(), fresh->port)) {
      process_ = std::move(fresh);
      return true;
    }
    if (health && *health && (*health)->status / 100 == 2) {
      fresh->child.kill();
      if (fresh->log_copier.joinable()) fresh->log_copier.join();
      return std::unexpected(
          server_failure(folder, "Speech recognition could not start: another program answers on its port"));
    }
    if (Clock::now() >= deadline) {
      fresh->child.kill();
      if (fresh->log_copier.joinable()) fresh->log_copier.join();
      return std::unexpected(server_failure(folder, "Speech recognition startup timed out"));
    }
    std::this_thread::sleep_for(kPoll);
  }
}

TranscriptResult ServerBackend::infer(std::string wav, const std::optional<std::string>& prompt,
                                      const CancelFlag& cancel, const CancelFlag& stop) {
  if (!process_) return sentence("Speech recognition is unavailable.");
  if (!process::group_listens_on(process_->child.pid(), process_->port))
    return sentence("Speech recognition is unavailable.");
  const std::string boundary = "quorbit-" + new_uuid();
  const std::string body = inference_body(boundary, wav, prompt);
  if (cancel.is_cancelled() || stop.is_cancelled()) return sentence(kCancelled);
  // A server that ends mid-request (or whose supervisor does) ends the wait at once; one
  // that lives on but no longer answers, once the watch says so.
  model::AnswerWatch watch(process_->url("/health"), answer_watch);
  bool ended = false;
  bool silent = false;
  auto give_up = [&] {
    if (cancel.is_cancelled() || stop.is_cancelled()) return true;
    ended = process_->ended();
    silent = !ended && watch.silent();
    return ended || silent;
  };
  auto reply = http(process_->url("/inference"), &body,
                    {"Content-Type: multipart/form-data; boundary=" + boundary, "Connection: close", "Expect:"},
                    std::chrono::seconds(180), give_up);
  if (!reply && process_->ended()) return std::unexpected(release_ended());  // the server died under it
  if (!reply) return std::unexpected("Speech recognition request failed: " + reply.error());
  if (!*reply) {
    if (ended) return std::unexpected(release_ended());
    if (silent) return std::unexpected(release_silent());
    return sentence(kCancelled);
  }
  const long status = (*reply)->status;
  if (status < 200 || status > 299) {
    std::string reason = reason_phrase(status);
    return std::unexpected(
        fmt::format("Speech recognition failed (HTTP {}{}).", status, reason.empty() ? "" : " " + reason));
  }
  return decode_server((*reply)->body);
}

}  // namespace quorbit::core::speech
