// The in-process recognition engine over whisper.cpp; see in_process.h.
#include "core/speech/in_process.h"

#include <whisper.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fstream>
#include <mutex>
#include <system_error>
#include <thread>
#include <vector>

#include "core/ids/ids.h"
#include "core/speech/internal.h"
#include "core/speech/wav.h"
#include "core/speech/whisper.h"

namespace quorbit::core::speech {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kHashBlock = 4 * 1024 * 1024;

// Lines the library logs on a thread that is loading a model; null elsewhere.
thread_local std::vector<std::string>* captured_log = nullptr;

void log_callback(ggml_log_level level, const char* text, void* /*user_data*/) {
  if (captured_log == nullptr || text == nullptr) return;
  if (level != GGML_LOG_LEVEL_ERROR && level != GGML_LOG_LEVEL_WARN) return;
  std::string line(text);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r' || line.back() == ' ')) line.pop_back();
  if (!line.empty()) captured_log->push_back(std::move(line));
}

// Installs the log callback once; the library's own output would go to stderr otherwise.
void install_log_callback() {
  static std::once_flag once;
  std::call_once(once, [] { whisper_log_set(log_callback, nullptr); });
}

struct AbortFlags {
  const CancelFlag* cancel;
  const CancelFlag* stop;
};

bool abort_requested(void* data) {
  const auto* flags = static_cast<const AbortFlags*>(data);
  return flags->cancel->is_cancelled() || flags->stop->is_cancelled();
}

bool keep_encoding(whisper_context* /*ctx*/, whisper_state* /*state*/, void* data) { return !abort_requested(data); }

// The run's segments and tokens in the reply form the shared decoder reads; times in ms.
json::Value transcription_of(whisper_context* ctx) {
  json::Value segments = json::Value::array();
  const whisper_token eot = whisper_token_eot(ctx);
  const int n_segments = whisper_full_n_segments(ctx);
  for (int i = 0; i < n_segments; ++i) {
    json::Value segment = json::Value::object();
    segment["text"] = whisper_full_get_segment_text(ctx, i);
    segment["offsets"] = {{"from", whisper_full_get_segment_t0(ctx, i) * 10},
                          {"to", whisper_full_get_segment_t1(ctx, i) * 10}};
    json::Value tokens = json::Value::array();
    const int n_tokens = whisper_full_n_tokens(ctx, i);
    for (int j = 0; j < n_tokens; ++j) {
      whisper_token_data data = whisper_full_get_token_data(ctx, i, j);
      if (data.id >= eot) continue;  // timestamps and control tokens
      tokens.push_back({{"text", whisper_full_get_token_text(ctx, i, j)},
                        {"offsets", {{"from", data.t0 * 10}, {"to", data.t1 * 10}}}});
    }
    segment["tokens"] = std::move(tokens);
    segment["no_speech_prob"] = whisper_full_get_segment_no_speech_prob(ctx, i);
    segments.push_back(std::move(segment));
  }
  return json::Value{{"transcription", std::move(segments)}};
}

}  // namespace

InProcessBackend::InProcessBackend(fs::path model_path, ModelDescriptor descriptor)
    : model_path_(std::move(model_path)), descriptor_(std::move(descriptor)) {}

InProcessBackend::~InProcessBackend() { unload(); }

void InProcessBackend::unload() {
  if (context_ != nullptr) whisper_free(context_);
  context_ = nullptr;
}

std::expected<void, std::string> InProcessBackend::verify(const CancelFlag& stop) const {
  std::ifstream file(model_path_, std::ios::binary);
  if (!file) return std::unexpected("Download " + descriptor_.display_name + " in Speech settings first.");
  std::error_code ec;
  auto size = fs::file_size(model_path_, ec);
  if (ec) return std::unexpected(ec.message());
  if (size != descriptor_.expected_bytes) return sentence(kVerificationFailed);
  if (!descriptor_.sha256) return {};
  Sha256 digest;
  std::vector<char> buffer(kHashBlock, 0);
  for (;;) {
    if (stop.is_cancelled()) return sentence(kCancelled);
    file.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    auto got = file.gcount();
    if (got > 0) digest.update(std::string_view(buffer.data(), static_cast<std::size_t>(got)));
    if (file.eof()) break;
    if (!file) return std::unexpected(std::string(std::strerror(errno)));
  }
  if (digest.hex() != *descriptor_.sha256) return sentence(kVerificationFailed);
  return {};
}

std::expected<bool, std::string> InProcessBackend::start(const CancelFlag& stop) {
  if (context_ != nullptr) return false;
  if (auto verified = verify(stop); !verified) return std::unexpected(verified.error());

  install_log_callback();
  std::vector<std::string> log;
  captured_log = &log;
  whisper_context_params params = whisper_context_default_params();
  params.use_gpu = true;  // the library picks the device; this build has the CPU only
  whisper_context* ctx = whisper_init_from_file_with_params(model_path_.c_str(), params);
  captured_log = nullptr;
  if (ctx == nullptr) {
    std::string why = log.empty() ? std::string("the model file was not accepted") : log.back();
    return std::unexpected(descriptor_.display_name + " could not load: " + why);
  }
  if (stop.is_cancelled()) {
    whisper_free(ctx);
    return sentence(kCancelled);
  }
  context_ = ctx;
  return true;
}

TranscriptResult InProcessBackend::infer(std::string wav, const std::optional<std::string>& /*prompt*/,
                                         const CancelFlag& cancel, const CancelFlag& stop) {
  if (auto valid = validate_wav(wav); !valid) return std::unexpected(valid.error());
  auto header = parse_wav(wav);
  if (!header) return std::unexpected(header.error());
  if (header->frames() > kInProcessMaximumSamples)
    return std::unexpected("Keep " + descriptor_.display_name + " recordings under 6 minutes 40 seconds.");
  auto pcm = read_pcm16(wav, *header);
  if (!pcm) return std::unexpected(pcm.error());
  std::vector<float> samples(pcm->size());
  std::ranges::transform(*pcm, samples.begin(), [](std::int16_t s) { return static_cast<float>(s) / 32768.0F; });
  pcm->clear();
  pcm->shrink_to_fit();
  wav.clear();
  wav.shrink_to_fit();
  if (context_ == nullptr) return std::unexpected(descriptor_.display_name + " is not loaded.");

  AbortFlags flags{&cancel, &stop};
  whisper_full_params params = whisper_full_default_params(WHISPER_SAMPLING_GREEDY);
  params.language = "en";
  params.n_threads = speech_threads();
  params.token_timestamps = true;
  params.print_progress = false;
  params.print_realtime = false;
  params.print_special = false;
  params.print_timestamps = false;
  params.abort_callback = abort_requested;
  params.abort_callback_user_data = &flags;
  params.encoder_begin_callback = keep_encoding;
  params.encoder_begin_callback_user_data = &flags;
  int failed = whisper_full(context_, params, samples.data(), static_cast<int>(samples.size()));
  if (cancel.is_cancelled() || stop.is_cancelled()) return sentence(kCancelled);
  if (failed != 0)
    return std::unexpected(descriptor_.display_name + " failed: the engine stopped with code " +
                           std::to_string(failed));
  return whisper::decode(json::to_compact(transcription_of(context_)));
}

}  // namespace quorbit::core::speech
