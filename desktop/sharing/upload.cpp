// Share upload and link copy (see upload.h).
#include "desktop/sharing/upload.h"

#include <algorithm>
#include <limits>
#include <mutex>

#include "core/ids/ids.h"
#include "desktop/platform/own_writes.h"
#include "desktop/sharing/client.h"

namespace quorbit::desktop::sharing {
namespace {

constexpr std::string_view kListFull =
    "Your saved share list is full. Revoke a link or wait for links to expire before sharing again.";
constexpr std::string_view kAlreadyUploading =
    "This item is already being uploaded. Wait for it to finish, then try again.";
// Retrying can work because the pending entry with its secret was saved before the upload and is
// still in the store.
constexpr std::string_view kReceiptNotSaved =
    "The link was created, but Quorbit could not save its receipt. Retry to recover the same link.";

// A linked entry ends when its link does, a pending one a day after its attempt: 1,700,000,000
// gives 1,700,086,400.
std::uint64_t expiry(const StoredShare& entry) {
  if (entry.record) return entry.record->expires_at;
  constexpr auto max = std::numeric_limits<std::uint64_t>::max();
  // Comparing with max - kPendingLifetime avoids a sum that wraps round to a small number, which
  // would make the entry look long expired.
  return entry.attempted_at > max - kPendingLifetime ? max : entry.attempted_at + kPendingLifetime;
}

std::string without_hyphens(std::string uuid) {
  std::erase(uuid, '-');
  return uuid;
}

// After a 410: the service no longer knows this secret, so its entry goes. A store that
// cannot be loaded again keeps everything.
std::string forget_secret(SharingState& state, const std::string& origin, const std::string& secret,
                          std::string gone_sentence) {
  // The lock covers load, change and save together, so no other holder of it can write in between
  // and have its change lost.
  std::lock_guard lock(state.store_lock);
  auto store = load_store(state.sharing_folder, origin);
  if (!store) return gone_sentence;
  std::erase_if(store->entries, [&](const StoredShare& e) { return e.secret == secret; });
  // If the removal cannot be saved, the user gets the save error in place of the sentence about
  // the 410.
  if (auto saved = save_store(state.sharing_folder, *store); !saved) return saved.error();
  return gone_sentence;
}

}  // namespace

core::json::Value to_json(const CreatedShare& share) {
  core::json::Value v = record_json(share.record);
  v["copied"] = share.copied;
  return v;
}

// Two times 32 hex digits give the 64 characters the receipts store requires of a secret.
std::string new_secret() { return without_hyphens(core::new_uuid()) + without_hyphens(core::new_uuid()); }

StoreResult<std::size_t> prepare_entry_with(std::vector<StoredShare>& entries, std::string_view digest,
                                            const std::optional<std::string>& source_id, std::uint64_t now,
                                            bool reuse) {
  // This runs first so that an expired link is not reused and its place is free for the limit
  // check. An entry whose expiry equals now is already dropped.
  std::erase_if(entries, [&](const StoredShare& e) { return expiry(e) <= now; });
  if (reuse) {
    // Both must match: the same content without a source id does not match an entry that has one.
    auto same = std::ranges::find_if(
        entries, [&](const StoredShare& e) { return e.digest == digest && e.source_id == source_id; });
    if (same != entries.end()) return static_cast<std::size_t>(same - entries.begin());
  }
  if (entries.size() >= kMaxEntries) return std::unexpected(std::string(kListFull));
  // No record yet, which is what marks the entry as pending. The change is only in memory until
  // the caller saves the store.
  entries.push_back(StoredShare{new_secret(), std::string(digest), source_id, now, std::nullopt});
  return entries.size() - 1;
}

StoreResult<InFlight> InFlight::claim(SharingState& state, std::string_view secret) {
  std::lock_guard lock(state.in_flight_mutex);
  // emplace reports false when the secret is already in the set, so checking and claiming are one
  // step under the mutex.
  if (!state.in_flight.emplace(secret).second) return std::unexpected(std::string(kAlreadyUploading));
  return InFlight(&state, std::string(secret));
}

// The moved-from object gets a null state, so its destructor does not release the claim that now
// belongs to the new one.
InFlight::InFlight(InFlight&& other) noexcept
    : state_(std::exchange(other.state_, nullptr)), secret_(std::move(other.secret_)) {}

InFlight::~InFlight() {
  if (!state_) return;
  std::lock_guard lock(state_->in_flight_mutex);
  state_->in_flight.erase(secret_);
}

CreatedShare copy_result(const window_shell::AppHandle& app, ShareRecord record) {
  // The URL has to be used before the record is moved into the result on the next line.
  bool copied = static_cast<bool>(platform::own_writes::write_text(app, record.url));
  return CreatedShare{std::move(record), copied};
}

std::expected<CreatedShare, std::string> upload_and_copy(const window_shell::AppHandle& app,
                                                         const PreparedContent& prepared,
                                                         const std::optional<std::string>& source_id, bool fresh) {
  auto state = app.try_state<SharingState>();
  if (!state) return std::unexpected(std::string(kSharingUnavailable));
  auto origin = share_origin(state->endpoint);
  if (!origin) return std::unexpected(origin.error());

  std::string secret;
  // Declared outside the block so that the claim lasts through the request and the saving of the
  // receipt, and is released on every return.
  std::optional<InFlight> claim;
  {
    // A unique_lock, because the reuse path below lets go of the lock before it copies the link.
    std::unique_lock lock(state->store_lock);
    auto store = load_store(state->sharing_folder, *origin);
    if (!store) return std::unexpected(store.error());
    std::uint64_t now = unix_seconds(core::system_clock());
    auto index = prepare_entry_with(store->entries, prepared.digest, source_id, now, !fresh);
    if (!index) return std::unexpected(index.error());
    const StoredShare& entry = store->entries[*index];
    if (entry.record) {
      // Copied out of the store, since the entry is only a reference into a list that goes away
      // with this block.
      ShareRecord record = *entry.record;
      lock.unlock();
      return copy_result(app, std::move(record));
    }
    secret = entry.secret;
    // Claimed before saving, so when another upload holds this secret, the call ends without
    // touching the file.
    auto claimed = InFlight::claim(*state, secret);
    if (!claimed) return std::unexpected(claimed.error());
    claim.emplace(std::move(*claimed));
    if (auto saved = save_store(state->sharing_folder, *store); !saved) return std::unexpected(saved.error());
  }

  auto receipt = create_share(state->endpoint, prepared, secret, source_id);
  if (!receipt) {
    // Only a 410 removes the entry. After other failures it stays pending, and the next try finds
    // it and sends the same secret.
    if (receipt.error().kind == CreateFailure::gone)
      return std::unexpected(forget_secret(*state, *origin, secret, receipt.error().message));
    return std::unexpected(receipt.error().message);
  }

  std::lock_guard lock(state->store_lock);
  // Loaded again because the lock was free during the request; saving the earlier copy could undo
  // changes made meanwhile.
  auto store = load_store(state->sharing_folder, *origin);
  std::uint64_t now = unix_seconds(core::system_clock());
  // The checks run in order and stop at the first failure, so the file is written only after the
  // receipt has been put into a loaded store.
  if (!store || !store_receipt(store->entries, secret, prepared.digest, source_id, *receipt, now) ||
      !save_store(state->sharing_folder, *store))
    return std::unexpected(std::string(kReceiptNotSaved));
  // Sent after the save, so a listener that reads the file finds the new link in it.
  window_shell::AppHandle(app).emit("shares-changed", nullptr);
  return copy_result(app, std::move(*receipt));
}

}  // namespace quorbit::desktop::sharing
