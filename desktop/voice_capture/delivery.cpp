// Voice capture delivery. See delivery.h.
#include "desktop/voice_capture/delivery.h"

#include <fmt/format.h>

#include <chrono>
#include <cmath>
#include <ctime>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/time/time.h"
#include "core/voice_commands/text.h"
#include "desktop/feedback/feedback.h"
#include "desktop/files/export_files.h"
#include "desktop/library_service/reveal.h"
#include "desktop/library_service/saving.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/own_writes.h"
#include "desktop/ports/cards.h"
#include "desktop/records/capture_context.h"
#include "desktop/records/editor_capture.h"
#include "desktop/records/preview_content.h"
#include "desktop/voice_capture/common.h"
#include "desktop/voice_capture/sources.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::voice_capture {
namespace {

using namespace detail;

// What the preview says was captured, decided before the crop.
std::string preview_target(const core::voice_commands::ResolvedVoiceCommand& command, bool has_selection) {
  if (command.action == "window") return "window";
  if (command.action == "screen" || command.full_screen || (command.implicit_target && !has_selection)) return "screen";
  return has_selection ? "selection" : "pointer";
}

std::string library_mode(const core::voice_commands::ResolvedVoiceCommand& command, const std::string& target,
                         const std::string& text) {
  if (command.action == "color" || command.action == "copy_color") return "color";
  if (command.action == "copy_text" && !core::voice_commands::trim_white_space(text).empty()) return "text";
  if (target == "screen") return "screen";
  if (target == "window") return "window";
  return "region";
}

std::optional<records::Rgb> parse_hex(const std::string& hex) {
  if (hex.size() != 7 || hex[0] != '#') return std::nullopt;
  unsigned value = 0;
  for (std::size_t i = 1; i < 7; ++i) {
    char c = hex[i];
    int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                : (c >= 'a' && c <= 'f')                    ? c - 'a' + 10
                : (c >= 'A' && c <= 'F')                    ? c - 'A' + 10
                                                            : -1;
    if (digit < 0) return std::nullopt;
    value = value * 16 + unsigned(digit);
  }
  return records::Rgb{std::uint8_t(value >> 16), std::uint8_t(value >> 8), std::uint8_t(value)};
}

struct Preview {
  std::string id;
  std::string action, target;
  Crop crop;
  std::string data_url;
  std::string text;                   // copy_text only
  std::optional<std::string> colour;  // color and copy_color only
  std::vector<records::CaptureSource> sources;
  std::vector<std::string> notes;
  bool copied = false;
};

// The card's content, or why there is none.
std::expected<records::PreviewContent, std::string> preview_content(const Preview& p) {
  const auto& a = p.action;
  records::EditorCapture image{p.id, p.data_url, p.crop.width, p.crop.height, false};
  if (a == "region" || a == "window" || a == "screen" || a == "copy_image") return records::PreviewContent{image};
  if (a == "copy_text") {
    if (core::voice_commands::trim_white_space(p.text).empty()) return records::PreviewContent{image};
    return records::PreviewContent{records::TextContent{p.id, p.text}};
  }
  if (a == "color" || a == "copy_color") {
    if (!p.colour) return std::unexpected(std::string("The captured color is unavailable."));
    auto rgb = parse_hex(*p.colour);
    if (!rgb) return std::unexpected(std::string("The captured color is invalid."));
    std::string upper = *p.colour;
    for (char& c : upper) c = char(std::toupper(static_cast<unsigned char>(c)));
    return records::PreviewContent{records::ColorContent{p.id, upper, *rgb}};
  }
  return std::unexpected(std::string("This voice command has no supported preview."));
}

// Copies what the command (or the automatic copy) asks for; the explicit copy's failure.
std::expected<void, std::string> copy_preview(const window_shell::AppHandle& app, Preview& p, bool auto_copy) {
  const auto& a = p.action;
  bool image = a == "copy_image" || (auto_copy && (a == "region" || a == "window" || a == "screen"));
  bool colour = a == "copy_color" || (auto_copy && a == "color");
  bool explicit_copy = a == "copy_text" || a == "copy_image" || a == "copy_color";
  std::expected<void, std::string> done;
  if (a == "copy_text") {
    if (core::voice_commands::trim_white_space(p.text).empty()) {
      p.notes.emplace_back("No text was recognized. The clipboard was not changed.");
      return {};
    }
    done = platform::own_writes::write_text(app, p.text);
  } else if (image) {
    if (auto written =
            platform::own_writes::write_image(*shell_of(app).pasteboard, *window_shell::app_clock(app), p.crop.png);
        !written)
      done = std::unexpected(written.error().display());
  } else if (colour && p.colour) {
    done = platform::own_writes::write_text(app, *p.colour);
  } else {
    return {};
  }
  if (done) {
    p.copied = true;
    return {};
  }
  if (explicit_copy) return done;
  p.notes.push_back(fmt::format("Automatic clipboard copy failed: {}. The capture is still available.", done.error()));
  return {};
}

}  // namespace

std::expected<Crop, std::string> render_crop(const platform::Capture& capture, const core::geometry::Rect& r) {
  bool whole = r.x == 0 && r.y == 0 && r.width == capture.width && r.height == capture.height;
  if (whole && !capture.png.empty()) return Crop{capture.png, capture.width, capture.height};
  records::RgbaImage source;
  if (capture.pixels) {
    source = *capture.pixels;
  } else {
    auto decoded = export_files::decode_png_pixels(capture.png);
    if (!decoded) return std::unexpected(decoded.error());
    source = {decoded->width, decoded->height, std::move(decoded->pixels)};
  }
  auto x0 = static_cast<std::uint32_t>(r.x), y0 = static_cast<std::uint32_t>(r.y);
  auto w = static_cast<std::uint32_t>(r.width), h = static_cast<std::uint32_t>(r.height);
  if (x0 + w > source.width || y0 + h > source.height)
    return std::unexpected(std::string("Draw a larger area inside the display."));
  records::RgbaImage cut{w, h, std::vector<std::uint8_t>(std::size_t(w) * h * 4)};
  for (std::uint32_t row = 0; row < h; ++row)
    std::copy_n(source.pixels.begin() + (std::size_t(y0 + row) * source.width + x0) * 4, std::size_t(w) * 4,
                cut.pixels.begin() + std::size_t(row) * w * 4);
  auto png = platform::encode_capture_png(cut);
  if (!png) return std::unexpected(png.error().display());
  return Crop{std::move(*png), w, h};
}

std::string centre_colour(const std::string& png) {
  auto decoded = export_files::decode_png_pixels(png);
  if (!decoded || decoded->width == 0 || decoded->height == 0) return {};
  std::size_t at = (std::size_t(decoded->height / 2) * decoded->width + decoded->width / 2) * 4;
  return fmt::format("#{:02X}{:02X}{:02X}", decoded->pixels[at], decoded->pixels[at + 1], decoded->pixels[at + 2]);
}

std::expected<bool, std::string> deliver_capture(const window_shell::AppHandle& app, DeliveryInput input) {
  auto activity = app.try_state<core::activity::ActivityState>();
  auto detail = [&](std::string label, std::string value) {
    if (activity) activity->detail(input.capture_request, std::move(label), std::move(value));
  };
  auto start = std::chrono::steady_clock::now();
  std::string target = preview_target(input.command, input.selection.has_value());
  auto resolved = resolve_capture_target(input.command, input.selection, input.selection_attempted, input.pointer,
                                         input.capture.width, input.capture.height);
  if (!resolved) return std::unexpected(resolved.error());

  // The preview: the crop, its text or colour, and the windows it shows.
  Preview p;
  p.id = core::new_uuid();
  p.action = resolved->command.action;
  p.target = target;
  auto render_start = std::chrono::steady_clock::now();
  auto crop = render_crop(input.capture, resolved->crop);
  if (!crop) return std::unexpected(crop.error());
  p.crop = std::move(*crop);
  Seconds render_time = std::chrono::steady_clock::now() - render_start;
  p.data_url = "data:image/png;base64," + core::base64_encode(p.crop.png);
  std::optional<Seconds> ocr_time;
  if (p.action == "copy_text") {
    auto ocr_start = std::chrono::steady_clock::now();
    auto text = shell_of(app).image_analysis->recognize_text(p.crop.png);
    ocr_time = std::chrono::steady_clock::now() - ocr_start;
    if (text)
      p.text = *text;
    else
      p.notes.push_back(fmt::format("OCR unavailable: {}", text.error().display()));
  }
  if (p.action == "color" || p.action == "copy_color") p.colour = centre_colour(p.crop.png);
  double sx = input.area.width / std::max(1u, input.capture.width);
  double sy = input.area.height / std::max(1u, input.capture.height);
  core::geometry::Rect global{input.area.x + resolved->crop.x * sx, input.area.y + resolved->crop.y * sy,
                              resolved->crop.width * sx, resolved->crop.height * sy};
  auto sources_start = std::chrono::steady_clock::now();
  p.sources = records::select_sources(input.sources.sources, global);
  Seconds sources_time = std::chrono::steady_clock::now() - sources_start;
  p.notes = input.sources.notes;
  if (p.sources.empty()) p.notes.emplace_back("No source window could be attributed to this selection.");

  detail("Prepare preview", seconds_text(std::chrono::steady_clock::now() - start));
  detail("Preview worker queue", seconds_text(Seconds(0)));
  detail("Render crop", seconds_text(render_time));
  if (!p.sources.empty()) {
    if (ocr_time) detail("Foreground text recognition", seconds_text(*ocr_time));
    detail("Source icon preparation", seconds_text(sources_time));
  }
  detail("Action", p.action);
  detail("Image size", fmt::format("{} × {}", p.crop.width, p.crop.height));

  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);

  // Into the library: text, colour or the image, under the take's context.
  auto save_start = std::chrono::steady_clock::now();
  auto content = preview_content(p);
  auto context =
      records::library_context(library_mode(resolved->command, target, p.text),
                               core::format_rfc3339(std::chrono::system_clock::now()), p.sources, p.text, global);
  std::optional<std::shared_future<library_service::SaveResult>> image_save;
  if (content) {
    if (auto* text = content->as_text()) {
      auto saved = library_service::begin_text_save(app, text->id, text->text, context, "voice capture").get();
      if (!saved) library_service::report_save_error(app, saved.error());
    } else if (auto* colour = content->as_color()) {
      auto saved = library_service::save_color(app, colour->id, colour->hex, context, "voice capture");
      if (!saved) library_service::report_save_error(app, saved.error());
    } else if (auto* image = content->as_image()) {
      image_save = library_service::begin_capture_png_save(app, *image, std::make_shared<const std::string>(p.crop.png),
                                                           context, "voice capture");
    }
  }
  detail("Save to library", seconds_text(std::chrono::steady_clock::now() - save_start));

  auto copied = copy_preview(app, p, (*snapshot)->auto_copy_captures);
  std::optional<std::string> failure;
  bool reveal = false;
  if (!copied) {
    failure = copied.error();
  } else if (!content) {
    failure = content.error();
  } else {
    feedback::play(app, platform::feedback::Sound::Shutter);
    auto cards = app.try_state<ports::CardShow>();
    ports::CardShow::Reveal shown = std::unexpected(std::string(ports::previews_unavailable));
    if (cards) shown = cards->show_voice_capture(app, *content, records::VoiceCardContext{p.copied, p.text, p.notes});
    if (!shown) {
      failure = shown.error();
    } else {
      reveal = *shown;
      detail("Presentation", reveal ? "Library" : cards->shows_quick_preview(app) ? "Thumbnail" : "Clipboard");
      if (p.action == "copy_text" && core::voice_commands::trim_white_space(p.text).empty())
        report(app, fmt::format("No text was recognized. The clipboard was not changed; the captured image is "
                                "available in {}.",
                                cards->shows_quick_preview(app) ? "its thumbnail" : "your library"));
      else
        for (const auto& note : p.notes)
          if (note.starts_with("Automatic clipboard copy failed:")) {
            report(app, note);
            break;
          }
    }
  }
  if (image_save) {
    // A failed library save is reported, and the delivery goes on: the card is shown.
    if (auto saved = image_save->get(); !saved) {
      detail("Save to library", saved.error());
      library_service::report_save_error(app, saved.error());
    }
  }
  if (reveal && content) (void)library_service::reveal_capture(app, content->id());
  if (failure) return std::unexpected(*failure);
  return true;
}

}  // namespace quorbit::desktop::voice_capture
