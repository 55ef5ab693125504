// Token usage of model replies and the session's running totals per model id, with
// their price, as the activity log keeps them.
//
// Stored form (inside activity.json under "sessionUsage"; every key required):
//   {"tokens": {model id: {"input", "cachedInput", "output", "reasoning"}},
//    "requests": count, "freeTurns": count}        model ids in ascending order
//
// On-device models ("apple-intelligence", every "local/..." id) cost nothing. Rates are
// US dollars per million tokens; a settings entry "ModelRate.<id>" {"input", "output",
// optional "cachedInput"} wins over the two built-in hosted-model rates.
//
// Kept here beside the activity log until the model runtime's pricing module takes it
// over; value types, no shared state.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"

namespace quorbit::core::activity {

struct TokenUsage {
  std::uint64_t input = 0;        // prompt tokens
  std::uint64_t cachedInput = 0;  // prompt tokens served from a cache
  std::uint64_t output = 0;       // generated tokens
  std::uint64_t reasoning = 0;    // generated tokens spent on reasoning (part of output)
  friend bool operator==(const TokenUsage&, const TokenUsage&) = default;
};

struct ModelRate {
  double input = 0;
  double cachedInput = 0;
  double output = 0;
};

struct SessionCost {
  std::vector<std::string> unpriced;  // ids with usage and no rate, ascending
  double known_cost = 0;              // US dollars
};

// Reads a settings entry as a JSON object; nullopt when missing or not an object.
using DictionaryLookup = std::function<std::optional<json::Value>(std::string_view key)>;

struct SessionUsage {
  std::map<std::string, TokenUsage> tokens;  // per model id
  std::uint64_t requests = 0;                // recorded paid requests
  std::uint64_t freeTurns = 0;               // turns answered without a model request

  // Nothing changes when both input and output are 0.
  void record(const TokenUsage& usage, const std::string& model_id);
  void reset();
  [[nodiscard]] TokenUsage total_tokens() const;
  [[nodiscard]] SessionCost cost(const DictionaryLookup& settings) const;
  friend bool operator==(const SessionUsage&, const SessionUsage&) = default;
};

[[nodiscard]] std::optional<ModelRate> rate(const DictionaryLookup& settings, std::string_view model_id);

[[nodiscard]] json::Value to_json(const TokenUsage& usage);
[[nodiscard]] json::Value to_json(const SessionUsage& usage);
json::Result<void> decode(const json::Value& value, TokenUsage& out);
json::Result<void> decode(const json::Value& value, SessionUsage& out);

}  // namespace quorbit::core::activity
