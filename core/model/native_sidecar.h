// The real Sidecar of the local model server: llama-server started behind
// quorbit-sidecar-supervisor in a process group of its own (so it dies with the
// application even on SIGKILL), its error stream read into a bounded channel of 128
// lines, and GET /health on the loopback port as the health probe.
//
// The runtime's shutdown flag and child registry are shared with the sidecar: once the
// flag is set, every NativeChild kills its process at its next is_alive and no new
// process starts.
//
// Only our requests may reach the server: it is given the runtime's key (every request
// but /health must carry "Authorization: Bearer {key}", or gets 401) and no origin may
// read its answers across origins. Both go through its environment (LLAMA_API_KEY,
// LLAMA_ARG_CORS_*), so the command line stays the sixteen arguments and the key is not
// shown in the argument lists every user of the machine can read in /proc.
//
// Threading: NativeSidecar is thread-safe; a NativeChild is used under the runtime's
// server mutex.
#pragma once

#include <memory>

#include "core/model/server.h"
#include "core/process/process.h"
#include "core/tasks/tasks.h"

namespace quorbit::core::model {

class NativeChild final : public SidecarHandle {
 public:
  NativeChild(process::ManagedChild child, std::unique_ptr<process::LineReader> stderr_lines, CancelFlag cancel);
  ~NativeChild() override;
  bool is_alive() override;
  std::vector<std::string> take_stderr() override;
  void terminate() override;
  void kill() override;
  bool owns_port(std::uint16_t port) override;
  pid_t pid() const { return child_.pid(); }

 private:
  process::ManagedChild child_;
  std::unique_ptr<process::LineReader> stderr_lines_;
  CancelFlag cancel_;
};

class NativeSidecar final : public Sidecar {
 public:
  // `api_key`: the key the server is started with; empty: none can be made, and spawn fails.
  NativeSidecar(CancelFlag cancel, std::shared_ptr<process::ChildRegistry> registry, std::string api_key)
      : cancel_(std::move(cancel)), registry_(std::move(registry)), api_key_(std::move(api_key)) {}
  std::expected<std::unique_ptr<SidecarHandle>, std::string> spawn(const std::string& program,
                                                                   const std::vector<std::string>& args) override;
  // True only for status 200 from GET http://127.0.0.1:{port}/health within the timeout.
  bool is_healthy(std::uint16_t port, std::chrono::milliseconds timeout) override;

 private:
  CancelFlag cancel_;
  std::shared_ptr<process::ChildRegistry> registry_;
  std::string api_key_;
};

// The server's thread count when it must be given: llama-server sizes its thread pool by
// the machine's cores, not by the CPUs this process may run on, so when fewer are allowed
// (taskset, a cgroup's cpuset) its threads outnumber them and every step of the model
// waits for one that is not running. Then the allowed count; nullopt when all online CPUs
// are allowed or the user set LLAMA_ARG_THREADS.
std::optional<int> server_thread_count(int allowed_cpus, int online_cpus, bool user_set);

// The probe on its own, for other loopback servers (the speech server).
bool loopback_health(std::uint16_t port, std::chrono::milliseconds timeout);

}  // namespace quorbit::core::model
