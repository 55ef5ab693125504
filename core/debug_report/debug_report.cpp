// The debug report text, its scrubbing and the support mail. See debug_report.h.
#include "core/debug_report/debug_report.h"

#include <fmt/format.h>

#include "core/regex/regex.h"

namespace quorbit::core::debug_report {

namespace {

using json::Value;

// Assembles a plain-text report from JSON state and text lines, blanks out secrets in text, and
// builds the mail link for a problem report. build_report reads loosely shaped JSON through field,
// text_of and number_of, so a missing value prints as nothing instead of stopping the report.
// Redaction is separate: scrub_secrets finds secrets by their shape and redact_environment by the
// values of known variables, and build_report calls neither. The mail only asks for the report to
// be pasted in.
struct Patterns {
  // Replaced whole, in this order.
  std::vector<regex::Regex> tokens;
  // A secret-looking assignment: the name and "=" stay, the rest of the line goes.
  regex::Regex assignment;
};

const Patterns& patterns() {
  // Built once, on the first call. The (?im) flags make the assignment rule ignore case and work
  // line by line.
  static const Patterns p{
      {regex::static_pattern("sk_(?:live|test)_[A-Za-z0-9]{8,}"), regex::static_pattern("whsec_[A-Za-z0-9]{8,}"),
       regex::static_pattern("Bearer\\s+[A-Za-z0-9._\\-]{8,}")},
      regex::static_pattern(
          "(?im)^([ \\t]*[A-Z0-9_]*(?:API_KEY|API_TOKEN|AUTH_TOKEN|OIDC_TOKEN|SECRET|ACCOUNT_ID)[A-Z0-9_]*[ \\t]*=[ "
          "\\t]*).*$")};
  return p;
}

std::string text_of(const Value& v) {
  if (v.is_string()) return v.get<std::string>();
  if (v.is_null()) return "";
  return v.dump(-1, ' ', false, Value::error_handler_t::replace);
}

// A number as JSON writes it: 1714550400000, or 1714550400000.5 with its fraction.
std::string number_of(const Value& v) { return v.is_number() ? v.dump() : text_of(v); }

// Returns a reference into object, or to one shared null when the key is missing or object is not
// a JSON object. Lookups can therefore be chained, and a loop over a missing list runs zero times.
// object must outlive the result.
const Value& field(const Value& object, const char* key) {
  static const Value null;
  if (!object.is_object()) return null;
  auto it = object.find(key);
  return it == object.end() ? null : *it;
}

std::string join(const std::vector<std::string>& lines, std::string_view separator) {
  std::string out;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i) out += separator;
    out += lines[i];
  }
  return out;
}

std::string usage_line(const Value& usage) {
  std::vector<std::string> unpriced;
  for (const auto& id : field(usage, "unpriced_models")) unpriced.push_back(text_of(id));
  // A cost that is missing or not a number prints as $0.0000.
  double cost = field(usage, "known_cost_usd").is_number() ? field(usage, "known_cost_usd").get<double>() : 0.0;
  return fmt::format("{} requests, {} local stages, {} input / {} output tokens, ${:.4f} known cost; unpriced: {}",
                     number_of(field(usage, "requests")), number_of(field(usage, "free_turns")),
                     number_of(field(usage, "input_tokens")), number_of(field(usage, "output_tokens")), cost,
                     join(unpriced, ", "));
}

void append_entries(std::string& out, const Value& entries) {
  for (const auto& e : entries) {
    const auto& turn = field(e, "turn");
    std::string turn_text = turn.is_number() ? " R" + number_of(turn) : "";
    out += fmt::format("- [{}] {}{} [{}] {}\n", text_of(field(e, "kind")), number_of(field(e, "timestamp")), turn_text,
                       text_of(field(e, "status")), text_of(field(e, "instruction")));
    if (const auto& detail = field(e, "detail"); detail.is_string())
      out += fmt::format("  result: {}\n", text_of(detail));
    for (const auto& d : field(e, "details"))
      out += fmt::format("  {}: {}\n", text_of(field(d, "label")), text_of(field(d, "value")));
  }
}

}  // namespace

std::string scrub_secrets(std::string_view text) {
  const auto& p = patterns();
  std::string out(text);
  for (const auto& token : p.tokens) out = token.replace_all(out, redacted);
  // The braces keep the group number apart from the text that follows it. Group 1 ends after the
  // equals sign and its blanks, so "API_KEY = abc" keeps its name and sign and loses only abc.
  return p.assignment.replace_all(out, std::string("${1}") + std::string(redacted));
}

std::string redact_environment(std::string text,
                               const std::function<std::optional<std::string>(std::string_view)>& lookup) {
  for (auto name : secret_variables) {
    auto value = lookup(name);
    // An empty value would match at every position without moving the search forward, and the loop
    // below would not end.
    if (!value || value->empty()) continue;
    std::string out;
    std::size_t at = 0;
    // The search resumes after each hit, so inserted text is not searched again for this value.
    // With abc in xabcy, x is copied, abc replaced, and y follows as the tail.
    for (std::size_t hit; (hit = text.find(*value, at)) != std::string::npos; at = hit + value->size()) {
      out.append(text, at, hit - at);
      out += redacted;
    }
    out.append(text, at);
    text = std::move(out);
  }
  return text;
}

std::expected<std::string, std::string> build_report(const ReportInputs& in) {
  std::string settings;
  try {
    // Strict: a settings text that is not UTF-8 is an error, not a silent repair.
    settings = in.settings.dump(2);
  } catch (const std::exception& e) {
    // Settings are turned into text before anything else, so a failure returns only the message
    // and no partial report.
    return std::unexpected(std::string(e.what()));
  }
  std::string out = "# Quorbit debug report\n\n";
  out += "## App and system\n";
  out += fmt::format("version={} bundle={} executable={}\n{}\n\n", in.version, in.bundle, in.executable, in.platform);
  out += "## Settings\n" + settings + "\n\n";
  out += "## Local runtime\n" + in.runtime.dump(-1, ' ', false, Value::error_handler_t::replace) + "\n\n";
  out += "## Windows\n" + join(in.windows, "\n") + "\n\n";
  out += "## Session cost\n" + usage_line(field(in.activity, "usage")) + "\n\n";
  out += "## Live requests\n";
  for (const auto& r : field(in.activity, "requests"))
    out += fmt::format("{} R{} [{}] {}\n", text_of(field(r, "owner")), number_of(field(r, "turn")),
                       text_of(field(r, "status")), text_of(field(r, "instruction")));
  out += "\n## Activity (newest first)\n";
  append_entries(out, field(in.activity, "entries"));
  out += "\n## Activity event tail (this launch)\n" + join(in.tail, "\n");
  return out;
}

std::string percent_encode(std::string_view text) {
  std::string out;
  // The bytes are taken as unsigned because those above 127 could otherwise be negative and format
  // wrongly. A line break becomes %0A and é becomes %C3%A9.
  for (unsigned char c : text) {
    bool keep = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
                c == '_' || c == '~';
    if (keep)
      out += static_cast<char>(c);
    else
      out += fmt::format("%{:02X}", c);
  }
  return out;
}

std::string support_mail(std::string_view address, std::string_view version) {
  std::string subject = fmt::format("Quorbit {} problem report", version);
  std::string body =
      "What happened:\n\n\nWhat you expected instead:\n\n\nDebug report (it's on your clipboard; paste it below, and "
      "read it over first):\n\n";
  // Subject and body are encoded so that an & or a line break in them cannot split the link. The
  // address goes in as given.
  return fmt::format("mailto:{}?subject={}&body={}", address, percent_encode(subject), percent_encode(body));
}

std::string mail_failure(std::string_view address) {
  return fmt::format("Your email app could not be opened. Write to {} and paste the report.", address);
}

}  // namespace quorbit::core::debug_report
