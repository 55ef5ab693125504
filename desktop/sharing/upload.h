// Turning one prepared content into a share link and putting the link on the clipboard:
// the single road of every share-creation command.
//
// Every share has its own random secret, saved in shares.json before the upload starts,
// so an interrupted upload is retried with the same secret and recovers the link the
// service already made. The same content from the same source gives the same link again
// without a second upload, unless the caller asks for a fresh one. One secret is never
// uploaded twice at once (InFlight).
//
// Entry states in shares.json, as the upload sees them:
//   | state   | meaning                                  | next                                  |
//   |---------|------------------------------------------|---------------------------------------|
//   | pending | secret, no record; saved before sending  | record after 200/201; removed on 410; |
//   |         |                                          | reused by the same content and source;|
//   |         |                                          | dropped 86,400 s after attempted_at   |
//   | linked  | secret and record                        | reused without upload; dropped at     |
//   |         |                                          | expires_at; revoked by delete_share   |
//
// Threading: upload_and_copy blocks (file and network work): call it from a blocking
// task. store_lock is never held across the network request; in_flight_mutex only for
// one insert or removal, after store_lock when both are held.
#pragma once

#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json/json.h"
#include "desktop/sharing/prepare.h"
#include "desktop/sharing/receipts.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::sharing {

inline constexpr std::string_view kSharingUnavailable = ports::sharing_unavailable;
inline constexpr std::uint64_t kPendingLifetime = 86'400;  // seconds a pending entry is kept

// A share-creation command's result: the receipt and whether its link reached the clipboard.
struct CreatedShare {
  ShareRecord record;
  bool copied = false;
};
// The receipt's keys in stored order, then "copied".
core::json::Value to_json(const CreatedShare& share);

// A new secret: two random version-4 UUIDs in 32-digit form, one after the other.
std::string new_secret();

// Drops expired entries, then finds the entry to upload (or reuse) and gives its index:
// with reuse, the first entry of the same digest and source id; otherwise (or when there
// is none) a new pending entry, refused when 500 or more remain.
[[nodiscard]] StoreResult<std::size_t> prepare_entry_with(std::vector<StoredShare>& entries, std::string_view digest,
                                                          const std::optional<std::string>& source_id,
                                                          std::uint64_t now, bool reuse);

// The claim of one secret for one upload: in the in-flight set while it lives.
class InFlight {
 public:
  [[nodiscard]] static StoreResult<InFlight> claim(SharingState& state, std::string_view secret);
  InFlight(InFlight&& other) noexcept;
  InFlight& operator=(InFlight&&) = delete;
  InFlight(const InFlight&) = delete;
  InFlight& operator=(const InFlight&) = delete;
  ~InFlight();

 private:
  InFlight(SharingState* state, std::string secret) : state_(state), secret_(std::move(secret)) {}
  SharingState* state_;  // null once moved from
  std::string secret_;
};

// Uploads the content (or reuses its entry's link), stores the receipt, emits
// "shares-changed" and copies the link. The caller holds an activity lease throughout.
[[nodiscard]] std::expected<CreatedShare, std::string> upload_and_copy(const window_shell::AppHandle& app,
                                                                       const PreparedContent& prepared,
                                                                       const std::optional<std::string>& source_id,
                                                                       bool fresh);

// Copies the record's link as one of the program's own writes; a failed copy is not an error.
CreatedShare copy_result(const window_shell::AppHandle& app, ShareRecord record);

}  // namespace quorbit::desktop::sharing
