// Decoding the other application's clipboard index (format in ostrand.h).
#include "clipboard/ostrand/ostrand.h"

#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "clipboard/classifier/classifier.h"
#include "clipboard/text/text.h"
#include "core/ids/ids.h"
#include "core/time/time.h"

namespace quorbit::clipboard::ostrand {
namespace {

namespace json = core::json;

constexpr double kReferenceDate = 978'307'200.0;  // 2001-01-01T00:00:00Z in Unix seconds

struct OstrandEntry {
  std::string identifier;
  std::string kind;
  std::optional<std::string> payload_text;
  std::string preview_text;
  std::optional<std::string> source_bundle_id;
  std::optional<std::string> source_name;
  std::optional<std::string> agent_session;
  json::Value copied_at;
  std::string sensitivity;
  bool is_pinned = false;
  std::int64_t payload_byte_count = 0;
  std::optional<std::uint32_t> image_width;
  std::optional<std::uint32_t> image_height;
};

json::Result<void> decode(const json::Value& v, OstrandEntry& e) {
  return json::Fields("struct OstrandEntry")
      .required("identifier", e.identifier)
      .required("kind", e.kind)
      .optional("payloadText", e.payload_text)
      .defaulted("previewText", e.preview_text)
      .optional("sourceApplicationBundleIdentifier", e.source_bundle_id)
      .optional("sourceApplicationName", e.source_name)
      .optional("recognizedAgentSessionIdentifier", e.agent_session)
      .required("copiedAt", e.copied_at)
      .defaulted("sensitivity", e.sensitivity)
      .defaulted("isPinned", e.is_pinned)
      .defaulted("payloadByteCount", e.payload_byte_count)
      .optional("imagePixelWidth", e.image_width)
      .optional("imagePixelHeight", e.image_height)
      .ignore_unknown()
      .read(v);
}

std::optional<std::int64_t> copied_at_ms(const json::Value& v) {
  if (v.is_string()) {
    auto t = core::parse_rfc3339(v.get_ref<const std::string&>());
    if (!t) return std::nullopt;
    // Whole milliseconds, the fraction below cut off (towards the past).
    return std::chrono::floor<std::chrono::milliseconds>(t->time_since_epoch()).count();
  }
  if (v.is_number()) {
    double x = v.get<double>();
    double ms = std::round((x + kReferenceDate) * 1000.0);
    if (!std::isfinite(ms) || ms >= 9.2e18 || ms <= -9.2e18) return std::nullopt;
    return static_cast<std::int64_t>(ms);
  }
  return std::nullopt;
}

// Any standard UUID text: hyphenated, 32 digits, braced or URN; the canonical lower-case form.
std::optional<std::string> parse_uuid(std::string_view text) {
  if (text.size() == 45 && text::to_lower(text.substr(0, 9)) == "urn:uuid:")
    return core::canonical_uuid(text.substr(9));
  if (text.size() == 38 && text.front() == '{' && text.back() == '}') return core::canonical_uuid(text.substr(1, 36));
  if (text.size() == 32) {
    std::string hyphenated;
    for (std::size_t i = 0; i < 32; ++i) {
      if (i == 8 || i == 12 || i == 16 || i == 20) hyphenated += '-';
      hyphenated += text[i];
    }
    return core::canonical_uuid(hyphenated);
  }
  return core::canonical_uuid(text);
}

std::optional<std::string> non_empty(std::optional<std::string> s) {
  if (s && s->empty()) return std::nullopt;
  return s;
}

std::optional<Imported> decode_element(const json::Value& element) {
  OstrandEntry raw;
  if (!decode(element, raw)) return std::nullopt;
  auto lower = parse_uuid(raw.identifier);
  if (!lower) return std::nullopt;
  Imported out;
  out.identifier = text::ascii_upper(*lower);
  Entry& e = out.entry;
  e.id = *lower;
  if (raw.kind == "image" || raw.kind == "text" || raw.kind == "link" || raw.kind == "file")
    e.kind = parse_kind(raw.kind);
  else if (raw.payload_text)
    e.kind = Kind::text;
  else
    return std::nullopt;
  auto when = copied_at_ms(raw.copied_at);
  if (!when) return std::nullopt;
  e.copied_at = *when;
  if (e.kind == Kind::image) {
    e.preview = raw.preview_text.empty() ? "Image" : raw.preview_text;
    e.byte_count = std::max<std::int64_t>(raw.payload_byte_count, 0);
    out.image_file = out.identifier + ".png";
  } else {
    if (!raw.payload_text) return std::nullopt;
    const std::string& t = *raw.payload_text;
    e.facets = classifier::facets(t);
    if (e.facets.contains(Facet::color)) e.color = classifier::resolve_color(t);
    e.preview = classifier::preview_text(t);
    e.byte_count = static_cast<std::int64_t>(t.size());
    e.payload = t;
  }
  e.secret = !raw.sensitivity.empty() && raw.sensitivity != "ordinary";
  e.pinned = raw.is_pinned && !e.secret;
  e.source_bundle_id = non_empty(raw.source_bundle_id);
  e.source_name = non_empty(raw.source_name);
  if (raw.agent_session) {
    std::string session = text::to_lower(text::trim(*raw.agent_session));
    for (char& c : session)
      if (c == '_') c = '-';
    if (!session.empty()) e.agent_session = std::move(session);
  }
  e.image_width = raw.image_width;
  e.image_height = raw.image_height;
  out.thumbnail_file = out.identifier + ".jpg";
  return out;
}

}  // namespace

std::expected<Decoded, core::json::JsonError> decode_index(std::string_view bytes) {
  // The index's own writer may give a key twice and means the later value.
  auto root = json::parse(bytes, json::DuplicateKeys::keep_last);
  if (!root) return std::unexpected(root.error());
  if (!root->is_array()) return std::unexpected(json::invalid_document_type(bytes, *root, "a sequence"));
  Decoded out;
  for (const auto& element : *root) {
    if (auto imported = decode_element(element))
      out.entries.push_back(std::move(*imported));
    else
      ++out.unreadable;
  }
  return out;
}

}  // namespace quorbit::clipboard::ostrand
