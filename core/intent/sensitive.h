// Sensitive-data requests settled without a model: "blur all the phone numbers and
// emails", "hide the credit card numbers", "redact any passwords on the screen". parse()
// reads which kinds of private data a request names and whether they are hidden (black
// redaction boxes) or blurred (pixelation); covers() finds them in the text recognised
// on the capture and returns one covering box per hit with the reply sentence.
// Pure functions; the fixed patterns are compiled once and shared read-only.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/annotation/annotation.h"

namespace quorbit::core::intent {

// Stored order: the order kinds are kept, listed in replies and counted.
enum class SensitiveKind { Email, Phone, Card, KeyOrToken, IpAddress, Name };

// One recognised line: its text (may end in " [confidence 93%]") and its box in image pixels.
struct ScreenText {
  std::string text;
  geometry::Rect rect;
};

struct SensitiveIntent {
  std::vector<SensitiveKind> kinds;  // never empty, ascending, no repeats
  bool redact = true;                // redaction boxes ("Hid"), else pixelation ("Blurred")

  static std::optional<SensitiveIntent> parse(std::string_view request);
  // One annotation per hit with a non-empty box, in line order, and the reply.
  std::pair<std::vector<annotation::Annotation>, std::string> covers(const std::vector<ScreenText>& lines, double width,
                                                                     double height) const;
  friend bool operator==(const SensitiveIntent&, const SensitiveIntent&) = default;
};

namespace sensitive {
// "a", "a or b", "a, b, or c".
std::string joined(const std::vector<std::string>& phrases, std::string_view conjunction);
}  // namespace sensitive

}  // namespace quorbit::core::intent
