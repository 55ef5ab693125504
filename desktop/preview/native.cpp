// Native cards: the record a card entry becomes (card_content) and what an action hands
// back to the card (action_feedback). See preview.h and actions.h.
#include <algorithm>
#include <cstdio>

#include "core/settings/state.h"
#include "desktop/ports/shares.h"
#include "desktop/preview/actions.h"
#include "desktop/preview/preview.h"
#include "desktop/preview/support.h"

namespace quorbit::desktop::preview {

namespace {

constexpr double bookmark_auto_close_limit = 10;  // seconds: bookmark cards always close by themselves

// Takes the cheapest source available: pixels already decoded, then the PNG kept with the assets,
// and last the capture's own data. Assets may exist without pixels or source, so each is tested
// separately.
std::expected<records::CardPixels, std::string> image_pixels(const PreviewEntry& entry,
                                                             const records::EditorCapture& image) {
  if (entry.image_assets && entry.image_assets->pixels) return entry.image_assets->pixels;
  if (entry.image_assets && entry.image_assets->source)
    return records::decoded_card_pixels(*entry.image_assets->source);
  auto png = records::capture_png(image);
  if (!png) return std::unexpected(png.error());
  return records::decoded_card_pixels(*png);
}

// Builds the button row for each kind of content. Most buttons carry a PreviewAction; the share
// button carries none, because sharing goes through share_card_link instead of perform.
std::vector<records::CardButton> buttons_of(const records::PreviewContent& content, const std::string& folder_name) {
  using enum records::CardSymbol;
  const std::string save_label = "Save to " + folder_name;
  // Screenshots and texts can be shared with a link, as on the web cards.
  const records::CardButton share = {"Copy share link", std::nullopt, records::CardSymbol::link, true};
  if (const auto* image = content.as_image()) {
    std::vector<records::CardButton> out = {{"Edit", records::PreviewAction::edit, pencil},
                                            {"Copy", records::PreviewAction::copy, doc_on_doc},
                                            {save_label, records::PreviewAction::save, records::CardSymbol::folder},
                                            share};
    // A full-page capture gets no Pin button, and Dismiss is added afterwards so that it stays
    // last.
    if (!image->is_full_page) out.push_back({"Pin", records::PreviewAction::pin, records::CardSymbol::pin});
    out.push_back({"Dismiss", records::PreviewAction::dismiss, xmark});
    return out;
  }
  if (content.as_text())
    return {{"Edit", records::PreviewAction::edit, pencil},
            {"Copy", records::PreviewAction::copy, doc_on_doc},
            {save_label, records::PreviewAction::save, records::CardSymbol::folder},
            share,
            {"Dismiss", records::PreviewAction::dismiss, xmark}};
  if (content.as_color())
    return {{"Copy HEX", records::PreviewAction::copy, hex},
            {"Copy RGB", records::PreviewAction::copy_rgb, rgb},
            {"Dismiss", records::PreviewAction::dismiss, xmark}};
  // Only bookmarks may reach this point, since as_bookmark() is dereferenced below without a test.
  // A new kind of content needs its own branch above.
  std::vector<records::CardButton> out = {{"Copy full URL", records::PreviewAction::copy, doc_on_doc}};
  // Retrying uses the ordinary save action and is offered only while the bookmark carries a save
  // error.
  if (content.as_bookmark()->save_error)
    out.push_back({"Retry save", records::PreviewAction::save, arrow_counterclockwise});
  out.push_back({"Delete bookmark", records::PreviewAction::remove, trash});
  out.push_back({"Dismiss", records::PreviewAction::dismiss, xmark});
  return out;
}

}  // namespace

// Builds the whole record for a native card: face, buttons, texts, closing time and gestures. Only
// an image whose pixels cannot be had makes it fail; unreadable settings or a missing folder name
// fall back to defaults.
std::expected<records::CardContent, std::string> card_content(const window_shell::AppHandle& app,
                                                              const PreviewEntry& entry) {
  records::CardContent card;
  const auto& content = entry.content;
  if (const auto* image = content.as_image()) {
    auto pixels = image_pixels(entry, *image);
    if (!pixels) return std::unexpected(pixels.error());
    card.face = records::ImageFace{*pixels};
  } else if (const auto* bookmark = content.as_bookmark()) {
    records::BookmarkFace face{bookmark->title, bookmark->url, nullptr};
    // A page whose screenshot cannot be decoded still gets its card, without a picture.
    if (auto png = records::png_bytes(bookmark->screenshot.data_url))
      if (auto pixels = records::decoded_card_pixels(*png)) face.pixels = *pixels;
    card.face = std::move(face);
  } else if (const auto* text = content.as_text()) {
    card.face = records::TextFace{text->text};
  } else {
    // The last branch takes whatever is left for a color and dereferences it untested, so a new
    // kind of content must be handled before it.
    const auto* color = content.as_color();
    card.face = records::ColorFace{color->hex, color->rgb.r, color->rgb.g, color->rgb.b};
  }

  // Zero means no automatic closing, and it also stands when the settings cannot be read.
  std::int64_t seconds = 0;
  if (auto settings = read_settings(app)) seconds = (*settings)->card_auto_close_seconds;
  // Without a folder name the button reads "Save to folder".
  card.buttons = buttons_of(content, save_folder_name(app).value_or("folder"));

  if (entry.voice && entry.voice->copied) card.notice = "Copied to clipboard";
  const auto* bookmark = content.as_bookmark();
  // Badge and status exclude each other: the badge claims a saved bookmark, so it must not appear
  // when save_error is set.
  if (bookmark && !bookmark->save_error) card.badge = "Saved to library";
  if (bookmark && bookmark->save_error) card.status = "Bookmark not saved. " + *bookmark->save_error;

  // The limit caps bookmarks only. A setting of 0 gives a bookmark 10 seconds, 5 gives 5 and 30
  // gives 10. For other cards 30 stays 30, while 0 or less leaves auto_close unset.
  if (bookmark)
    card.auto_close = seconds <= 0 ? bookmark_auto_close_limit : std::min(double(seconds), bookmark_auto_close_limit);
  else if (seconds > 0)
    card.auto_close = double(seconds);

  card.library_hint = !bookmark;
  // True for the same two kinds that get an Edit button in buttons_of.
  card.double_click_edits = content.as_image() || content.as_text();
  card.drags_out = content.as_image() != nullptr;
  return card;
}

// Describes an action that has already succeeded; perform_card_action reports failures itself and
// does not call this for them. The closing flag tells the card to go away.
records::CardFeedback action_feedback(const records::PreviewContent& content, records::PreviewAction action,
                                      const std::optional<std::string>& saved_path,
                                      const std::optional<std::string>& folder) {
  records::CardFeedback feedback;
  switch (action) {
    case records::PreviewAction::copy:
    case records::PreviewAction::copy_rgb:
      feedback.message = "Copied";
      break;
    case records::PreviewAction::save:
      // Saving a bookmark closes its card, whereas a saved image or text leaves the card open with
      // a message.
      if (content.as_bookmark()) {
        feedback.message = "Bookmark saved to library";
        feedback.closing = true;
      } else if (saved_path && folder) {
        // Needs both values: the path shows that the save produced a file, and the folder supplies
        // the name. With a folder named Shots the message is "Saved to Shots"; if either is
        // missing, the general sentence is used.
        feedback.message = "Saved to " + *folder;
      } else {
        feedback.message = content.as_text() ? "Text saved" : "Screenshot saved";
      }
      break;
    case records::PreviewAction::remove:
    case records::PreviewAction::dismiss:
      feedback.closing = true;
      break;
    // Edit and pin have no message here, so their feedback stays as constructed.
    default:
      break;
  }
  return feedback;
}

namespace {

// Returns a copy, so callers work on the entry without holding the lock. Entries marked
// with_editor are passed over and look the same as missing ones, and so does a missing
// PreviewState.
std::optional<PreviewEntry> entry_by_label(const window_shell::AppHandle& app, const std::string& label) {
  auto state = app.try_state<PreviewState>();
  if (!state) return std::nullopt;
  std::lock_guard lock(state->entries_mutex);
  for (const auto& e : state->entries)
    if (e.label == label && !e.with_editor) return e;
  return std::nullopt;
}

}  // namespace

// Handles a button press on a native card. The content id comes from the entry found under the
// label, so the card itself needs to send only its label and the action.
records::CardFeedback perform_card_action(const window_shell::AppHandle& app, const std::string& label,
                                          records::PreviewAction action) {
  auto entry = entry_by_label(app, label);
  // The card's entry is gone: the card goes too.
  records::CardFeedback outcome;
  if (!entry) {
    outcome.closing = true;
    return outcome;
  }
  std::optional<std::string> folder;
  // Only the message for a save uses the folder name, so other actions do not look it up.
  if (action == records::PreviewAction::save) folder = save_folder_name(app);
  auto done = perform(app, label, entry->content.id(), action);
  if (!done) {
    // The closing flag is not set on a failure, so the card can show the error and the user can
    // try again.
    outcome.error = done.error();
    return outcome;
  }
  // Uses the entry copied before the action ran, so the content is still at hand even if perform
  // has removed the card.
  return action_feedback(entry->content, action, *done, folder);
}

std::expected<std::string, std::string> card_drag_file(const window_shell::AppHandle& app, const std::string& label) {
  // Tested separately because entry_by_label returns nothing both for a missing state and for a
  // missing card, and the two have different sentences.
  if (!app.try_state<PreviewState>()) return std::unexpected(std::string(unavailable_sentence));
  auto entry = entry_by_label(app, label);
  if (!entry) return std::unexpected(std::string(dismissed_sentence));
  auto file = write_drag_file(app, *entry);
  if (!file) return std::unexpected(file.error());
  return file->string();
}

// A missing settings state, a missing store and an absent key all count as no consent, so
// uncertainty leads to asking.
bool sharing_consented(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return false;
  auto store = settings->store_copy();
  return store && store->get_bool(sharing_consent_key).value_or(false);
}

namespace {

// The user agreed to this share: a consent that cannot be kept only means that the next
// share asks again.
void remember_sharing_consent(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return;
  auto kept =
      settings->update([](core::settings::JsonStore& store) -> std::expected<void, core::settings::SettingsError> {
        store.set_bool(sharing_consent_key, true);
        return {};
      });
  if (!kept) std::fprintf(stderr, "Could not remember the consent to share links: %s\n", kept.error().message.c_str());
}

}  // namespace

// The consent is stored before the card is looked up, so it is kept even when the card is gone or
// the share then fails. A missing card closes; a failed share leaves the card in place with an
// error.
records::CardFeedback share_card_link(const window_shell::AppHandle& app, const std::string& label,
                                      bool remember_consent) {
  if (remember_consent) remember_sharing_consent(app);
  records::CardFeedback outcome;
  auto entry = entry_by_label(app, label);
  if (!entry) {
    outcome.closing = true;  // the card's entry is gone: the card goes too
    return outcome;
  }
  auto shares = app.try_state<ports::Shares>();
  if (!shares) {
    outcome.error = std::string(ports::sharing_unavailable);
    return outcome;
  }
  auto created = shares->create_preview_share(app, label, entry->content.id());
  if (!created) {
    outcome.error = created.error();
    return outcome;
  }
  // The share exists by now, so a link that was not copied is still a success. A missing "copied"
  // field is treated like false, and the message then says where to find the link.
  const auto copied = created->find("copied");
  outcome.message =
      copied != created->end() && *copied == true ? "Link copied" : "Link created. Copy it from Library → Shared.";
  return outcome;
}

// Decides whether to show the library hint and counts it in the same settings update. With no
// count stored, the first three calls store 1, 2 and 3 and return true; the fourth finds 3 and
// returns false.
bool take_library_hint(const window_shell::AppHandle& app) {
  auto settings = app.try_state<core::settings::SettingsState>();
  if (!settings) return false;
  bool shown = false;
  auto counted =
      settings->update([&](core::settings::JsonStore& store) -> std::expected<void, core::settings::SettingsError> {
        auto count = store.get_int(library_hints_key).value_or(0);
        // Leaving without a change is also a successful update, which is why shown has to record
        // whether a hint was granted.
        if (count > 2) return {};
        store.set_int(library_hints_key, count + 1);
        shown = true;
        return {};
      });
  // Both must hold: if the new count could not be stored the hint is withheld, otherwise it could
  // appear more often than the count allows.
  return counted && shown;
}

}  // namespace quorbit::desktop::preview
