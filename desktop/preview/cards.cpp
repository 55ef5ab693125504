// New captures become cards; the visible cards are counted and laid out. See preview.h.
#include "desktop/preview/preview.h"

#include <cstdio>
#include <thread>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "core/settings/state.h"
#include "core/tasks/tasks.h"
#include "desktop/platform/preview_cards.h"
#include "desktop/platform/programs.h"
#include "desktop/ports/break_card.h"
#include "desktop/ports/capture_metadata.h"
#include "desktop/ports/editors.h"
#include "desktop/ports/tray.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/support.h"
#include "desktop/window_shell/clock.h"

namespace quorbit::desktop::preview {

// Settings that cannot be read count as on, so the capture still gets a card. auto_copy_text and
// auto_copy_capture take the same failure the other way, as off.
bool shows_quick_preview(const window_shell::AppHandle& app) {
  auto settings = read_settings(app);
  return !settings || (*settings)->show_quick_preview_after_capture;
}

// Answers true when the picture did not reach the clipboard, whether automatic copy is off or
// failed. The automatic save has no part in the answer, since its outcome is not known yet.
bool deliver_without_preview(const window_shell::AppHandle& app, const std::string& id, records::Png png) {
  bool copied = auto_copy_capture(app, *png) == AutoCopy::copied;
  auto_save_capture(app, id, png);
  if (auto metadata = app.try_state<ports::CaptureMetadataCache>()) metadata->release_metadata_if_unused(app, id);
  return !copied;
}

// Copying and saving follow whatever became of the card, so a capture whose card failed is still
// delivered. `card` has three states: empty when none was tried, success, or an error. An error
// counts as "with card" for the delivery and is returned only afterwards.
Reveal show_new_capture(const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
                        std::optional<std::shared_future<records::CardImageResult>> job) {
  auto card = show_new_capture_card(app, capture, png, std::move(job));
  bool reveal = deliver_new_capture(app, capture.id, std::move(png), card.has_value());
  if (card && !*card) return std::unexpected(card->error());
  return reveal;
}

bool deliver_new_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png, bool with_card) {
  // The result of the copy matters only on this path. With a card the answer is false even when
  // copying failed.
  if (!with_card) return deliver_without_preview(app, id, std::move(png));
  (void)auto_copy_capture(app, *png);
  auto_save_capture(app, id, std::move(png));
  return false;
}

// An empty result means that no card was tried, because there is no job or quick previews are off;
// the caller must then deliver with with_card false. Otherwise this blocks until the job has its
// image, so it should not be called where waiting is not allowed.
std::optional<Outcome> show_new_capture_card(const window_shell::AppHandle& app, const records::EditorCapture& capture,
                                             records::Png png,
                                             std::optional<std::shared_future<records::CardImageResult>> job) {
  if (!job || !shows_quick_preview(app)) return std::nullopt;
  std::optional<records::ImagePreviewAssets> assets;
  // get() rethrows what the job threw. Caught here, it joins the errors the job returns, and both
  // lead to a card without prepared assets instead of no card.
  records::CardImageResult image = std::unexpected(std::string("The card image was not made."));
  try {
    image = job->get();
  } catch (const std::exception& e) {
    image = std::unexpected(std::string(e.what()));
  }
  if (image)
    assets = records::ImagePreviewAssets{records::with_card_image(capture, *image), png, image->pixels};
  else
    std::fprintf(stderr, "Lightweight preview unavailable: %s\n", image.error().c_str());
  return show_prepared_card(app, records::PreviewContent{capture}, std::nullopt, std::move(assets));
}

namespace {

// Copies a text through the platform's clipboard when automatic copy is on; true after
// a successful copy.
bool auto_copy_text(const window_shell::AppHandle& app, const std::string& text) {
  auto settings = read_settings(app);
  if (!settings || !(*settings)->auto_copy_captures) return false;
  if (auto written = write_clipboard_text(app, text); !written) {
    report_copy_failure(app, written.error());
    return false;
  }
  return true;
}

// The copy comes before the question whether a card is shown, so automatic copy also works with
// quick previews off. Without a card the answer is true only if nothing was copied. `copy` is
// separate from the content because a color can be copied in another form than its hex.
Reveal show_text_or_color(const window_shell::AppHandle& app, records::PreviewContent content,
                          const std::string& copy) {
  bool copied = auto_copy_text(app, copy);
  if (!shows_quick_preview(app)) return !copied;
  if (auto shown = show_prepared_card(app, std::move(content), std::nullopt, std::nullopt); !shown)
    return std::unexpected(shown.error());
  return false;
}

}  // namespace

Reveal show_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) {
  return show_text_or_color(app, records::PreviewContent{records::TextContent{id, text}}, text);
}

Reveal show_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex, std::uint8_t r,
                  std::uint8_t g, std::uint8_t b) {
  auto content = records::color_content(id, hex, r, g, b);
  // A color that cannot be made into content is refused before anything is copied.
  if (!content) return std::unexpected(content.error());
  auto settings = read_settings(app);
  bool as_rgb = settings && (*settings)->copy_colors_as == "rgb";
  // With copy_colors_as at "rgb", the values 255, 0 and 128 are copied as "rgb(255, 0, 128)". Any
  // other setting, or settings that cannot be read, copies `hex`; the card's content is the same
  // either way.
  return show_text_or_color(app, std::move(*content), as_rgb ? rgb_text(r, g, b) : hex);
}

// Keeps the prepared image until show_voice_capture asks for it by capture id. Failing here is
// only printed, because that function can do without it: it decodes the data URL for the automatic
// save and shows the card without assets.
void keep_voice_card_image(const window_shell::AppHandle& app, const records::EditorCapture& capture, records::Png png,
                           const records::RgbaImage& image) {
  auto state = app.try_state<PreviewState>();
  if (!state) return;
  auto assets = records::image_assets(capture, std::move(png), image, shell_of(app).capabilities.native_cards);
  if (!assets) {
    std::fprintf(stderr, "Lightweight voice preview unavailable: %s\n", assets.error().c_str());
    return;
  }
  std::lock_guard lock(state->voice_images_mutex);
  // Only the newest kept image may still wait for its card: older ones belong to commands
  // whose cards were never shown.
  if (state->voice_images.size() > 1)
    state->voice_images.erase(state->voice_images.begin(), state->voice_images.end() - 1);
  state->voice_images.push_back(std::move(*assets));
}

// Saves an image automatically but copies nothing. Without a card the answer comes from
// voice.copied, which has to be read before `voice` is moved into the card.
Reveal show_voice_capture(const window_shell::AppHandle& app, records::PreviewContent content,
                          records::VoiceCardContext voice) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::optional<records::ImagePreviewAssets> assets;
  if (const auto* image = content.as_image()) {
    {
      std::lock_guard lock(state->voice_images_mutex);
      auto& kept = state->voice_images;
      auto it = std::find_if(kept.begin(), kept.end(), [&](const auto& a) { return a.card.id == image->id; });
      if (it != kept.end()) {
        // The image is moved out and its place erased, because it serves one card only.
        assets = std::move(*it);
        kept.erase(it);
      }
    }
    // The kept bytes are shared with the save job, which spares a decode. If there are none and
    // the data URL does not decode either, nothing is saved, but the card is still shown.
    if (assets && assets->source) {
      auto_save_capture(app, image->id, assets->source);
    } else if (auto png = records::png_bytes(image->data_url)) {
      auto_save_capture(app, image->id, std::make_shared<const std::string>(std::move(*png)));
    }
  }
  if (!shows_quick_preview(app)) return !voice.copied;
  if (auto shown = show_prepared_card(app, std::move(content), std::move(voice), std::move(assets)); !shown)
    return std::unexpected(shown.error());
  return false;
}

// Unlike show_text, this neither copies the text nor asks whether quick previews are on;
// restore_color differs from show_color in the same way.
Outcome restore_text(const window_shell::AppHandle& app, const std::string& id, const std::string& text) {
  return show_prepared_card(app, records::PreviewContent{records::TextContent{id, text}}, std::nullopt, std::nullopt);
}

Outcome restore_color(const window_shell::AppHandle& app, const std::string& id, const std::string& hex, std::uint8_t r,
                      std::uint8_t g, std::uint8_t b) {
  auto content = records::color_content(id, hex, r, g, b);
  if (!content) return std::unexpected(content.error());
  return show_prepared_card(app, std::move(*content), std::nullopt, std::nullopt);
}

namespace {

// Whether the break card takes a place in the column.
bool break_card_shown(const window_shell::AppHandle& app) {
  auto breaks = app.try_state<ports::BreakCard>();
  return breaks && breaks->card_shown(app);
}

// The ready prepared window, taken out of its slot; a recorded one whose window has gone
// is forgotten, one not ready yet stays.
std::optional<std::string> take_prepared(const window_shell::AppHandle& app, PreviewState& state) {
  std::lock_guard lock(state.prepared_mutex);
  if (!state.prepared || !state.prepared->ready) return std::nullopt;
  auto label = std::move(state.prepared->label);
  // The label is taken and the slot emptied under one lock, so two captures arriving together
  // cannot be given the same window.
  state.prepared.reset();
  if (!app.window(label)) return std::nullopt;
  return label;
}

// A text or color is sent whole, and an image with assets as its card version, not with the full
// picture. An image without assets and a bookmark are sent as the bare id, so the receiver must
// handle both an object and a string.
core::json::Value assignment_payload(const PreviewEntry& entry) {
  const auto& content = entry.content;
  if (content.as_text() || content.as_color()) return core::json::Value(content);
  if (content.as_image() && entry.image_assets)
    return core::json::Value(records::PreviewContent{entry.image_assets->card});
  return content.id();
}

// An entry as the window steps read it: an image's full data URL left out.
PreviewEntry outline_of(const PreviewEntry& entry) {
  // Only the label, pinned flag, assets and content are filled in; the other fields keep their
  // defaults. The outline is therefore for making the window and must not go back into the list.
  PreviewEntry outline;
  outline.label = entry.label;
  outline.pinned = entry.pinned;
  outline.image_assets = entry.image_assets;
  if (const auto* image = entry.content.as_image()) {
    records::EditorCapture shape = *image;
    shape.data_url.clear();
    shape.png = nullptr;
    outline.content = records::PreviewContent{std::move(shape)};
    // When the card image is the full picture itself, its data URL is as large as the one just
    // cleared, so it goes too. A card image of its own is kept.
    if (outline.image_assets && outline.image_assets->card.data_url == image->data_url) {
      outline.image_assets->card.data_url.clear();
      outline.image_assets->card.png = nullptr;
    }
  } else {
    outline.content = entry.content;
  }
  return outline;
}

std::pair<double, double> content_size(const records::PreviewContent& content) {
  if (const auto* image = content.as_image()) return {double(image->width), double(image->height)};
  return {240, 160};
}

}  // namespace

// Puts the entry into the list first and prepares its window second, so a window that fails has to
// be undone through rollback_transition, and one that succeeds is completed by commit_window. No
// second entry is added for a content id already in the list.
Outcome show_prepared_card(const window_shell::AppHandle& app, records::PreviewContent content,
                           std::optional<records::VoiceCardContext> voice,
                           std::optional<records::ImagePreviewAssets> assets) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  if (const auto* image = content.as_image())
    if (auto editors = app.try_state<ports::Editors>()) editors->ensure_source(image->id, image->width, image->height);
  const auto& shell = shell_of(app);
  std::optional<std::string> prepared;
  if (!shell.capabilities.native_cards) prepared = take_prepared(app, *state);

  PreviewEntry entry;
  // A prepared window keeps the label it was created with. A new one gets a fresh uuid besides the
  // content id, so showing the same capture again cannot clash with the label of an earlier
  // window.
  entry.label = prepared ? *prepared : fmt::format("preview-{}-{}", content.id(), core::new_uuid());
  entry.file_name = shell.programs->screenshot_file_name();
  entry.content = std::move(content);
  entry.voice = std::move(voice);
  entry.image_assets = std::move(assets);

  // The entry moves into the list; what the window needs is taken first, without the
  // full image's data URL (megabytes for a large screen), which no window step reads.
  const std::string label = entry.label;
  const auto size = content_size(entry.content);
  // Must be built before the entry is moved into the list. It stays null when a window is newly
  // created, as it is not sent then.
  core::json::Value payload = prepared ? assignment_payload(entry) : core::json::Value(nullptr);
  PreviewEntry outline = outline_of(entry);
  std::optional<PreviewEntry> replaced;
  {
    std::lock_guard lock(state->entries_mutex);
    auto it = std::find_if(state->entries.begin(), state->entries.end(),
                           [&](const PreviewEntry& e) { return e.content.id() == entry.content.id(); });
    if (it == state->entries.end()) {
      state->entries.push_back(std::move(entry));
    } else if (it->with_editor) {
      // The capture is coming back from its editor. File name, saved state and voice belong to the
      // capture and not to the window, so they carry over, and the old voice replaces the one
      // passed in. The old entry goes to rollback_transition if the window fails.
      entry.file_name = it->file_name;
      entry.saved_fingerprint = it->saved_fingerprint;
      entry.voice = it->voice;
      replaced = std::move(*it);
      *it = std::move(entry);
    } else {
      // The capture already has a card, so the new content is dropped and the call succeeds. The
      // window taken for it returns to the slot as ready; otherwise nothing would record it.
      // prepared_mutex is taken here while entries_mutex is held, and code that needs both must
      // keep that order to avoid a deadlock.
      if (prepared) {
        std::lock_guard slot(state->prepared_mutex);
        state->prepared = PreparedWindow{*prepared, true};
      }
      return {};
    }
  }

  Outcome made;
  if (!prepared) {
    made = create_window(app, outline, 0);
  } else {
    // The content is sent only after the window could be configured, so a card about to be rolled
    // back is not assigned any.
    if (auto configured = shell.preview_cards->configure_card(app, label, 0, 0, size.first, size.second); !configured)
      made = std::unexpected(configured.error().display());
    else
      app.events().emit_to(label, "preview-assigned", payload);
  }
  if (!made) {
    rollback_transition(app, label, std::move(replaced));
    return made;
  }
  return commit_window(app, label);
}

bool has_closable_cards(const window_shell::AppHandle& app) {
  auto state = app.try_state<PreviewState>();
  if (!state) return false;
  std::lock_guard lock(state->entries_mutex);
  return std::any_of(state->entries.begin(), state->entries.end(), [](const auto& e) { return e.closable(); });
}

// Shows a pinned card directly, outside the column's limit. For any other card it removes the
// oldest ones over the limit and then lays out the column. A card that is not ready, not shown or
// with an editor is left alone, and that counts as success.
Outcome present_ready(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::optional<bool> pinned;  // the entry's pinned flag, when it is ready to present
  {
    std::lock_guard lock(state->entries_mutex);
    for (const auto& e : state->entries)
      if (e.label == label && e.ready && e.shown && !e.with_editor) pinned = e.pinned;
  }
  if (!pinned) return {};
  if (*pinned) {
    (void)platform::on_main(app, [&](platform::MainThreadToken) -> platform::Result<> {
      // The window is looked up again on the main thread because it may have closed since the list
      // was read.
      if (app.window(label)) (void)app.set_visible(label, true);
      return {};
    });
    return {};
  }
  auto capacity = shell_of(app).preview_cards->preview_capacity(app);
  if (!capacity) return std::unexpected(capacity.error().display());
  // The break card uses up one place: a capacity of 4 leaves 3 for captures. A capacity of 1 would
  // leave 0, which the last line lifts back to 1, so there is room for the card being presented
  // even beside the break card.
  std::uint32_t limit = std::max<std::uint32_t>(*capacity, 1);
  if (break_card_shown(app)) limit = std::max<std::uint32_t>(*capacity, 1) - 1;
  limit = std::max<std::uint32_t>(limit, 1);

  std::vector<std::string> excess;
  {
    std::lock_guard lock(state->entries_mutex);
    auto visible =
        std::count_if(state->entries.begin(), state->entries.end(), [](const auto& e) { return e.visible(); });
    // With a limit of 3 and 5 visible cards, `over` is 2. The comparison comes first because a
    // negative difference would turn into a huge size_t. New cards are appended to the list, so
    // walking from the front picks the oldest, passing over the one being presented.
    auto over = visible > std::int64_t(limit) ? std::size_t(visible - limit) : 0;
    for (const auto& e : state->entries) {
      if (excess.size() >= over) break;
      if (e.visible() && e.label != label) excess.push_back(e.label);
    }
  }
  // The labels were gathered first so that no card is removed while the list is being walked. A
  // removal that fails ends the call before the column is laid out again.
  for (const auto& old : excess)
    if (auto removed = remove_card(app, old, true); !removed) return removed;
  return layout(app);
}

Outcome layout(const window_shell::AppHandle& app) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::vector<std::string> labels;
  bool closable = false;
  {
    std::lock_guard lock(state->entries_mutex);
    // Walking backwards puts the newest card first in the column. `closable` is gathered over
    // every entry, not just the visible ones.
    for (auto it = state->entries.rbegin(); it != state->entries.rend(); ++it) {
      if (it->visible()) labels.push_back(it->label);
      closable = closable || it->closable();
    }
  }
  // exchange stores the new answer and returns the old one, so the tray is refreshed only on a
  // change: going from two closable cards to one posts nothing, from one to none posts a job. The
  // wait runs on the blocking pool, so layout does not stop for it.
  if (state->close_all_offered.exchange(closable) != closable) {
    (void)core::blocking_pool().post([app] {
      window_shell::app_clock(app)->sleep_for(std::chrono::milliseconds(700));
      if (auto tray = app.try_state<ports::TrayRefresh>()) tray->refresh_notice(app);
    });
  }
  // The break card comes ahead of the captures, in the place present_ready left free by lowering
  // its limit.
  if (break_card_shown(app)) labels.insert(labels.begin(), "break-reminder");
  if (auto placed = shell_of(app).preview_cards->place_card_column(app, labels, 18, 10); !placed)
    return std::unexpected(placed.error().display());
  return {};
}

// Goes through present_ready when a card is visible, so that a capacity that has shrunk also
// closes the oldest cards over it. With no visible card plain layout is enough, and it still
// places the break card.
Outcome relayout(const window_shell::AppHandle& app) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::unexpected(std::string(unavailable_sentence));
  std::optional<std::string> newest;
  {
    std::lock_guard lock(state->entries_mutex);
    for (auto it = state->entries.rbegin(); it != state->entries.rend() && !newest; ++it)
      if (it->visible()) newest = it->label;
  }
  return newest ? present_ready(app, *newest) : layout(app);
}

}  // namespace quorbit::desktop::preview
