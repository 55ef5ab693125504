// What a user does to one card: the ten actions behind `preview_action`, the saving and
// drag-out files they write, automatic copy and save after a capture, and the commands
// the card pages call.
//
// PreviewAction on the wire: "edit", "copy", "copy_rgb", "save", "delete", "pin",
// "dismiss", "drag", "snooze", "pause_today"; any other word fails argument decoding.
//
// Threading: perform runs on the task pool under an activity lease; the card list is
// locked only for its lookups and flag changes.
#pragma once

#include <array>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <optional>
#include <string>

#include "core/json/json.h"
#include "desktop/preview/card.h"
#include "desktop/preview/preview.h"
#include "desktop/records/share_content.h"

namespace quorbit::desktop::preview {

// The path a save wrote into the save folder, or nothing.
std::expected<std::optional<std::string>, std::string> perform(const window_shell::AppHandle& app,
                                                               const std::string& label, const std::string& id,
                                                               records::PreviewAction action);

// Space over a pinned window: starts the edit of its image or text card on the task
// pool; false when the card is gone, opening, with an editor or neither kind.
bool edit_hovered_card(const window_shell::AppHandle& app, const std::string& label);

std::string rgb_text(std::uint8_t r, std::uint8_t g, std::uint8_t b);
// The full PNG of a card: its held bytes, else its image's data URL decoded.
std::expected<std::string, std::string> entry_png(const PreviewEntry& entry);
std::expected<std::filesystem::path, std::string> save_entry(const PreviewEntry& entry,
                                                             const std::filesystem::path& folder,
                                                             const std::string& name);
std::optional<std::string> save_folder_name(const window_shell::AppHandle& app);
// What a native card shows after an action that succeeded: "Copied", "Saved to {folder}",
// …; closing for delete, dismiss and a bookmark's save.
records::CardFeedback action_feedback(const records::PreviewContent& content, records::PreviewAction action,
                                      const std::optional<std::string>& saved_path,
                                      const std::optional<std::string>& folder);
Outcome mark_saved(const window_shell::AppHandle& app, const records::PreviewContent& content);
bool matches_saved(const PreviewEntry& entry, const std::optional<std::string>& fingerprint);
// Whether exactly this content of its card was saved to a file.
bool is_saved(const window_shell::AppHandle& app, const records::PreviewContent& content);
// Whether a card of this picture was saved to a file as the picture is now; the picture
// is decoded only when one of its cards was saved.
bool card_saved(const window_shell::AppHandle& app, const records::EditorCapture& picture);
std::expected<std::filesystem::path, std::string> write_drag_file(const window_shell::AppHandle& app,
                                                                  const PreviewEntry& entry);

// What a share link of the card of this window and id uploads: an image's PNG bytes or
// a text. "This preview is no longer available. Share from its editor instead." when
// the card is gone, with an editor or opening.
std::expected<records::share::ShareContent, std::string> content_for_sharing(const window_shell::AppHandle& app,
                                                                             const std::string& window,
                                                                             const std::string& id);

enum class AutoCopy { not_enabled, copied, failed };
AutoCopy auto_copy_capture(const window_shell::AppHandle& app, const std::string& png);
void auto_save_capture(const window_shell::AppHandle& app, const std::string& id, records::Png png);

// ---- commands -------------------------------------------------------------------------
std::expected<core::json::Value, std::string> preview_action(const window_shell::AppHandle& app,
                                                             const std::string& window, const std::string& id,
                                                             records::PreviewAction action);
std::expected<core::json::Value, std::string> get_preview(const window_shell::AppHandle& app, const std::string& window,
                                                          const std::string& id);
std::expected<core::json::Value, std::string> get_preview_notice(const window_shell::AppHandle& app,
                                                                 const std::string& window, const std::string& id);
std::expected<core::json::Value, std::string> get_preview_hovered(const window_shell::AppHandle& app,
                                                                  const std::string& window);
std::expected<core::json::Value, std::string> get_preview_pointer(const window_shell::AppHandle& app,
                                                                  const std::string& window);
std::expected<core::json::Value, std::string> get_quick_preview(const std::string& window, const std::string& id);
std::expected<void, std::string> quick_preview_ready(const window_shell::AppHandle& app, const std::string& window);

// The content a web card shows: a pin's full image, else the card-sized one.
std::expected<records::PreviewContent, std::string> display_content(const PreviewEntry& entry);

}  // namespace quorbit::desktop::preview
