// Token usage and pricing; the stored form and the rules are in pricing.h.
#include "core/model/pricing.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

namespace quorbit::core::model {

namespace {

std::string strip_zeros(std::string text) {
  if (text.find('.') == std::string::npos) return text;
  while (text.back() == '0') text.pop_back();
  if (text.back() == '.') text.pop_back();
  return text;
}

bool is_free(std::string_view id) { return id == "apple-intelligence" || id.starts_with("local/"); }

}  // namespace

std::uint64_t int_field(const json::Value* value) {
  if (value == nullptr || !value->is_number()) return 0;
  if (value->is_number_unsigned()) return value->get<std::uint64_t>();
  if (value->is_number_integer()) {
    auto v = value->get<std::int64_t>();
    return v < 0 ? 0 : static_cast<std::uint64_t>(v);
  }
  double v = value->get<double>();
  if (!std::isfinite(v) || v < 0 || std::floor(v) != v) return 0;
  if (v >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(v);
}

TokenUsage TokenUsage::from_chat_completions(const json::Value& reply) {
  const json::Value* usage = json::member(reply, "usage");
  if (usage == nullptr || !usage->is_object()) return {};
  TokenUsage out;
  out.input = int_field(json::member(*usage, "prompt_tokens"));
  out.output = int_field(json::member(*usage, "completion_tokens"));
  if (const auto* details = json::member(*usage, "prompt_tokens_details")) {
    out.cachedInput = int_field(json::member(*details, "cached_tokens"));
  }
  if (const auto* details = json::member(*usage, "completion_tokens_details")) {
    out.reasoning = int_field(json::member(*details, "reasoning_tokens"));
  }
  return out;
}

void SessionUsage::record(const TokenUsage& usage, const std::string& model_id) {
  if (usage.input == 0 && usage.output == 0) return;
  TokenUsage& entry = tokens[model_id];
  entry.input += usage.input;
  entry.cachedInput += usage.cachedInput;
  entry.output += usage.output;
  entry.reasoning += usage.reasoning;
  ++requests;
}

void SessionUsage::reset() {
  tokens.clear();
  requests = 0;
  freeTurns = 0;
}

TokenUsage SessionUsage::total_tokens() const {
  TokenUsage total;
  for (const auto& [id, usage] : tokens) {
    total.input += usage.input;
    total.cachedInput += usage.cachedInput;
    total.output += usage.output;
    total.reasoning += usage.reasoning;
  }
  return total;
}

SessionCost SessionUsage::cost(const DictionaryLookup& settings) const {
  SessionCost result;
  for (const auto& [id, usage] : tokens) {
    if (is_free(id)) continue;
    auto found = pricing::rate(settings, id);
    if (!found) {
      result.unpriced.push_back(id);
      continue;
    }
    double uncached = usage.input > usage.cachedInput ? static_cast<double>(usage.input - usage.cachedInput) : 0.0;
    result.known_cost += (static_cast<double>(usage.output) * found->output + uncached * found->input +
                          static_cast<double>(usage.cachedInput) * found->cachedInput) /
                         1'000'000.0;
  }
  std::ranges::sort(result.unpriced);
  return result;
}

namespace pricing {

std::optional<ModelRate> rate(const DictionaryLookup& settings, std::string_view model_id) {
  if (settings) {
    if (auto entry = settings("ModelRate." + std::string(model_id)); entry && entry->is_object()) {
      const auto* input = json::member(*entry, "input");
      const auto* output = json::member(*entry, "output");
      const auto* cached = json::member(*entry, "cachedInput");
      if (input != nullptr && output != nullptr && input->is_number() && output->is_number()) {
        double in = input->get<double>();
        return ModelRate{in, cached != nullptr && cached->is_number() ? cached->get<double>() : in,
                         output->get<double>()};
      }
    }
  }
  if (model_id == "@cf/google/gemma-4-26b-a4b-it") return ModelRate{0.1, 0.1, 0.3};
  if (model_id == "@cf/zai-org/glm-5.3-flash") return ModelRate{0.15, 0.03, 0.5};
  return std::nullopt;
}

}  // namespace pricing

std::string format_g(double value) {
  if (value == 0) return "0";
  if (std::isnan(value)) return "nan";
  if (std::isinf(value)) return value > 0 ? "inf" : "-inf";
  std::string scientific = fmt::format("{:.5e}", value);
  auto e = scientific.find('e');
  int exponent = std::stoi(scientific.substr(e + 1));
  if (exponent < -4 || exponent >= 6) {
    std::string mantissa = strip_zeros(scientific.substr(0, e));
    return fmt::format("{}e{}{:02}", mantissa, exponent < 0 ? '-' : '+', std::abs(exponent));
  }
  return strip_zeros(fmt::format("{:.{}f}", value, 5 - exponent));
}

json::Value to_json(const TokenUsage& usage) {
  json::Value out = json::Value::object();
  out["input"] = usage.input;
  out["cachedInput"] = usage.cachedInput;
  out["output"] = usage.output;
  out["reasoning"] = usage.reasoning;
  return out;
}

json::Value to_json(const SessionUsage& usage) {
  json::Value tokens = json::Value::object();
  for (const auto& [id, entry] : usage.tokens) tokens[id] = to_json(entry);
  json::Value out = json::Value::object();
  out["tokens"] = std::move(tokens);
  out["requests"] = usage.requests;
  out["freeTurns"] = usage.freeTurns;
  return out;
}

json::Result<void> decode(const json::Value& value, TokenUsage& out) {
  return json::Fields("struct TokenUsage")
      .required("input", out.input)
      .required("cachedInput", out.cachedInput)
      .required("output", out.output)
      .required("reasoning", out.reasoning)
      .read(value);
}

json::Result<void> decode(const json::Value& value, SessionUsage& out) {
  return json::Fields("struct SessionUsage")
      .required("tokens", out.tokens)
      .required("requests", out.requests)
      .required("freeTurns", out.freeTurns)
      .read(value);
}

}  // namespace quorbit::core::model
