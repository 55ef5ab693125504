// The share link commands (see links.h).
#include "desktop/sharing/links.h"

#include <algorithm>
#include <mutex>

#include "core/activity/lease.h"
#include "desktop/platform/opener.h"
#include "desktop/platform/own_writes.h"
#include "desktop/platform/shell.h"
#include "desktop/sharing/client.h"
#include "desktop/sharing/upload.h"

namespace quorbit::desktop::sharing {
namespace {

constexpr std::string_view kExpired = "This link has expired or is no longer available.";
constexpr std::string_view kNotCopied = "The link could not be copied. Try again in a moment.";
constexpr std::string_view kNoLongerAvailable = "This link is no longer available.";

// The state, the origin and the store read under the store lock (which the caller holds).
struct Loaded {
  std::shared_ptr<SharingState> state;
  std::string origin;
};

// Takes no lock and reads no file: each caller locks state->store_lock itself and then loads the
// store. The shared pointer in the result keeps the state, and with it the mutex, alive, so the
// result must be declared before the lock guard and outlive it.
std::expected<Loaded, std::string> sharing_of(const window_shell::AppHandle& app) {
  auto state = app.try_state<SharingState>();
  if (!state) return std::unexpected(std::string(kSharingUnavailable));
  auto origin = share_origin(state->endpoint);
  if (!origin) return std::unexpected(origin.error());
  return Loaded{std::move(state), std::move(*origin)};
}

// Strict: a share with expires_at 1000 is live at second 999 and gone at second 1000.
bool live(const ShareRecord& record, std::uint64_t now) { return now < record.expires_at; }

}  // namespace

std::expected<std::string, std::string> active_link_url(const window_shell::AppHandle& app, const std::string& id) {
  auto sharing = sharing_of(app);
  if (!sharing) return std::unexpected(sharing.error());
  std::lock_guard lock(sharing->state->store_lock);
  auto store = load_store(sharing->state->sharing_folder, sharing->origin);
  if (!store) return std::unexpected(store.error());
  std::uint64_t now = unix_seconds(core::system_clock());
  // A pending entry has no record and is passed over. An expired match does not end the scan, so
  // an unknown, pending or expired id ends at the same sentence below.
  for (const auto& entry : store->entries)
    if (entry.record && entry.record->id == id && live(*entry.record, now)) return entry.record->url;
  return std::unexpected(std::string(kExpired));
}

std::expected<core::json::Value, std::string> list_shares(const window_shell::AppHandle& app) {
  auto sharing = sharing_of(app);
  if (!sharing) return std::unexpected(sharing.error());
  // Live receipts are copied out under the lock; sorting and building the JSON then run without
  // holding up other commands.
  std::vector<ShareRecord> records;
  {
    std::lock_guard lock(sharing->state->store_lock);
    auto store = load_store(sharing->state->sharing_folder, sharing->origin);
    if (!store) return std::unexpected(store.error());
    std::uint64_t now = unix_seconds(core::system_clock());
    for (const auto& entry : store->entries)
      if (entry.record && live(*entry.record, now)) records.push_back(*entry.record);
  }
  // Stable, so created_at values 5, 9, 5 come out as 9, then the two fives in file order.
  std::ranges::stable_sort(records, std::ranges::greater{}, &ShareRecord::created_at);
  core::json::Value list = core::json::Value::array();
  for (const auto& record : records) list.push_back(record_json(record));
  return list;
}

std::expected<void, std::string> copy_share_link(const window_shell::AppHandle& app, const std::string& id) {
  auto url = active_link_url(app, id);
  if (!url) return std::unexpected(url.error());
  // The url is a copy and active_link_url has already released the store lock, so the clipboard
  // write does not hold it.
  if (!platform::own_writes::write_text(app, *url)) return std::unexpected(std::string(kNotCopied));
  return {};
}

std::expected<void, std::string> open_share_link(const window_shell::AppHandle& app, const std::string& id) {
  auto url = active_link_url(app, id);
  if (!url) return std::unexpected(url.error());
  if (auto opened = app.state<platform::Shell>().opener->open_uri(*url); !opened)
    return std::unexpected(opened.error().display());
  return {};
}

std::expected<void, std::string> delete_share(const window_shell::AppHandle& app, const std::string& id) {
  // Taken before anything else and held until return, so the request and the save after it both
  // fall within one activity.
  auto lease = core::activity::begin_activity();
  if (!lease) return std::unexpected(lease.error());
  auto sharing = sharing_of(app);
  if (!sharing) return std::unexpected(sharing.error());
  SharingState& state = *sharing->state;
  auto has_id = [&](const StoredShare& e) { return e.record && e.record->id == id; };

  // Copied out because the loaded store ends with the block below, where the lock is released
  // before the request.
  std::string secret;
  {
    std::lock_guard lock(state.store_lock);
    auto store = load_store(state.sharing_folder, sharing->origin);
    if (!store) return std::unexpected(store.error());
    // No check for expiry here, so a share past its expires_at can still be revoked. If several
    // entries share the id, the first one's secret is sent.
    auto entry = std::ranges::find_if(store->entries, has_id);
    if (entry == store->entries.end()) return std::unexpected(std::string(kNoLongerAvailable));
    secret = entry->secret;
  }

  // On failure the store is left as it was: the receipt and its secret stay, and the command can
  // be tried again.
  if (auto revoked = revoke_share(state.endpoint, id, secret); !revoked) return std::unexpected(revoked.error());

  std::lock_guard lock(state.store_lock);
  // Loaded again because another command may have saved the file while the request ran; writing
  // back the first copy would undo that change.
  auto store = load_store(state.sharing_folder, sharing->origin);
  if (!store) return std::unexpected(store.error());
  // Finding nothing to remove is no error: the store is saved and the event sent all the same.
  std::erase_if(store->entries, has_id);
  if (auto saved = save_store(state.sharing_folder, *store); !saved) return std::unexpected(saved.error());
  // Sent after the save succeeded, so a listener that lists the shares again no longer finds this
  // one.
  window_shell::AppHandle(app).emit("shares-changed", nullptr);
  return {};
}

}  // namespace quorbit::desktop::sharing
