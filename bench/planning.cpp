// Planning requests outside the model's own time: a 1920 × 1080 screenshot with 50
// annotations, 600 pointer samples and a transcript, scripted image analysis and the fake
// llama-server answering at once; the whole command from its arguments to the reply
// (target: p50 at most 250 ms, the PNG decoded once). And how fast closing an editor ends
// a request that waits for admission (target: 25 ms).
//
// With QUORBIT_BENCH_LLAMA_SERVER and QUORBIT_BENCH_MODEL set (the real llama-server and a
// random model of about half a billion parameters made outside the checkout by
// bench/make_random_model.py), BM_VoicePlanRealModel times the same request on the real
// server with a warm prompt cache (target: p50 at most 10 s) and reports its tokens and
// ms per token; how to run it is written above it.
#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <optional>
#include <regex>
#include <thread>

#include "core/activity/state.h"
#include "core/ids/ids.h"
#include "core/model/runtime.h"
#include "core/png/encode.h"
#include "core/settings/state.h"
#include "desktop/capture/state.h"
#include "desktop/planning/execute.h"
#include "desktop/planning/state.h"
#include "desktop/platform/platform.h"
#include "desktop/preview/content.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace {

using namespace quorbit;
using namespace std::chrono_literals;
namespace fs = std::filesystem;
namespace json = core::json;
namespace planning = desktop::planning;

// Counts the analyses the scripted platform made (each one decodes the PNG once).
struct Bench {
  fs::path dir = fs::temp_directory_path() / (fmt::format("quorbit-bench-planning-{}", ::getpid()));
  desktop::window_shell::App app{
      std::make_unique<desktop::window_shell::HeadlessBackend>(desktop::window_shell::HeadlessBackend::Options{})};
  desktop::window_shell::AppHandle h = app.handle();
  std::shared_ptr<platform::HeadlessPlatform> headless = std::make_shared<platform::HeadlessPlatform>();
  std::shared_ptr<planning::PlanningState> registry = std::make_shared<planning::PlanningState>();
  std::shared_ptr<core::model::ModelRuntime> runtime;
  json::Value request;

  Bench(const fs::path& server, const fs::path& model_file, std::uint64_t model_bytes) {
    fs::create_directories(dir);
    h.manage(std::make_shared<platform::Shell>(platform::Shell{headless}));
    h.manage(registry);
    h.manage(std::make_shared<desktop::capture::CaptureState>());
    std::vector<core::grounding::GroundingCandidate> text;
    for (int i = 0; i < 40; ++i) {
      core::grounding::GroundingCandidate c;
      c.id = fmt::format("T{}", i + 1);
      c.label = i == 7 ? "Save" : fmt::format("Label {}", i);
      c.rect = core::geometry::Rect::of(40 + (i % 8) * 220, 60 + (i / 8) * 180, 120, 28);
      text.push_back(c);
    }
    headless->script("analyze_image", platform::Result<core::grounding::VisionObservations>(
                                          core::grounding::VisionObservations{text, {}}));
    auto settings = core::settings::SettingsState::open(dir / "settings.json");
    h.manage(std::shared_ptr<core::settings::SettingsState>(std::move(*settings)));
    auto activity = core::activity::ActivityState::open(dir / "activity.json", std::nullopt,
                                                        {.events = h.events(), .toggle_panel = {}});
    h.manage(std::shared_ptr<core::activity::ActivityState>(std::move(*activity)));
    core::model::ModelRuntime::Options options;
    options.models = {{"local/gemma-4-E2B-it", "Gemma", "", model_file.filename().string(), "https://x/m.gguf", "",
                       std::nullopt, model_bytes}};
    options.server.first_port = static_cast<std::uint16_t>(40000 + (getpid() % 1000) * 16);
    options.server.port_count = 16;
    options.server.health_poll_interval = 20ms;
    options.server.startup_timeout = 120s;
    options.server_log = [](const std::string&) {};
    runtime = core::model::ModelRuntime::create({model_file.parent_path(), {server}}, h.events(), options);
    h.manage(runtime);

    desktop::records::RgbaImage image{1920, 1080, std::vector<std::uint8_t>(1920u * 1080u * 4u)};
    for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = static_cast<std::uint8_t>((i * 7) % 251);
    request = {{"request_id", "r"},
               {"instruction", "circle the save button"},
               {"image_data_url", "data:image/png;base64," +
                                      core::base64_encode(*core::png::encode(image, core::png::Encoding::rgba_srgb))},
               {"annotations", json::Value::array()}};
    for (int i = 0; i < 50; ++i)
      request["annotations"].push_back({{"id", core::new_uuid()},
                                        {"kind", "box"},
                                        {"color", "red"},
                                        {"stroke_width", 4},
                                        {"x", 20 + i * 30},
                                        {"y", 900},
                                        {"width", 24},
                                        {"height", 24}});
    request["samples"] = json::Value::array();
    for (int i = 0; i < 600; ++i) request["samples"].push_back({700 + (i % 60), 300 + (i / 60) * 3, i / 60.0});
    json::Value words = json::Value::array();
    const char* spoken[] = {"circle", "the", "save", "button"};
    for (int i = 0; i < 4; ++i) words.push_back({{"word", spoken[i]}, {"start", i * 0.8}, {"end", i * 0.8 + 0.6}});
    request["transcript"] = {{"text", "circle the save button"}, {"words", words}};
  }
  ~Bench() {
    runtime->stop();
    fs::remove_all(dir);
  }

  std::expected<json::Value, std::string> plan(int n) {
    json::Value r = request;
    r["request_id"] = fmt::format("r{}", n);
    planning::PlanRequest decoded;
    (void)decode(r, decoded);
    return planning::plan_annotations(h, "editor-1", decoded);
  }
};

double percentile(std::vector<double> v, double p) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(p * (v.size() - 1) + 0.5))];
}

fs::path fake_server() { return fs::path(QUORBIT_SOURCE_DIR) / "tests/fakes/llama_server/fake_llama_server.py"; }

void BM_PlanOutsideTheModel(benchmark::State& state) {
  auto dir = fs::temp_directory_path() / (fmt::format("quorbit-bench-fake-{}", ::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "model.gguf") << "0123456789";
  std::ofstream(dir / "replies.json")
      << R"(["{\"reply\":\"Circled.\",\"actions\":[{\"type\":\"rectangle\",\"kind\":\"ellipse\",\"target\":\"T8\"}]}"])";
  setenv("FAKE_LLAMA_REPLIES", (dir / "replies.json").c_str(), 1);
  Bench bench(fake_server(), dir / "model.gguf", 10);
  if (auto warm = bench.plan(0); !warm) state.SkipWithError(warm.error().c_str());
  std::vector<double> times;
  int n = 1;
  bench.headless->clear_calls();
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto reply = bench.plan(n++);
    times.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count());
    benchmark::DoNotOptimize(reply);
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["p95_ms"] = percentile(times, 0.95);
  // The analysis is cached per image: one decode for the warm-up, none per request since.
  state.counters["analyses_per_request"] =
      static_cast<double>(bench.headless->count("analyze_image")) / std::max<double>(1, times.size());
  unsetenv("FAKE_LLAMA_REPLIES");
  fs::remove_all(dir);
}
BENCHMARK(BM_PlanOutsideTheModel)->Unit(benchmark::kMillisecond)->Iterations(30);

void BM_CloseEditorWhileWaitingForAdmission(benchmark::State& state) {
  auto dir = fs::temp_directory_path() / (fmt::format("quorbit-bench-close-{}", ::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "model.gguf") << "0123456789";
  Bench bench(fake_server(), dir / "model.gguf", 10);
  std::vector<double> times;
  int n = 0;
  for (auto _ : state) {
    core::CancelFlag held;
    auto permit = bench.runtime->admission().acquire(held);
    std::string window = fmt::format("editor-{}", n);
    json::Value r = bench.request;
    r["request_id"] = fmt::format("c{}", n++);
    planning::PlanRequest decoded;
    (void)decode(r, decoded);
    auto waiting = std::async(std::launch::async, [&] { return planning::plan_annotations(bench.h, window, decoded); });
    while (!bench.registry->is_registered(decoded.request_id)) std::this_thread::sleep_for(1ms);
    std::this_thread::sleep_for(300ms);  // through analysis, into the admission queue
    auto closed = std::chrono::steady_clock::now();
    bench.registry->cancel_window(window);
    auto result = waiting.get();
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - closed).count();
    times.push_back(ms);
    state.SetIterationTime(ms / 1000);
    if (result || result.error() != "Cancelled.") state.SkipWithError("the request did not end cancelled");
  }
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["worst_ms"] = percentile(times, 1.0);
  fs::remove_all(dir);
}
BENCHMARK(BM_CloseEditorWhileWaitingForAdmission)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(10);

// The server's own figures of one request, read from its activity entry's "inference"
// detail ("prompt 4322 tok, 4300 cached, 450 tok/s, gen 85 tok, 31.4 tok/s").
struct Inference {
  double prompt_tokens = 0, cached_tokens = 0, generated_tokens = 0, ms_per_token = 0;  // prompt: with cached
};

std::optional<Inference> last_inference(desktop::window_shell::AppHandle& h) {
  auto entries = h.state<core::activity::ActivityState>().snapshot()["entries"];
  if (entries.empty()) return std::nullopt;
  for (const auto& d : entries[0]["details"]) {
    if (d["label"] != "inference") continue;
    std::string text = d["value"].get<std::string>();
    std::smatch m;
    if (!std::regex_search(text, m,
                           std::regex(R"(^prompt (\d+) tok(?:, (\d+) cached)?.*gen (\d+) tok(?:, ([\d.]+) tok/s)?)")))
      return std::nullopt;
    Inference out;
    out.prompt_tokens = std::stod(m[1]);
    out.cached_tokens = m[2].matched ? std::stod(m[2]) : 0;
    out.generated_tokens = std::stod(m[3]);
    out.ms_per_token = m[4].matched && std::stod(m[4]) > 0 ? 1000 / std::stod(m[4]) : 0;
    return out;
  }
  return std::nullopt;
}

// To run: make the model once (bench/make_random_model.py, about 30 s), then, with
// scripts/setup's paths read (source ~/.cache/quorbit-deps/paths.env),
//   QUORBIT_BENCH_LLAMA_SERVER=$QUORBIT_LLAMA_SERVER_BIN
//   QUORBIT_BENCH_MODEL=~/.cache/quorbit-bench/random-qwen2-0.5b-q8_0.gguf
//   build/bench/planning --benchmark_filter=RealModel
// The model's weights are random, so its plans are meaningless and most run to the
// 640-token cap (and fail to decode, which is timed all the same). plan150_ms estimates
// a typical plan of 150 tokens from each request: its time without its generation plus
// 150 tokens at its own rate.
void BM_VoicePlanRealModel(benchmark::State& state) {
  const char* server = std::getenv("QUORBIT_BENCH_LLAMA_SERVER");
  const char* model = std::getenv("QUORBIT_BENCH_MODEL");
  if (!server || !model) {
    state.SkipWithError("set QUORBIT_BENCH_LLAMA_SERVER and QUORBIT_BENCH_MODEL");
    for (auto _ : state) {
    }
    return;
  }
  std::error_code ec;
  Bench bench(server, model, fs::file_size(model, ec));
  if (auto warm = bench.plan(0); !warm) std::fprintf(stderr, "warm-up: %s\n", warm.error().c_str());
  std::vector<double> times, tokens, per_token, plan150, cached;
  double prompt_tokens = 0;
  int n = 1;
  for (auto _ : state) {
    auto started = std::chrono::steady_clock::now();
    auto reply = bench.plan(n++);
    double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - started).count();
    times.push_back(ms);
    benchmark::DoNotOptimize(reply);
    if (!reply) std::fprintf(stderr, "plan %d: %s\n", n - 1, reply.error().c_str());
    if (auto inference = last_inference(bench.h)) {
      tokens.push_back(inference->generated_tokens);
      per_token.push_back(inference->ms_per_token);
      cached.push_back(inference->cached_tokens);
      prompt_tokens = inference->prompt_tokens;
      plan150.push_back(ms + (150 - inference->generated_tokens) * inference->ms_per_token);
    }
  }
  // A request that never reached the model (no server, say) times only its failure.
  if (tokens.size() < times.size()) state.SkipWithError("some requests did not reach the model (see above)");
  state.counters["p50_ms"] = percentile(times, 0.5);
  state.counters["tokens"] = percentile(tokens, 0.5);
  state.counters["ms_per_token"] = percentile(per_token, 0.5);
  state.counters["plan150_ms"] = percentile(plan150, 0.5);
  state.counters["prompt_tokens"] = prompt_tokens;
  state.counters["cached_tokens"] = percentile(cached, 0.5);
}
BENCHMARK(BM_VoicePlanRealModel)->Unit(benchmark::kMillisecond)->Iterations(5);

}  // namespace
