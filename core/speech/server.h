// The speech-server engine: runs whisper-server as a child (behind the supervisor, in
// its own process group, registered in the child registry) on a free port of
// 127.0.0.1, waits until it answers GET /health, and sends every recording as one
// multipart POST /inference. The reply's segments are turned into the form the shared
// whisper decoder reads.
//
// Command line: <supervisor> <our pid> whisper-server -m <model> --host 127.0.0.1
//   --port <port> -l en -ml 1 -sow -nlp -t <threads> --prompt <built-in prompt>
//   --public <folder>/public
// The folder is a fresh temporary folder, "quorbit-speech-<pid>.<start>-XXXXXX" in the
// system's temporary folder, named after the process that made it (its pid and start
// time, see process::start_ticks). It holds "server.log" (the server's standard error)
// and the empty "public" folder the server publishes; it is the server's working folder
// and is deleted with the process. A run killed with SIGKILL cannot delete it: the next
// start removes the folders whose maker no longer runs (remove_abandoned_folders).
//
// whisper-server has no key option and answers every origin ("Access-Control-Allow-
// Origin: *"), so any web page could send it audio or load another model. Its endpoints
// (/health, /inference, /load) are therefore put below a random path made for each
// start, which only our requests carry; anything else gets 404. The path goes to the
// server in its environment (WHISPER_ARG_REQUEST_PATH, which the build scripts/setup
// makes reads), never on its command line, which every account of the machine can read
// in /proc: a process's environment only its own account can. A whisper-server that
// does not take the variable (its usage text does not name it) gets --request-path
// instead, which keeps web pages out but not the machine's other accounts; a line on the
// error stream says so once.
//
// A server that ends on its own (it crashed, or its supervisor was killed and took it
// along) is noticed when its error stream closes: a request in flight ends at once with
// "Speech recognition stopped unexpectedly.", the log's last lines go to the error
// stream (never into the sentence), lost() reports it once, and the next start makes a
// new server. A server that is alive but silent while a request waits (stopped, wedged)
// is given up once it has not answered /health for ten seconds (AnswerWatch): it is
// killed, the request ends with "Speech recognition request failed: the speech server
// stopped answering.", and the next start makes a new one.
//
// The port is chosen by binding port 0 and closing the socket, so another local program
// could take it before the server binds it. Before health answers are believed and
// before any audio is sent, the engine checks that the socket listening on the port
// belongs to our child's process group; otherwise start-up fails and no audio leaves.
//
// Threading: start, infer, unload and lost run on the model's worker thread only;
// remove_abandoned_folders on any thread.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "core/model/answer_watch.h"
#include "core/process/process.h"
#include "core/speech/worker.h"

namespace quorbit::core::speech {

class ServerBackend final : public Backend {
 public:
  ServerBackend(std::filesystem::path executable, std::filesystem::path model,
                std::shared_ptr<process::ChildRegistry> registry);
  ~ServerBackend() override;
  ServerBackend(const ServerBackend&) = delete;
  ServerBackend& operator=(const ServerBackend&) = delete;

  std::expected<bool, std::string> start(const CancelFlag& stop) override;
  TranscriptResult infer(std::string wav, const std::optional<std::string>& prompt, const CancelFlag& cancel,
                         const CancelFlag& stop) override;
  void unload() override;
  bool lost() override;
  void on_lost(const std::function<void()>& notify) override;

  // The running server's base address ("http://127.0.0.1:port"), for tests.
  [[nodiscard]] std::optional<std::string> base_address() const;
  [[nodiscard]] std::optional<pid_t> child_pid() const;

  std::chrono::milliseconds startup_limit{std::chrono::seconds(90)};
  model::AnswerWatch::Timing answer_watch;  // how a waiting request watches the server
  // Diagnostic lines (a server's last log lines, a server given up); default: the error stream.
  std::function<void(const std::string&)> log;

 private:
  struct Process;
  // Kills what is left of the ended server, writes its log's last lines to `log` and
  // returns the sentence for the request.
  std::string release_ended();
  // Kills the silent server and returns the sentence for the request.
  std::string release_silent();

  std::filesystem::path executable_;
  std::filesystem::path model_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::function<void()> notify_lost_;  // set once before the worker starts; called by log copiers
  std::unique_ptr<Process> process_;
  bool went_away_ = false;                   // the server ended or was given up, until lost() hands it over
  std::optional<bool> path_in_environment_;  // the program reads WHISPER_ARG_REQUEST_PATH; asked once
};

// Removes the speech servers' folders in `temp` that earlier runs left behind: folders
// of this account only (never a symbolic link, never another account's), named
// "quorbit-speech-...", whose maker no longer runs and in which no process works. A
// folder named after a live process (this run, a second run of this account) stays, and
// so does one of an older name while a process works in it. The number removed.
std::size_t remove_abandoned_folders(const std::filesystem::path& temp);

// The multipart/form-data body of one inference; every line ends with CR LF.
[[nodiscard]] std::string inference_body(const std::string& boundary, std::string_view wav,
                                         const std::optional<std::string>& prompt);
// whisper-server's verbose JSON reply as a Transcript, or its sentence.
[[nodiscard]] TranscriptResult decode_server(std::string_view body);
// "{message}: {last four lines of server.log joined by spaces}".
[[nodiscard]] std::string server_failure(const std::filesystem::path& folder, std::string_view message);
// The built-in recognition prompt.
[[nodiscard]] std::string_view builtin_prompt();

}  // namespace quorbit::core::speech
