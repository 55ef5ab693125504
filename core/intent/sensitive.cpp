// Sensitive-data requests; see sensitive.h.
#include "core/intent/sensitive.h"

#include <algorithm>
#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/intent/sanitizer.h"
#include "core/regex/regex.h"
#include "core/regex/text.h"

namespace quorbit::core::intent {

namespace {

using regex::Regex;
using regex::static_pattern;

// The index is the numeric value of SensitiveKind, the same 0 to 5 that phrase_kind() returns: 0
// is email, 5 is name. kSingular, kPlural, the phrase table and the enum must keep one order, or
// replies name the wrong kind.
constexpr std::array<std::string_view, 6> kSingular = {"email",        "phone number", "card number",
                                                       "key or token", "IP address",   "name"};
constexpr std::array<std::string_view, 6> kPlural = {"emails",          "phone numbers", "card numbers",
                                                     "keys and tokens", "IP addresses",  "names"};

// Group 1 is the verb and "what" is the list of things to hide. "what" is lazy, so a closing place
// phrase and punctuation stay out of it: "please hide all the emails on the screen." gives "hide"
// and "emails".
const Regex& request_pattern() {
  static const Regex p = static_pattern(
      R"((?i)^\s*(?:(?:please|could\s+you|can\s+you|now)\s+)*(hide|redact|black\s+out|cover(?:\s+up)?|censor|blur|pixelate|mask|obscure|scrub)\s+(?:(?:all|every|each|any|home|haul|hall|whole|old|awl)\s+(?:of\s+)?(?:the\s+)?|the\s+)?(?:(?:my|our|your|their|this|these)\s+)?(?P<what>.+?)\s*(?:on\s+(?:the\s+)?(?:screen|page|image|screenshot)|here|in\s+(?:this|the)\s+(?:image|screenshot))?\s*[.!]*\s*$)");
  return p;
}
// Has no case flag because parse() lowers the list first. A comma followed by "and" or "or" is one
// separator, so "emails, phones, and names" gives three pieces.
const Regex& kind_separator() {
  static const Regex p = static_pattern(R"(\s*(?:,\s*(?:and|or)?|\band\b|\bor\b|&|\bplus\b)\s*)");
  return p;
}
// Matches a note such as " [confidence 93.5%]" at the end of a line's text. covers() cuts it off
// before it searches or measures the line.
const Regex& confidence_suffix() {
  static const Regex p = static_pattern(R"(\s*\[confidence [\d.]+%\]\s*$)");
  return p;
}
// The label must open the line, and the value runs to the line's end: "Customer name: Ann Lee"
// yields "Ann Lee".
const Regex& name_label() {
  static const Regex p = static_pattern(
      R"((?i)^\W*(?:(?:full|first|last|billing|shipping|customer|contact|recipient|cardholder|account|user)\s*)?(?:name|customer|recipient|cardholder)\s*:\s*(?P<value>\S.*)$)");
  return p;
}
// Finds a secret by its label, so the value needs no digit or known shape. "value" takes four or
// more characters after ":" or "=", up to the line's end ("password: hunter2" yields "hunter2");
// "glued" takes a value joined by a hyphen that starts with eight letters or digits.
const Regex& credential_label() {
  static const Regex p = static_pattern(
      R"((?i)\b[A-Z0-9_.]*(?:api|key|token|secret|passwd|password|pwd|session|auth|bearer|credentials?|private)[A-Z0-9_.]*(?:\s*[:=]\s*(?P<value>\S.{3,})|-(?P<glued>[A-Z0-9]{8}\S*))$)");
  return p;
}
// One white-space character is allowed on either side of the "@", so "ann @ example.com" is still
// a hit.
const Regex& email_pattern() {
  static const Regex p =
      static_pattern(R"([A-Za-z0-9._%+\-]+\s?@\s?[A-Za-z0-9\-]+(?:\.[A-Za-z0-9\-]+)*\.[A-Za-z]{2,})");
  return p;
}
// Deliberately loose: many plain numbers match it, and passes_check() decides which of them count
// as phones.
const Regex& phone_pattern() {
  static const Regex p =
      static_pattern(R"((?:\+\s?\d{1,3}[\s.\-]?)?(?:\(\d{1,4}\)[\s.\-]?)?\d{2,4}(?:[\s.\-]?\d{2,4}){1,4})");
  return p;
}
// 13 to 19 digits with at most one space or hyphen between neighbours. Used to find cards, and
// also to keep card-shaped numbers from counting as phones.
const Regex& card_pattern() {
  static const Regex p = static_pattern(R"(\b(?:\d[ \-]?){12,18}\d\b)");
  return p;
}
const Regex& ipv4_pattern() {
  static const Regex p = static_pattern(R"(\b(?:25[0-5]|2[0-4]\d|1?\d?\d)(?:\.(?:25[0-5]|2[0-4]\d|1?\d?\d)){3}\b)");
  return p;
}
// Published secret-key shapes: payment/AI keys (sk-, pk-, rk-), code-hosting tokens (ghp_
// and kin), cloud key ids (AKIA…), team-chat tokens (xoxb- and kin), cloud API keys
// (AIza…), JSON Web Tokens (eyJ….….…), and any long opaque run.
const Regex& key_or_token_pattern() {
  // Only this first alternative ignores case; the other prefixes must match exactly. The last
  // alternative also takes long plain words and numbers, which passes_check() drops because it
  // wants both a letter and a digit.
  static const Regex p = static_pattern(R"((?i:\b(?:sk|pk|rk)[-_](?:live|test|prod|proj)?[-_]?[A-Za-z0-9_.\-]{12,}))"
                                        R"(|\bgh[pousr][_ ]?[A-Za-z0-9]{16,}(?: [A-Za-z0-9]{4,})*)"
                                        R"(|\bAKIA[A-Z0-9]{12,20}\b)"
                                        R"(|\bxox[abprs]-[A-Za-z0-9\-]{10,})"
                                        R"(|\bAIza[A-Za-z0-9_\-]{24,})"
                                        R"(|\beyJ[A-Za-z0-9_\-]+\.[A-Za-z0-9_|\-]+\.[A-Za-z0-9_\-]+)"
                                        R"(|\b[A-Za-z0-9_\-]{24,}\b)");
  return p;
}
// Run on the text before a candidate and anchored at its end, so only a label directly in front
// counts: "Tracking number: " matches and rules the number out as a phone.
const Regex& reference_label() {
  static const Regex p = static_pattern(
      R"((?i)(?:tracking|order|sku|invoice|ref(?:erence)?|serial|id|no\.|#|isbn|account|acct)\W*(?:number|no\.?|#)?\W*$)");
  return p;
}
// Same anchoring as reference_label(), but a match here speaks for the candidate being a phone.
const Regex& phone_label() {
  static const Regex p = static_pattern(
      R"((?i)(?:phone|mobile|cell|tel|telephone|office|fax|call|whatsapp|sms|text)\W*(?:number|no\.?|#)?\W*$)");
  return p;
}
// The 3-3-4 grouping, such as 555-123-4567, is accepted as a phone without a label.
const Regex& grouped_phone() {
  static const Regex p = static_pattern(R"(^\d{3}[\s.\-]\d{3}[\s.\-]\d{4}$)");
  return p;
}

// Must differ from 0 to 5 and from the -2 that phrase_kind() returns for an unknown phrase.
constexpr int kAllKinds = -1;

// Compares the whole phrase exactly, so the caller must pass it lower-cased, trimmed and without a
// leading article. Returns 0 to 5 for one kind, kAllKinds for a collective phrase such as
// "personal info", or -2 when nothing matches.
int phrase_kind(std::string_view piece) {
  struct Row {
    int kind;
    std::vector<std::string_view> phrases;
  };
  static const std::vector<Row> table = {
      {0,
       {"email", "emails", "e-mail", "e-mails", "email address", "e-mail address", "email addresses",
        "e-mail addresses"}},
      {1,
       {"phone", "phones", "phone number", "phone numbers", "cell number", "cell numbers", "mobile number",
        "mobile numbers", "telephone number", "telephone numbers"}},
      {2,
       {"card", "cards", "card number", "card numbers", "credit card", "credit cards", "card details",
        "credit card number", "credit card numbers"}},
      {3,
       {"key", "keys", "api", "apis", "api's", "token", "tokens", "secret", "secrets", "api key", "api keys",
        "api token", "api tokens", "password", "passwords", "credentials", "access token", "access tokens"}},
      {4, {"ip", "ips", "ip address", "ip addresses"}},
      {5, {"name", "names", "full name", "full names", "customer name", "customer names"}},
      {kAllKinds,
       {"pii",
        "user data",
        "user info",
        "private info",
        "private data",
        "contact info",
        "personal info",
        "personal data",
        "customer info",
        "customer data",
        "sensitive info",
        "sensitive data",
        "contact details",
        "private details",
        "personal details",
        "customer details",
        "confidential info",
        "sensitive details",
        "private information",
        "contact information",
        "personal information",
        "customer information",
        "sensitive information",
        "confidential information"}},
  };
  for (const auto& row : table)
    if (std::find(row.phrases.begin(), row.phrases.end(), piece) != row.phrases.end()) return row.kind;
  return -2;
}

// Byte offsets into the line's text after the confidence note is cut, with end exclusive.
struct Span {
  std::size_t start, end;
  SensitiveKind kind;
};

// Spans that merely touch do not overlap: [0,5) and [5,8) can both be kept.
bool overlaps(const Span& a, std::size_t start, std::size_t end) { return a.start < end && start < a.end; }

int ascii_digits(std::string_view s) {
  return static_cast<int>(std::count_if(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; }));
}

// Luhn checksum over the digits alone, ignoring separators. Counting from the right, every second
// digit is doubled, less 9 when above 9. For 4111 1111 1111 1111 the doubled digits give 8 + 7 * 2
// = 22 and the others 8, so the sum is 30 and it passes.
bool luhn(std::string_view s) {
  std::string digits;
  for (char c : s)
    if (c >= '0' && c <= '9') digits.push_back(c);
  if (digits.size() < 13 || digits.size() > 19) return false;
  int sum = 0;
  for (std::size_t i = 0; i < digits.size(); ++i) {
    int d = digits[digits.size() - 1 - i] - '0';
    if (i % 2 == 1) {
      d *= 2;
      if (d > 9) d -= 9;
    }
    sum += d;
  }
  return sum % 10 == 0;
}

// Second test for a pattern hit; prefix is the line's text before it. The candidate must not be
// empty, since the phone case reads its first character.
bool passes_check(SensitiveKind kind, std::string_view candidate, std::string_view prefix) {
  switch (kind) {
    case SensitiveKind::KeyOrToken:
      return ascii_digits(candidate) > 0 && std::any_of(candidate.begin(), candidate.end(), [](char c) {
               return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
             });
    case SensitiveKind::Card:
      return luhn(candidate);
    case SensitiveKind::Phone: {
      const int digits = ascii_digits(candidate);
      if (digits < 9 || digits > 15 || candidate.find('/') != std::string_view::npos) return false;
      // A card-shaped number that failed the Luhn test must not come back as a phone, so the shape
      // alone rejects it here.
      if (card_pattern().is_match(candidate) || reference_label().is_match(prefix)) return false;
      // The digit count is not enough: the number needs a leading "+", a parenthesis, the 3-3-4
      // grouping or a phone label before it.
      return candidate.front() == '+' || candidate.find('(') != std::string_view::npos ||
             grouped_phone().is_match(candidate) || phone_label().is_match(prefix);
    }
    default:
      return true;
  }
}

// Names have no pattern and are found by label only, so callers must not pass Name: it would get
// the phone pattern from the default case.
const Regex& pattern_of(SensitiveKind kind) {
  switch (kind) {
    case SensitiveKind::Email:
      return email_pattern();
    case SensitiveKind::KeyOrToken:
      return key_or_token_pattern();
    case SensitiveKind::Card:
      return card_pattern();
    case SensitiveKind::IpAddress:
      return ipv4_pattern();
    default:
      return phone_pattern();
  }
}

std::string_view trim_end(std::string_view s) {
  while (!s.empty()) {
    // Steps back over UTF-8 continuation bytes to the start of the last character, so a multi-byte
    // space is removed whole and no character is cut in half.
    std::size_t start = s.size() - 1;
    while (start > 0 && (static_cast<unsigned char>(s[start]) & 0xC0) == 0x80) --start;
    std::size_t probe = start;
    if (!core::text::is_space(core::text::next_code_point(s, probe))) break;
    s = s.substr(0, start);
  }
  return s;
}

}  // namespace

namespace sensitive {

// Two phrases give "a and b"; three or more keep a comma before the conjunction, as in "a, b, and
// c". An empty list gives an empty string.
std::string joined(const std::vector<std::string>& phrases, std::string_view conjunction) {
  if (phrases.empty()) return {};
  if (phrases.size() == 1) return phrases[0];
  if (phrases.size() == 2) return fmt::format("{} {} {}", phrases[0], conjunction, phrases[1]);
  std::string out;
  for (std::size_t i = 0; i + 1 < phrases.size(); ++i) out += phrases[i] + ", ";
  return fmt::format("{}{} {}", out, conjunction, phrases.back());
}

}  // namespace sensitive

// Accepts a request only if every listed item is a known kind: "hide emails and the sidebar"
// yields nothing, rather than a partial intent that covers the emails alone.
std::optional<SensitiveIntent> SensitiveIntent::parse(std::string_view request) {
  const std::string s = marker_sanitizer::removing_injected_syntax(request);
  const auto m = request_pattern().find(s);
  if (!m) return std::nullopt;
  const std::string verb = core::text::to_lower(*m->text(1));
  const std::string list = core::text::to_lower(m->text("what").value_or(""));
  SensitiveIntent intent;
  for (auto raw : kind_separator().split(list)) {
    std::string_view piece = core::text::trim(raw);
    for (std::string_view article : {"the ", "my ", "our ", "any ", "all "}) {
      while (piece.starts_with(article)) piece.remove_prefix(article.size());
    }
    // Stray separators, such as a trailing comma, can leave an empty piece; it does not reject the
    // request.
    if (piece.empty()) continue;
    const int kind = phrase_kind(piece);
    if (kind == -2) return std::nullopt;
    // A collective phrase runs through 0 to 5, a single kind runs once. The check inside keeps
    // kinds free of duplicates for requests like "emails and personal info".
    for (int k = (kind == kAllKinds ? 0 : kind); k <= (kind == kAllKinds ? 5 : kind); ++k) {
      const auto value = static_cast<SensitiveKind>(k);
      if (std::find(intent.kinds.begin(), intent.kinds.end(), value) == intent.kinds.end()) {
        intent.kinds.push_back(value);
      }
    }
  }
  if (intent.kinds.empty()) return std::nullopt;
  // Enum order makes the result, and the wording of the not-found reply, independent of the spoken
  // order.
  std::sort(intent.kinds.begin(), intent.kinds.end());
  // These four verbs choose pixelation; the others that the request pattern accepts, "hide" and
  // "black out" among them, choose solid redaction.
  intent.redact = !(verb == "blur" || verb == "pixelate" || verb == "mask" || verb == "obscure");
  return intent;
}

// For each line, collects non-overlapping text spans, labelled values first and pattern hits
// after, then turns each span into a rectangle by its share of the line's width. Returns the
// covers with a sentence that reports them.
std::pair<std::vector<annotation::Annotation>, std::string> SensitiveIntent::covers(
    const std::vector<ScreenText>& lines, double width, double height) const {
  std::array<unsigned, 6> counts{};
  std::vector<annotation::Annotation> out;
  const auto wants = [&](SensitiveKind k) { return std::find(kinds.begin(), kinds.end(), k) != kinds.end(); };
  // Orders the bounds even for a negative size: a width of -100 gives 0 as the right edge and -100
  // as the left.
  const double box_x0 = std::fmin(width, 0), box_x1 = std::fmax(width, 0);
  const double box_y0 = std::fmin(height, 0), box_y1 = std::fmax(height, 0);

  for (const auto& line : lines) {
    std::string_view text = line.text;
    if (auto suffix = confidence_suffix().find(text)) text = text.substr(0, suffix->span().start);
    std::vector<Span> spans;
    if (wants(SensitiveKind::Name)) {
      if (auto m = name_label().find(text); m && m->group("value")) {
        spans.push_back({m->group("value")->start, m->group("value")->end, SensitiveKind::Name});
      }
    }
    if (wants(SensitiveKind::KeyOrToken)) {
      if (auto m = credential_label().find(text)) {
        auto g = m->group("value");
        if (!g) g = m->group("glued");
        // The earlier span wins. In "Account name: key=abcd1234" the name value already holds the
        // whole "key=abcd1234", so the credential inside adds no second cover.
        if (g &&
            std::none_of(spans.begin(), spans.end(), [&](const Span& s) { return overlaps(s, g->start, g->end); })) {
          spans.push_back({g->start, g->end, SensitiveKind::KeyOrToken});
        }
      }
    }
    // Order sets priority, since a later hit that overlaps a kept span is dropped; the loose phone
    // pattern therefore comes last. A kind that was not requested is not searched and so claims no
    // text.
    for (SensitiveKind kind : {SensitiveKind::Email, SensitiveKind::KeyOrToken, SensitiveKind::Card,
                               SensitiveKind::IpAddress, SensitiveKind::Phone}) {
      if (!wants(kind)) continue;
      for (const auto& m : pattern_of(kind).find_all(text)) {
        const std::size_t start = m.span().start;
        const std::string_view candidate = trim_end(text.substr(start, m.span().end - start));
        const std::size_t end = start + candidate.size();
        if (candidate.empty() || !passes_check(kind, candidate, text.substr(0, start))) continue;
        if (std::any_of(spans.begin(), spans.end(), [&](const Span& s) { return overlaps(s, start, end); })) continue;
        spans.push_back({start, end, kind});
      }
    }
    // Spans were found kind by kind; sorting makes the covers of a line run left to right.
    std::stable_sort(spans.begin(), spans.end(), [](const Span& a, const Span& b) { return a.start < b.start; });

    const double n = static_cast<double>(core::text::length(text));
    // Estimated width of one character, treating them all as equally wide. The floor of 1 avoids
    // dividing by zero on an empty line.
    const double cw = std::fabs(line.rect.width) / std::fmax(n, 1.0);
    const double left = line.rect.min_x(), right = line.rect.max_x(), top = line.rect.min_y();
    for (const auto& span : spans) {
      const double a = static_cast<double>(core::text::length(text.substr(0, span.start)));
      const double k = static_cast<double>(core::text::length(text.substr(span.start, span.end - span.start)));
      // Pads the span by 0.8 of a character on each side. With left 100, width 200 and 20
      // characters, cw is 10; a span of 13 characters starting at 7 gets x0 = 100 + 10 * 6.2 = 162
      // and w = 146, so it ends at 308.
      const double x0 = std::fmax(left + cw * (a - 0.8), left - cw);
      // Adds 12% of the line height above and below: a line at 40 with height 50 is covered from
      // 34 to 96.
      const double y0 = top - 0.12 * std::fabs(line.rect.height);
      const double w = std::fmin(cw * (k + 1.6), right + cw - x0);
      const double h = 1.24 * std::fabs(line.rect.height);
      const double min_x = std::fmax(std::fmin(x0, x0 + w), box_x0), max_x = std::fmin(std::fmax(x0, x0 + w), box_x1);
      const double min_y = std::fmax(std::fmin(y0, y0 + h), box_y0), max_y = std::fmin(std::fmax(y0, y0 + h), box_y1);
      // After clipping to the image nothing may be left: a span from 810 to 900 on an 800 wide
      // image gives min 810 and max 800. It is skipped and not counted.
      if (!(max_x > min_x) || !(max_y > min_y)) continue;
      auto cover = annotation::Annotation::with_geometry(
          redact ? annotation::AnnotationKind::redact : annotation::AnnotationKind::pixelate,
          geometry::Rect::of(min_x, min_y, max_x - min_x, max_y - min_y));
      cover.color = annotation::AnnotationColor::black;
      out.push_back(std::move(cover));
      // Only hits that were really covered count in the reply.
      ++counts[static_cast<std::size_t>(span.kind)];
    }
  }

  std::vector<std::string> phrases;
  // Phrases come out in kind order, for example "Hid 2 emails and 1 IP address."
  for (std::size_t k = 0; k < counts.size(); ++k) {
    if (counts[k] > 0) {
      phrases.push_back(fmt::format("{} {}", counts[k], counts[k] == 1 ? kSingular[k] : kPlural[k]));
    }
  }
  if (phrases.empty()) {
    std::vector<std::string> names;
    for (auto k : kinds) names.emplace_back(kPlural[static_cast<std::size_t>(k)]);
    return {std::move(out), fmt::format("I couldn't find any {} on the screenshot.", sensitive::joined(names, "or"))};
  }
  return {std::move(out), fmt::format("{} {}.", redact ? "Hid" : "Blurred", sensitive::joined(phrases, "and"))};
}

}  // namespace quorbit::core::intent
