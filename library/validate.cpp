// Record checks, tag normal forms and derived tags; the limits are listed in validate.h.
#include "library/validate.h"

#include <cmath>
#include <unordered_set>

#include <fmt/format.h>
#include <unicode/locid.h>
#include <unicode/normalizer2.h>
#include <unicode/uchar.h>
#include <unicode/unistr.h>

#include "core/png/png.h"
#include "core/time/time.h"
#include "core/url/url.h"
#include "library/files.h"

namespace quorbit::library {
namespace {

constexpr std::uint64_t kMaxPngBytes = 536'870'912;
constexpr std::uint64_t kMaxPixels = 200'000'000;
constexpr std::size_t kPngMemoryLimit = 67'108'864;

bool is_control(UChar32 c) { return (c >= 0 && c <= 0x1F) || (c >= 0x7F && c <= 0x9F); }

bool is_white(UChar32 c) { return u_hasBinaryProperty(c, UCHAR_WHITE_SPACE); }

icu::UnicodeString trim_white(const icu::UnicodeString& s) {
  int32_t start = 0;
  int32_t end = s.length();
  while (start < end) {
    UChar32 c = s.char32At(start);
    if (!is_white(c)) break;
    start += U16_LENGTH(c);
  }
  while (end > start) {
    int32_t last = s.moveIndex32(end, -1);
    if (!is_white(s.char32At(last))) break;
    end = last;
  }
  return icu::UnicodeString(s, start, end - start);
}

icu::UnicodeString display_form(std::string_view name) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* nfkc = icu::Normalizer2::getNFKCInstance(status);
  icu::UnicodeString source =
      icu::UnicodeString::fromUTF8(icu::StringPiece(name.data(), static_cast<int32_t>(name.size())));
  icu::UnicodeString normal = U_SUCCESS(status) ? nfkc->normalize(source, status) : source;
  if (U_FAILURE(status)) normal = source;
  return trim_white(normal);
}

std::string utf8(const icu::UnicodeString& s) {
  std::string out;
  s.toUTF8String(out);
  return out;
}

// A display form that is 1–100 characters without control characters.
bool printable_tag(const icu::UnicodeString& form) {
  int32_t count = form.countChar32();
  if (count < 1 || count > 100) return false;
  for (int32_t i = 0; i < form.length(); i += U16_LENGTH(form.char32At(i))) {
    if (is_control(form.char32At(i))) return false;
  }
  return true;
}

bool finite_rect(const Rect& r) {
  return std::isfinite(r.x) && std::isfinite(r.y) && std::isfinite(r.width) && std::isfinite(r.height) &&
         r.width >= 0 && r.height >= 0;
}

// The library's own limits replace libpng's defaults (1,000,000 pixels wide, 1,000
// ancillary chunks, 8 MB per chunk): sides up to PNG's largest, 2^31 - 1; the pixel count
// is bounded by the caller instead.
constexpr core::png::Limits kPngLimits{
    .max_side = 0x7fffffff, .chunk_budget = kPngMemoryLimit, .any_chunk_count = true};

}  // namespace

// ---- text helpers ------------------------------------------------------------------------

std::size_t char_count(std::string_view text) {
  std::size_t count = 0;
  for (char c : text) count += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  return count;
}

std::string char_prefix(std::string_view text, std::size_t n) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) {
      if (count == n) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

std::string trim_unicode(std::string_view text) {
  return utf8(
      trim_white(icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())))));
}

bool has_non_space(std::string_view text) {
  icu::UnicodeString s = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
  for (int32_t i = 0; i < s.length(); i += U16_LENGTH(s.char32At(i))) {
    if (!is_white(s.char32At(i))) return true;
  }
  return false;
}

std::string display_tag(std::string_view name) { return utf8(display_form(name)); }

std::string tag_key(std::string_view name) {
  icu::UnicodeString form = display_form(name);
  form.toLower(icu::Locale::getRoot());
  return utf8(form);
}

bool is_rfc3339(std::string_view text) { return core::parse_rfc3339(text).has_value(); }

// ---- checks ----------------------------------------------------------------------------------

Result<void> validate_edit(std::string_view title, std::uint64_t note_bytes, const std::vector<std::string>& tags) {
  if (tags.size() > 100 || note_bytes > kMaxText || char_count(title) > 500) {
    return fail_invalid("Title, context, or tag count exceeds the library limit");
  }
  for (const auto& name : tags) {
    if (!printable_tag(display_form(name))) return fail_invalid("Tags must contain 1–100 printable characters");
  }
  return {};
}

Result<void> validate_context(const CaptureContext& context) {
  if (!is_rfc3339(context.captured_at) || context.capture_mode.empty() || context.capture_mode.size() > 100 ||
      context.sources.size() > 100 || context.ocr_text.size() > kMaxText) {
    return fail_invalid("Capture context has an invalid timestamp, mode, or size");
  }
  constexpr std::string_view kGeometry = "Capture geometry must contain finite coordinates and nonnegative dimensions";
  if (context.region && !finite_rect(*context.region)) return fail_invalid(kGeometry);
  for (const auto& source : context.sources) {
    bool fraction_ok = !source.visible_fraction || (std::isfinite(*source.visible_fraction) &&
                                                    *source.visible_fraction >= 0 && *source.visible_fraction <= 1);
    if (source.app.size() > 1000 || source.window_title.size() > 16000 || source.elements.size() > 10000 ||
        !fraction_ok) {
      return fail_invalid("Capture source information exceeds its limits");
    }
    for (const auto& element : source.elements) {
      if (!finite_rect(element.frame)) return fail_invalid(kGeometry);
      if (element.text.size() > kMaxText) return fail_invalid("Capture element text exceeds its limit");
    }
  }
  return {};
}

Result<void> validate_color(std::string_view color) {
  bool ok = color.size() == 7 && color[0] == '#' && std::all_of(color.begin() + 1, color.end(), [](char c) {
              return std::isxdigit(static_cast<unsigned char>(c));
            });
  if (!ok) return fail_invalid("Color must use the sRGB #RRGGBB format");
  return {};
}

Result<std::pair<std::uint32_t, std::uint32_t>> png_size(std::string_view bytes) {
  auto size = core::png::read_header(bytes, kPngLimits);
  if (!size) return fail_invalid(fmt::format("Invalid PNG: {}", size.error().message));
  return std::pair<std::uint32_t, std::uint32_t>{size->width, size->height};
}

Result<void> validate_png(std::string_view bytes, std::uint32_t width, std::uint32_t height) {
  if (bytes.size() > kMaxPngBytes || width == 0 || height == 0 ||
      static_cast<std::uint64_t>(width) * height > kMaxPixels) {
    return fail_invalid("Image exceeds the supported size");
  }
  // The header is read first on its own so that a size mismatch is reported before
  // anything is inflated.
  auto size = core::png::read_header(bytes, kPngLimits);
  if (!size) return fail_invalid(fmt::format("Invalid PNG: {}", size.error().message));
  if (size->width != width || size->height != height) return fail_invalid("PNG dimensions do not match the capture");
  auto rows = core::png::check_rows(bytes, kPngLimits);
  if (!rows && rows.error().kind == core::png::Failure::Kind::damaged)
    return fail_invalid(fmt::format("Damaged PNG: {}", rows.error().message));
  if (!rows) return fail_invalid(fmt::format("Invalid PNG: {}", rows.error().message));
  return {};
}

Result<void> validate_bookmark_url(std::string_view url) {
  bool bad_space = url.size() > 65'536 || core::url::has_control_character(url) || trim_unicode(url) != url;
  if (bad_space) return fail_invalid("The page URL is too long or contains invalid whitespace");
  auto parsed = core::url::parse_url(url);
  if (!parsed) return fail_invalid("A full HTTP or HTTPS page URL is required");
  if ((parsed->scheme != "http" && parsed->scheme != "https") || !parsed->host || !parsed->username.empty() ||
      parsed->password) {
    return fail_invalid("A valid HTTP or HTTPS page URL without embedded credentials is required");
  }
  return {};
}

Result<void> video::validate_asset(const Asset& asset) {
  if (!is_content_hash(asset.hash) || asset.width == 0 || asset.height == 0 || asset.byte_length == 0) {
    return fail_invalid("Invalid media asset metadata");
  }
  std::string expected;
  if (asset.mime_type == "image/png") {
    expected = asset_relative_path(asset.hash);
  } else if (asset.mime_type == "video/mp4") {
    expected = video::relative_path(asset.hash);
  } else {
    return fail_invalid("Unsupported media asset type");
  }
  if (asset.relative_path != expected) return fail_invalid("Media path does not match its checksum");
  return {};
}

Result<void> video::validate_dimensions(std::uint32_t width, std::uint32_t height, double duration_seconds) {
  if (width == 0 || height == 0 || static_cast<std::uint64_t>(width) * height > kMaxPixels ||
      !std::isfinite(duration_seconds) || !(duration_seconds > 0) || duration_seconds > 604'800) {
    return fail_invalid("Invalid recording dimensions or duration");
  }
  return {};
}

Result<void> validate_item(const Item& item) {
  if (item.format_version != 1) return failure(unsupported_version(item.format_version));
  if (auto r = valid_id(item.id); !r) return r;
  if (auto r = valid_id(item.revision_id); !r) return r;
  if (item.parent_revision_id) {
    if (auto r = valid_id(*item.parent_revision_id); !r) return r;
    if (*item.parent_revision_id == item.revision_id) return fail_invalid("Revision cannot be its own parent");
  }
  bool times_ok =
      is_rfc3339(item.created_at) && is_rfc3339(item.updated_at) && (!item.trashed_at || is_rfc3339(*item.trashed_at));
  for (const auto& tag : item.tags) times_ok = times_ok && is_rfc3339(tag.added_at);
  if (!times_ok) return fail_invalid("Invalid metadata timestamp");
  std::vector<std::string> visible;
  for (const auto& tag : item.tags) {
    if (!tag.suppressed) visible.push_back(tag.name);
  }
  if (auto r = validate_edit(item.title, item.note.size(), visible); !r) return r;
  if (auto r = validate_context(item.context); !r) return r;
  if (auto* bookmark = std::get_if<BookmarkPayload>(&item.payload.value)) {
    if (auto r = validate_bookmark_url(bookmark->url); !r) return r;
  }
  for (const Asset* asset : item.payload.assets()) {
    if (auto r = video::validate_asset(*asset); !r) return r;
  }
  if (auto* v = std::get_if<VideoPayload>(&item.payload.value)) {
    if (auto r = video::validate_dimensions(v->asset.width, v->asset.height, v->duration_seconds); !r) return r;
    if (v->asset.mime_type != "video/mp4" || v->poster.mime_type != "image/png") {
      return fail_invalid("Invalid video or poster asset type");
    }
  } else if (auto* image = std::get_if<ImagePayload>(&item.payload.value)) {
    if (image->asset.mime_type != "image/png") return fail_invalid("Invalid image asset type");
  } else if (auto* bookmark = std::get_if<BookmarkPayload>(&item.payload.value)) {
    if (bookmark->asset.mime_type != "image/png") return fail_invalid("Invalid image asset type");
  } else if (auto* text = std::get_if<TextPayload>(&item.payload.value)) {
    if (text->text.empty() || text->text.size() > kMaxText) return fail_invalid("Invalid text payload size");
  } else if (auto* c = std::get_if<ColorPayload>(&item.payload.value)) {
    if (auto r = validate_color(c->hex); !r) return r;
  }
  return {};
}

// ---- derived tags and helpers ------------------------------------------------------------------

std::vector<Tag> derived_tags(const std::vector<Tag>& current, const std::vector<std::string>& candidates,
                              std::string_view added_at) {
  std::unordered_set<std::string> seen;
  std::size_t visible = 0;
  for (const auto& tag : current) {
    seen.insert(tag_key(tag.name));
    visible += !tag.suppressed;
  }
  std::size_t budget = visible >= 100 ? 0 : 100 - visible;
  std::vector<Tag> out;
  for (const auto& candidate : candidates) {
    if (out.size() >= budget) break;
    icu::UnicodeString form = display_form(candidate);
    if (!printable_tag(form)) continue;
    icu::UnicodeString key = form;
    key.toLower(icu::Locale::getRoot());
    if (!seen.insert(utf8(key)).second) continue;
    out.push_back(Tag{utf8(form), TagSource::model, std::string(added_at), false});
  }
  return out;
}

std::optional<std::string> color::rgb_text(std::string_view text) {
  if (!validate_color(text)) return std::nullopt;
  auto channel = [&](std::size_t at) { return std::stoi(std::string(text.substr(at, 2)), nullptr, 16); };
  return fmt::format("rgb({}, {}, {})", channel(1), channel(3), channel(5));
}

bool sources::is_system_overlay_source(std::string_view app, const std::optional<std::string>& bundle_id) {
  auto iequals = [](std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
             return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
           });
  };
  if (bundle_id && has_non_space(*bundle_id)) {
    static constexpr std::string_view kBundles[] = {"com.apple.dock",
                                                    "com.apple.controlcenter",
                                                    "com.apple.WindowServer",
                                                    "com.apple.systemuiserver",
                                                    "com.apple.screencaptureui",
                                                    "com.apple.notificationcenterui",
                                                    "com.apple.UserNotificationCenter"};
    for (auto known : kBundles) {
      if (iequals(*bundle_id, known)) return true;
    }
    return false;
  }
  static constexpr std::string_view kNames[] = {
      "control center",         "controlcenter", "dock",         "notification center", "notificationcenter",
      "UserNotificationCenter", "window server", "windowserver", "systemuiserver",      "screencaptureui"};
  std::string trimmed = trim_unicode(app);
  for (auto known : kNames) {
    if (iequals(trimmed, known)) return true;
  }
  return false;
}

}  // namespace quorbit::library
