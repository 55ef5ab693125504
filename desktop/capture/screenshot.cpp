// The road of one screenshot. See screenshot.h.
#include "desktop/capture/screenshot.h"

#include <cstdio>
#include <future>
#include <memory>
#include <mutex>
#include <optional>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/capture/context.h"
#include "desktop/capture/state.h"
#include "desktop/capture/text_capture.h"
#include "desktop/feedback/feedback.h"
#include "desktop/library_search/library_search.h"
#include "desktop/library_service/enrichment.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/state.h"
#include "desktop/platform/capture_png.h"
#include "desktop/platform/image_analysis.h"
#include "desktop/platform/region_picker.h"
#include "desktop/platform/screen_reading.h"
#include "desktop/platform/screenshots.h"
#include "desktop/platform/shell.h"
#include "desktop/platform/windows.h"
#include "desktop/ports/cards.h"
#include "desktop/records/capture_sources.h"

namespace quorbit::desktop::capture {

namespace {

using platform::HotkeyAction;
using Clock = std::chrono::steady_clock;
using Outcome = std::expected<void, std::string>;

std::mutex stage_clock_mutex;
StageClock stage_clock;  // guarded by stage_clock_mutex
std::mutex png_encoder_mutex;
PngEncoder png_encoder;  // guarded by png_encoder_mutex; empty: the platform's encoder

void stage(std::string_view name, Clock::time_point started) {
  std::lock_guard lock(stage_clock_mutex);
  if (stage_clock) stage_clock(name, Clock::now() - started);
}

// Keeps our own windows out of the picture while it lives.
class ExclusionGuard {
 public:
  ExclusionGuard(window_shell::AppHandle app, std::vector<std::string> labels,
                 std::shared_ptr<platform::Windows> windows)
      : app_(std::move(app)), labels_(std::move(labels)), windows_(std::move(windows)) {}
  ExclusionGuard(const ExclusionGuard&) = delete;
  ExclusionGuard& operator=(const ExclusionGuard&) = delete;
  ~ExclusionGuard() {
    if (auto restored = windows_->restore_windows_to_capture(app_, labels_); !restored)
      std::fprintf(stderr, "could not restore capture sharing: %s\n", restored.error().display().c_str());
  }

 private:
  window_shell::AppHandle app_;
  std::vector<std::string> labels_;
  std::shared_ptr<platform::Windows> windows_;
};

// One screenshot on its way into the library, from the grab until the library has
// answered its save: the library's busy count keeps its quit sequence waiting
// (the tray's Quit), and the capture's saving count sends an exit request (SIGTERM at
// logout) through that sequence instead of ending at once.
struct SavingGuard {
  std::optional<library_service::BusyGuard> library;
  library_service::BusyGuard capture;
};

std::shared_ptr<const SavingGuard> count_saving(const window_shell::AppHandle& app) {
  auto guard = std::make_shared<SavingGuard>(
      SavingGuard{std::nullopt, library_service::BusyGuard(app.state<CaptureState>().saving)});
  if (auto library = app.try_state<library_service::LibraryState>()) guard->library.emplace(library->count_busy());
  return guard;
}

// What the capture step hands to the pipeline.
struct Captured {
  std::shared_ptr<const SavingGuard> saving;  // until the save has been answered
  platform::Capture capture;
  library::CaptureContext context;
  records::SourceContext sources;            // the snapshot the sources were chosen from
  std::vector<records::WindowInfo> windows;  // on screen before the capture
};

std::string_view mode_of(platform::HotkeyAction action) {
  switch (action) {
    case platform::HotkeyAction::CaptureWindow:
      return "window";
    case platform::HotkeyAction::CaptureFull:
      return "screen";
    case platform::HotkeyAction::CaptureText:
      return "text";
    default:
      return "region";
  }
}

// Runs on the blocking pool.
platform::Result<Captured> capture_step(const window_shell::AppHandle& app, const platform::Shell& shell,
                                        platform::HotkeyAction action) {
  Captured out;
  const bool window = action == platform::HotkeyAction::CaptureWindow;
  // The text recognition engines that an idle spell ended start again while the region
  // is being chosen, so that its text is read as soon as it is. Never waited for: the
  // launch's warm-up may still hold the recogniser.
  if (action == platform::HotkeyAction::CaptureText && shell.image_analysis)
    (void)core::blocking_pool().post([analysis = shell.image_analysis] { (void)analysis->prepare_text_recognition(); });
  // The on-screen windows are read beside the grab rather than before it: reading every
  // window's properties takes longer than the freeze of the screen, and the overlay
  // waits for neither. Both see the screen as it was at the key.
  std::future<std::vector<records::WindowInfo>> windows;
  if (!window)
    windows = std::async(std::launch::async, [&shell] {
      return shell.screen_reading->window_geometry().value_or(std::vector<records::WindowInfo>{});
    });
  platform::Result<platform::Capture> shot = [&] {
    switch (action) {
      case platform::HotkeyAction::CaptureWindow:
        return shell.region_picker->capture_window(app);
      case platform::HotkeyAction::CaptureFull:
        return shell.screenshots->capture_full();
      case platform::HotkeyAction::CaptureText:
        return shell.region_picker->capture_text_region();
      default:
        return shell.region_picker->capture_region();
    }
  }();
  if (windows.valid()) out.windows = windows.get();
  if (!shot) return std::unexpected(shot.error());
  out.capture = std::move(*shot);
  std::vector<records::CaptureSource> chosen;
  if (out.capture.rect && !window) {
    out.sources = shell.screen_reading->capture_source_snapshot(*out.capture.rect);
    chosen = records::select_sources(out.sources.sources, *out.capture.rect);
  } else if (out.capture.rect && out.capture.window) {
    // The picture is the picked window's alone, whatever covers it on screen.
    out.sources = picked_window(shell.screen_reading->capture_source_snapshot(*out.capture.rect), *out.capture.window);
    chosen = window_capture_sources(out.sources.sources, *out.capture.rect);
  }
  out.context =
      records::library_context(std::string(mode_of(action)), library_service::now(), chosen, "", out.capture.rect);
  return out;
}

std::vector<std::string> window_labels(const window_shell::AppHandle& app) {
  std::vector<std::string> labels;
  for (const auto& w : app.windows()) labels.push_back(w.spec.label);
  return labels;
}

// The capture's PNG: its own bytes, or its pixels encoded on the blocking pool.
std::shared_ptr<const records::PendingPng> png_of(platform::Capture& capture) {
  if (!capture.png.empty() || !capture.pixels)
    return records::PendingPng::finished(std::make_shared<const std::string>(std::move(capture.png)));
  PngEncoder encode;
  {
    std::lock_guard lock(png_encoder_mutex);
    encode = png_encoder;
  }
  if (!encode) encode = platform::encode_capture_png;
  auto job = core::blocking_pool().submit([pixels = capture.pixels, encode]() -> records::PendingPng::Result {
    auto png = encode(*pixels);
    if (!png) return std::unexpected(png.error().display());
    return std::make_shared<const std::string>(std::move(*png));
  });
  return std::make_shared<const records::PendingPng>(job.share());
}

// The card of a capture whose PNG could not be made goes, and with it what was kept for
// the capture: there is no picture to edit, copy or keep.
void forget_unencoded(const window_shell::AppHandle& app, const std::string& id) {
  if (auto cards = app.try_state<ports::CardState>()) (void)cards->dismiss_capture(app, id);
  auto& state = app.state<CaptureState>();
  std::lock_guard lock(state.metadata_by_capture_mutex);
  state.metadata_by_capture.erase(id);
}

Outcome image_pipeline(const window_shell::AppHandle& app, platform::HotkeyAction action, Captured captured,
                       const core::settings::Settings& settings, const platform::Shell& shell,
                       Clock::time_point started) {
  auto& shot = captured.capture;
  auto pixels = shot.pixels;
  auto encoding = png_of(shot);
  auto cards = app.try_state<ports::CardShow>();
  std::optional<std::shared_future<records::CardImageResult>> card_job;
  if (cards && settings.show_quick_preview_after_capture) {
    // From the pixels when there are any, so the card does not wait for the PNG.
    records::Png bytes = pixels ? nullptr : encoding->wait().value_or(nullptr);
    card_job = cards->prepare_card_image(app, std::move(bytes), std::move(pixels));
  }

  records::CaptureMetadata metadata{shot.rect, captured.windows, double(shot.width), double(shot.height)};
  // Its data URL is made from the PNG when a page first asks for it.
  records::EditorCapture capture{core::new_uuid(), "", shot.width, shot.height, false, encoding};
  {
    auto& state = app.state<CaptureState>();
    std::lock_guard lock(state.metadata_by_capture_mutex);
    state.metadata_by_capture.insert_or_assign(capture.id, metadata);
  }

  auto save = library_service::begin_capture_png_save(app, capture, encoding, captured.context, "");
  stage("registered", started);
  if (card_job) {
    card_job->wait();
    stage("card_image", started);
  }
  std::optional<Outcome> card;
  if (cards) card = cards->show_new_capture_card(app, capture, nullptr, card_job);
  stage("card", started);

  const auto& encoded = encoding->wait();
  stage("png", started);
  if (!encoded) {
    // The save answers the same sentence and has dropped the registration.
    (void)save.get();
    captured.saving.reset();
    forget_unencoded(app, capture.id);
    return std::unexpected(encoded.error());
  }
  auto png = *encoded;
  remember_image_metadata(app, png, metadata);
  bool reveal = !cards || cards->deliver_new_capture(app, capture.id, png, card.has_value());

  auto saved = save.get();
  captured.saving.reset();
  if (!saved) library_service::report_save_error(app, saved.error());
  if (reveal && !(card && !*card)) (void)library_search::send(app, {records::LibraryRequest::Kind::reveal, capture.id});

  ScreenshotReading reading{
      shell.screen_reading,         shell.image_analysis,       png, action, shot.rect, captured.context.capture_mode,
      captured.context.captured_at, std::move(captured.sources)};
  library_service::enrich_capture_in_background(
      app, capture.id, captured.context, [reading = std::move(reading)] { return read_screenshot(reading); }, png);
  if (card && !*card) return std::unexpected(card->error());
  return {};
}

}  // namespace

bool captures_saving(const window_shell::AppHandle& app) {
  auto state = app.try_state<CaptureState>();
  return state && state->saving->load() != 0;
}

void set_stage_clock(StageClock clock) {
  std::lock_guard lock(stage_clock_mutex);
  stage_clock = std::move(clock);
}

void set_png_encoder(PngEncoder encoder) {
  std::lock_guard lock(png_encoder_mutex);
  png_encoder = std::move(encoder);
}

Outcome take_screenshot(const window_shell::AppHandle& app, platform::HotkeyAction action) {
  const auto started = Clock::now();
  const auto& shell = app.state<platform::Shell>();
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return std::unexpected(std::string(core::settings::kUnavailable));
  auto snapshot = settings->shared_snapshot();
  if (!snapshot) return std::unexpected(snapshot.error().message);

  std::optional<ExclusionGuard> exclusion;
  if ((*snapshot)->hide_windows_during_capture) {
    auto labels = window_labels(app);
    if (auto excluded = shell.windows->exclude_windows_from_capture(app, labels); !excluded)
      return std::unexpected(excluded.error().display());
    exclusion.emplace(app, std::move(labels), shell.windows);
  }
  // Counted from before the grab: a quit that arrives as the picture is taken waits too.
  auto saving = count_saving(app);
  std::optional<platform::Result<Captured>> result;
  std::string failure;
  try {
    result = core::blocking_pool().submit([app, &shell, action] { return capture_step(app, shell, action); }).get();
  } catch (const std::exception& e) {
    failure = e.what();
  }
  exclusion.reset();  // our windows come back before anything else is looked at
  stage("captured", started);
  if (!result) return std::unexpected(fmt::format("Capture task failed: {}", failure));
  if (!*result) {
    if (result->error().kind() == platform::PlatformError::Kind::cancelled) return {};  // Escape: nothing at all
    return std::unexpected(result->error().display());
  }
  feedback::play(app, platform::feedback::Sound::Shutter);
  (*result)->saving = std::move(saving);
  if (action == platform::HotkeyAction::CaptureText) {
    auto& captured = **result;
    auto text = finish_text_capture(app, captured.capture, std::move(captured.context), std::move(captured.sources));
    if (!text) return std::unexpected(text.error());
    return {};
  }
  return image_pipeline(app, action, std::move(**result), **snapshot, shell, started);
}

}  // namespace quorbit::desktop::capture
