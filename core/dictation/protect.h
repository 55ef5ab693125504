// Protected spans: private values (private keys, API credentials, e-mail addresses,
// home-folder paths, payment-card numbers) and the text the user's replacement rules
// produced are cut out of a dictation or a Command Mode selection before it goes to a
// language model, and put back into the model's answer afterwards. An answer that lost,
// repeated, damaged or invented a placeholder is refused.
//
// Placeholder form (the model sees only these):
//   prefix       "⟦QUORBIT_PRIVATE_" + nonce (32 upper-case hex digits) + "_"
//   placeholder  prefix + kind name + "_" + ordinal (from 1, all kinds counted together) + "⟧"
//                with "_" appended while the input text already contains it
//   kinds        PRIVATE_KEY, API_CREDENTIAL, EMAIL, HOME_PATH, PAYMENT_CARD, REPLACEMENT
//
// Pure functions; thread-safe.
#pragma once

#include <cstddef>
#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quorbit::core::dictation {

inline constexpr std::string_view kPrivacyTag = "QUORBIT_PRIVATE";
inline constexpr std::string_view kChangedProtectedValue = "The model changed a protected value.";

// A byte range [start, end) of the text that must reach the model untouched.
using KeptRange = std::pair<std::size_t, std::size_t>;

struct Placeholder {
  std::string text;   // what the model sees
  std::string value;  // the protected value it stands for
  friend bool operator==(const Placeholder&, const Placeholder&) = default;
};

struct ProtectedText {
  std::string text;                       // the text with placeholders in place of values
  std::string prefix;                     // the placeholder prefix of this protection
  std::vector<Placeholder> placeholders;  // in the order they appear in text

  // The answer with every placeholder replaced by its value, or the sentence
  // kChangedProtectedValue. With allow_drop a placeholder may be missing (Command Mode
  // may remove a value when asked to); otherwise each must occur exactly once.
  [[nodiscard]] std::expected<std::string, std::string> restore(std::string_view answer, bool allow_drop) const;
};

// nonce: a UUID in canonical form, fresh for each request.
[[nodiscard]] ProtectedText protect_text(std::string_view text, std::string_view nonce);
[[nodiscard]] ProtectedText protect_text_keeping(std::string_view text, std::string_view nonce,
                                                 const std::vector<KeptRange>& kept);

// Whether the character at byte index (a character boundary) belongs to a word:
// alphanumeric, "_" or a combining mark; an apostrophe only between two such characters.
[[nodiscard]] bool is_word_constituent_at(std::string_view text, std::size_t index);

}  // namespace quorbit::core::dictation
