// The share receipts store: Sharing/shares.json in the application data folder, the only
// local state of share links. Every operation takes SharingState::store_lock, reads the
// file anew, changes it, writes it back whole and releases the lock; nothing is cached.
//
// shares.json: one compact UTF-8 JSON object, keys in this order (unknown keys are
// ignored on reading and not written back; a key given twice makes the file unreadable;
// numbers are non-negative integers within their field's width):
//   version       u32     always 1 when written; 2 or more is refused untouched
//   entries       array   at most 500, in the order they were added, each:
//     secret        string  64 of 0-9a-f: the bearer secret of upload and revoke; kept nowhere else
//     digest        string  64 of 0-9a-f: SHA-256 of media type, a zero byte and the content
//     source_id     string|null  1 to 256 bytes without control characters (missing: null)
//     attempted_at  u64     Unix seconds the entry was made; never 0
//     record        object|null  the service's receipt; null while pending (missing: null)
//       id          string  32 of A-Z a-z 0-9 _ -
//       url         string  origin + "/s/" + id
//       created_at, expires_at  u64 Unix seconds; 0 < expires_at − created_at ≤ 31,622,400
//       mime_type   "image/png" | "text/plain"
//       byte_length u64     not 0; text at most 262,144, images at most 20,971,520
//       width, height  u32|null  both for images (within the image limits), neither for text
//       source_id   string|null  the entry's own source_id
// The file holds bearer secrets: it is written with mode 0600 in a folder of mode 0700,
// through a flushed temporary file and a rename. A file that cannot be read (over 2 MiB,
// not JSON, version 0, wrong shape, over 500 entries, an invalid entry) is moved aside as
// shares.unreadable-<seconds>.json (a second one in the same second gets a "-2", "-3" …
// suffix instead of replacing the first, whose secrets are the only way to revoke its
// links) and an empty store is used.
#pragma once

#include <cstdint>
#include <expected>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

#include "core/json/json.h"
#include "core/time/time.h"
#include "desktop/ports/shares.h"
#include "desktop/sharing/endpoint.h"

namespace quorbit::desktop::sharing {

template <class T>
using StoreResult = std::expected<T, std::string>;  // the error is the user's sentence

struct ShareRecord {
  std::string id;
  std::string url;
  std::uint64_t created_at = 0;
  std::uint64_t expires_at = 0;
  std::string mime_type;
  std::uint64_t byte_length = 0;
  std::optional<std::uint32_t> width;
  std::optional<std::uint32_t> height;
  std::optional<std::string> source_id;
  friend bool operator==(const ShareRecord&, const ShareRecord&) = default;
};

struct StoredShare {
  std::string secret;
  std::string digest;
  std::optional<std::string> source_id;
  std::uint64_t attempted_at = 0;
  std::optional<ShareRecord> record;
  friend bool operator==(const StoredShare&, const StoredShare&) = default;
};

struct ShareStore {
  std::uint32_t version = 1;
  std::vector<StoredShare> entries;
  friend bool operator==(const ShareStore&, const ShareStore&) = default;
};

// The managed sharing state. Whoever reads, changes or writes shares.json holds
// store_lock, and never across a network request (the file is loaded again afterwards).
// Lock order: store_lock before in_flight_mutex. Also the preview cards' share links
// (ports::Shares: sharing::create_preview_share).
struct SharingState : ports::Shares {
  using provides = window_shell::Offers<ports::Shares>;
  explicit SharingState(std::filesystem::path folder, ServiceEndpoint service = built_in_endpoint())
      : sharing_folder(std::move(folder)), endpoint(std::move(service)) {}
  std::expected<core::json::Value, std::string> create_preview_share(const window_shell::AppHandle& app,
                                                                     const std::string& window,
                                                                     const std::string& id) override;
  std::filesystem::path sharing_folder;  // <data>/Sharing
  const ServiceEndpoint endpoint;        // the service; fixed for the state's life
  std::mutex store_lock;
  std::mutex in_flight_mutex;                 // guards in_flight
  std::unordered_set<std::string> in_flight;  // secrets of uploads under way
};

// The sentence of every sharing command when the sharing state is missing.
inline constexpr std::string_view kUnavailable = ports::sharing_unavailable;
inline constexpr std::size_t kMaxStoreBytes = 2'097'152;
inline constexpr std::size_t kMaxEntries = 500;

// Reads and checks shares.json; a missing file is an empty store and nothing is created.
[[nodiscard]] StoreResult<ShareStore> load_store(const std::filesystem::path& folder, std::string_view origin,
                                                 core::Clock& clock = core::system_clock());
[[nodiscard]] StoreResult<void> save_store(const std::filesystem::path& folder, std::string_view bytes);
[[nodiscard]] StoreResult<void> save_store(const std::filesystem::path& folder, const ShareStore& store);
std::string serialize_store(const ShareStore& store);

[[nodiscard]] StoreResult<void> validate_record(const ShareRecord& record, std::string_view origin);
[[nodiscard]] StoreResult<void> validate_source_id(const std::optional<std::string>& source_id);
// Fills the receipt of the entry with this secret, or appends a new entry.
[[nodiscard]] StoreResult<void> store_receipt(std::vector<StoredShare>& entries, std::string_view secret,
                                              std::string_view digest, const std::optional<std::string>& source_id,
                                              const ShareRecord& receipt, std::uint64_t now);

// Whole seconds since the Unix epoch, 0 before it.
std::uint64_t unix_seconds(core::Clock& clock);

// A receipt as the commands answer it: its keys in stored order, null for an absent
// width, height or source_id.
core::json::Value record_json(const ShareRecord& record);

// Reads a receipt object (the service's answer or a stored record).
[[nodiscard]] std::expected<ShareRecord, std::string> parse_record(std::string_view json_text);

}  // namespace quorbit::desktop::sharing
