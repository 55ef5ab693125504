// The speech-server engine: runs whisper-server as a child (behind the supervisor, in
// its own process group, registered in the child registry) on a free port of
// 127.0.0.1, waits until it answers GET /health, and sends every recording as one
// multipart POST /inference. The reply's segments are turned into the form the shared
// whisper decoder reads.
//
// Command line: <supervisor> <our pid> whisper-server -m <model> --host 127.0.0.1
//   --port <port> -l en -ml 1 -sow -nlp -t <threads> --prompt <built-in prompt>
//   --public <folder>/public --request-path /<key>
// The folder is a fresh temporary folder holding "server.log" (the server's standard
// error) and the empty "public" folder the server publishes; it is the server's working
// folder and is deleted with the process.
//
// whisper-server has no key option and answers every origin ("Access-Control-Allow-
// Origin: *"), so any web page could send it audio or load another model. Its endpoints
// (/health, /inference, /load) are therefore put below a random path made for each
// start (--request-path), which only our requests carry; anything else gets 404. The
// path is in the server's argument list, which other users of the machine can read in
// /proc: it keeps web pages out, not the machine's other accounts.
//
// A server that ends on its own (it crashed, or its supervisor was killed and took it
// along) is noticed when its error stream closes: lost() then reports it once with
// "Speech recognition stopped unexpectedly: {last log lines}", and a request in flight
// ends at once with the same sentence.
//
// The port is chosen by binding port 0 and closing the socket, so another local program
// could take it before the server binds it. Before health answers are believed and
// before any audio is sent, the engine checks that the socket listening on the port
// belongs to our child's process group; otherwise start-up fails and no audio leaves.
//
// Threading: start, infer and unload run on the model's worker thread only.
#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>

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
  std::optional<std::string> lost() override;
  void on_lost(const std::function<void()>& notify) override;

  // The running server's base address ("http://127.0.0.1:port"), for tests.
  [[nodiscard]] std::optional<std::string> base_address() const;
  [[nodiscard]] std::optional<pid_t> child_pid() const;

  std::chrono::milliseconds startup_limit{std::chrono::seconds(90)};

 private:
  struct Process;
  // Kills what is left of the ended server, records its sentence in lost_ and returns it.
  std::string release_ended();

  std::filesystem::path executable_;
  std::filesystem::path model_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::function<void()> notify_lost_;  // set once before the worker starts; called by log copiers
  std::unique_ptr<Process> process_;
  std::optional<std::string> lost_;  // the ended server's sentence, until lost() hands it over
};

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
