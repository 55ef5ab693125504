// Session token totals and their price; see session_usage.h.
#include "core/activity/session_usage.h"

#include <algorithm>

namespace quorbit::core::activity {

void SessionUsage::record(const TokenUsage& usage, const std::string& model_id) {
  if (usage.input == 0 && usage.output == 0) return;
  auto& t = tokens[model_id];
  t.input += usage.input;
  t.cachedInput += usage.cachedInput;
  t.output += usage.output;
  t.reasoning += usage.reasoning;
  ++requests;
}

void SessionUsage::reset() {
  tokens.clear();
  requests = 0;
  freeTurns = 0;
}

TokenUsage SessionUsage::total_tokens() const {
  TokenUsage sum;
  for (const auto& [id, t] : tokens) {
    sum.input += t.input;
    sum.cachedInput += t.cachedInput;
    sum.output += t.output;
    sum.reasoning += t.reasoning;
  }
  return sum;
}

std::optional<ModelRate> rate(const DictionaryLookup& settings, std::string_view model_id) {
  if (settings) {
    auto entry = settings(std::string("ModelRate.") + std::string(model_id));
    if (entry && entry->is_object()) {
      auto number = [&](const char* k) -> std::optional<double> {
        auto it = entry->find(k);
        if (it == entry->end() || !it->is_number()) return std::nullopt;
        return it->get<double>();
      };
      auto input = number("input");
      auto output = number("output");
      if (input && output) return ModelRate{*input, number("cachedInput").value_or(*input), *output};
    }
  }
  if (model_id == "@cf/google/gemma-4-26b-a4b-it") return ModelRate{0.1, 0.1, 0.3};
  if (model_id == "@cf/zai-org/glm-5.3-flash") return ModelRate{0.15, 0.03, 0.5};
  return std::nullopt;
}

SessionCost SessionUsage::cost(const DictionaryLookup& settings) const {
  SessionCost out;
  for (const auto& [id, t] : tokens) {
    if (id == "apple-intelligence" || id.starts_with("local/")) continue;
    auto r = rate(settings, id);
    if (!r) {
      out.unpriced.push_back(id);
      continue;
    }
    const double uncached = t.input > t.cachedInput ? static_cast<double>(t.input - t.cachedInput) : 0.0;
    out.known_cost += (static_cast<double>(t.output) * r->output + uncached * r->input +
                       static_cast<double>(t.cachedInput) * r->cachedInput) /
                      1'000'000.0;
  }
  std::sort(out.unpriced.begin(), out.unpriced.end());
  return out;
}

json::Value to_json(const TokenUsage& u) {
  json::Value v = json::Value::object();
  v["input"] = u.input;
  v["cachedInput"] = u.cachedInput;
  v["output"] = u.output;
  v["reasoning"] = u.reasoning;
  return v;
}

json::Value to_json(const SessionUsage& u) {
  json::Value tokens = json::Value::object();
  for (const auto& [id, t] : u.tokens) tokens[id] = to_json(t);
  json::Value v = json::Value::object();
  v["tokens"] = std::move(tokens);
  v["requests"] = u.requests;
  v["freeTurns"] = u.freeTurns;
  return v;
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

}  // namespace quorbit::core::activity
