// How long a model request takes to give up after it is cancelled: a chat request to a
// loopback server that never answers, and a waiter in the admission queue. The figure
// of interest is the time from cancel() to the call's return (target: under 25 ms).
#include <benchmark/benchmark.h>
#include <httplib.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "core/model/admission.h"
#include "core/model/transport.h"
#include "core/tasks/tasks.h"

namespace {

using namespace std::chrono_literals;
using quorbit::core::CancelFlag;
using namespace quorbit::core::model;

// Cancels `flag` after `delay` on another thread, noting the moment in `at`.
void cancel_later(const CancelFlag& flag, std::chrono::milliseconds delay, std::atomic<std::int64_t>& at) {
  std::thread([flag, delay, &at] {
    std::this_thread::sleep_for(delay);
    at = std::chrono::steady_clock::now().time_since_epoch().count();
    flag.cancel();
  }).detach();
}

void BM_CancelSilentChatRequest(benchmark::State& state) {
  httplib::Server server;
  std::atomic<bool> stopping = false;
  server.Post("/v1/chat/completions", [&](const httplib::Request&, httplib::Response& response) {
    while (!stopping) std::this_thread::sleep_for(1ms);
    response.set_content("{}", "application/json");
  });
  server.new_task_queue = [] { return new httplib::ThreadPool(16); };
  int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(1ms);

  Client client;
  auto request = JsonRequest::make("http://127.0.0.1:" + std::to_string(port) + "/v1/chat/completions", {{"a", 1}});
  double worst = 0;
  for (auto _ : state) {
    CancelFlag flag;
    std::atomic<std::int64_t> cancelled_at = 0;
    cancel_later(flag, 20ms, cancelled_at);
    auto reply = client.send(request, RetryPolicy{}, [flag] { return flag.is_cancelled(); }, {});
    auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    double latency = static_cast<double>(returned - cancelled_at.load()) / 1e6;
    worst = std::max(worst, latency);
    state.SetIterationTime(latency / 1000);
    benchmark::DoNotOptimize(reply);
  }
  state.counters["worst_ms"] = worst;
  stopping = true;
  server.stop();
  listener.join();
}
BENCHMARK(BM_CancelSilentChatRequest)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CancelAdmissionWaiter(benchmark::State& state) {
  AdmissionQueue queue;
  CancelFlag holder;
  auto permit = queue.acquire(holder);
  double worst = 0;
  for (auto _ : state) {
    CancelFlag flag;
    std::atomic<std::int64_t> cancelled_at = 0;
    cancel_later(flag, 10ms, cancelled_at);
    auto refused = queue.acquire(flag);
    auto returned = std::chrono::steady_clock::now().time_since_epoch().count();
    double latency = static_cast<double>(returned - cancelled_at.load()) / 1e6;
    worst = std::max(worst, latency);
    state.SetIterationTime(latency / 1000);
    benchmark::DoNotOptimize(refused);
  }
  state.counters["worst_ms"] = worst;
}
BENCHMARK(BM_CancelAdmissionWaiter)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(30);

}  // namespace
