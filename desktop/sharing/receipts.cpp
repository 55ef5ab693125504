// The share receipts store (format and rules in receipts.h).
#include "desktop/sharing/receipts.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fstream>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/json/json.h"
#include "desktop/sharing/limits.h"
#include "desktop/sharing/prepare.h"

namespace quorbit::desktop::sharing {

namespace json = core::json;
namespace fs = std::filesystem;

// Record readers, found by argument-dependent lookup from the shared JSON decoder.
json::Result<void> decode(const json::Value& v, ShareRecord& r) {
  // Checks shape, not values: a missing required key fails, an unknown key is skipped. The rules
  // on the values are in validate_record.
  return json::Fields("struct ShareRecord")
      .required("id", r.id)
      .required("url", r.url)
      .required("created_at", r.created_at)
      .required("expires_at", r.expires_at)
      .required("mime_type", r.mime_type)
      .required("byte_length", r.byte_length)
      .optional("width", r.width)
      .optional("height", r.height)
      .optional("source_id", r.source_id)
      .ignore_unknown()
      .read(v);
}

// A pending entry has no record, which is why that key is optional while secret, digest and
// attempted_at are required.
json::Result<void> decode(const json::Value& v, StoredShare& s) {
  return json::Fields("struct StoredShare")
      .required("secret", s.secret)
      .required("digest", s.digest)
      .optional("source_id", s.source_id)
      .required("attempted_at", s.attempted_at)
      .optional("record", s.record)
      .ignore_unknown()
      .read(v);
}

json::Result<void> decode(const json::Value& v, ShareStore& s) {
  return json::Fields("struct ShareStore")
      .required("version", s.version)
      .required("entries", s.entries)
      .ignore_unknown()
      .read(v);
}

namespace {

constexpr std::string_view kUnreadable =
    "Saved share links could not be read. Your screenshots are still safe in the library.";
constexpr std::string_view kNewer =
    "Saved share links were created by a newer version of Quorbit. Update Quorbit to share again.";
constexpr std::string_view kNotSaved =
    "Share links could not be saved securely. Check that Quorbit can write to its app data folder.";
constexpr std::string_view kInvalidContent = "The sharing service returned an invalid content receipt.";
constexpr std::uint64_t kMaxLifetime = 31'622'400;

// An absent value is written as an explicit null, so the key is present in the output either way.
json::Value to_json(const std::optional<std::string>& s) { return s ? json::Value(*s) : json::Value(nullptr); }
json::Value to_json(const std::optional<std::uint32_t>& n) { return n ? json::Value(*n) : json::Value(nullptr); }

// Serves both the store file and, through record_json, the list given to the window. The secret
// belongs to StoredShare and so does not reach that list.
json::Value to_json(const ShareRecord& r) {
  json::Value v = json::Value::object();
  v["id"] = r.id;
  v["url"] = r.url;
  v["created_at"] = r.created_at;
  v["expires_at"] = r.expires_at;
  v["mime_type"] = r.mime_type;
  v["byte_length"] = r.byte_length;
  v["width"] = to_json(r.width);
  v["height"] = to_json(r.height);
  v["source_id"] = to_json(r.source_id);
  return v;
}

// Upper-case digits are refused as well; content_digest gives lower-case ones.
bool is_lower_hex_64(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
  return true;
}

bool valid_entry(const StoredShare& e, std::string_view origin) {
  // An attempted_at of 0 is invalid, which is why store_receipt never writes a value below 1.
  if (!is_lower_hex_64(e.secret) || !is_lower_hex_64(e.digest) || e.attempted_at == 0) return false;
  if (!validate_source_id(e.source_id)) return false;
  if (e.record) {
    if (!validate_record(*e.record, origin)) return false;
    // Entry and receipt must name the same source; both lacking one counts as equal.
    if (e.record->source_id != e.source_id) return false;
  }
  return true;
}

// Moves an unreadable store aside without ever replacing an earlier set-aside file.
StoreResult<ShareStore> set_aside(const fs::path& folder, core::Clock& clock) {
  fs::path file = folder / "shares.json";
  std::uint64_t seconds = unix_seconds(clock);
  // At second 5000 the names tried are shares.unreadable-5000.json, then
  // shares.unreadable-5000-2.json, up to -999.
  for (int n = 1; n < 1000; ++n) {
    std::string name = n == 1 ? fmt::format("shares.unreadable-{}.json", seconds)
                              : fmt::format("shares.unreadable-{}-{}.json", seconds, n);
    fs::path target = folder / name;
    // RENAME_NOREPLACE makes the test for an existing target and the rename a single step, so a
    // file appearing in between cannot be overwritten.
    if (::renameat2(AT_FDCWD, file.c_str(), AT_FDCWD, target.c_str(), RENAME_NOREPLACE) == 0) {
      std::fputs("Set aside an unreadable share link store.\n", stderr);
      // Reported as a success with an empty store: the caller carries on without links, and its
      // next save creates a new shares.json.
      return ShareStore{};
    }
    // Only a taken name is worth another try. Any other error would meet the next name too, so the
    // load fails and the file stays in place.
    if (errno != EEXIST) break;
  }
  return std::unexpected(std::string(kUnreadable));
}

}  // namespace

json::Value record_json(const ShareRecord& record) { return to_json(record); }

std::uint64_t unix_seconds(core::Clock& clock) {
  auto s = std::chrono::duration_cast<std::chrono::seconds>(clock.now().time_since_epoch()).count();
  // A clock set before 1970 gives 0; the bare cast would wrap to a huge number and make each share
  // look expired.
  return s < 0 ? 0 : static_cast<std::uint64_t>(s);
}

StoreResult<void> validate_source_id(const std::optional<std::string>& source_id) {
  // No identifier is valid, but one that is present must not be empty.
  if (!source_id) return {};
  const std::string& s = *source_id;
  bool ok = !s.empty() && s.size() <= 256;
  for (std::size_t i = 0; ok && i < s.size(); ++i) {
    // Where char is signed, bytes from 0x80 up would be negative and fail the test against 0x20,
    // refusing all non-ASCII identifiers.
    auto c = static_cast<unsigned char>(s[i]);
    if (c < 0x20 || c == 0x7F) ok = false;
    // U+0080 to U+009F are C2 80 to C2 9F in UTF-8.
    if (c == 0xC2 && i + 1 < s.size() && static_cast<unsigned char>(s[i + 1]) >= 0x80 &&
        static_cast<unsigned char>(s[i + 1]) <= 0x9F)
      ok = false;
  }
  if (!ok) return std::unexpected("This screenshot identifier is invalid.");
  return {};
}

// Looks at the receipt alone, never at the current time, so an expired receipt is still valid and
// does not spoil the store holding it.
StoreResult<void> validate_record(const ShareRecord& r, std::string_view origin) {
  auto fail = [](std::string_view s) { return std::unexpected(std::string(s)); };
  if (r.id.size() != 32) return fail(kInvalidShare);
  for (char c : r.id)
    if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return fail(kInvalidShare);
  // The url must be exactly the one built from origin and id. A stored receipt of another origin
  // fails here, and load_store then sets the whole file aside.
  if (r.url != fmt::format("{}/s/{}", origin, r.id)) return fail(kInvalidShare);
  // The order matters: once created_at is known to be less than expires_at, the unsigned
  // subtraction cannot wrap. A difference equal to kMaxLifetime still passes.
  if (r.byte_length == 0 || r.created_at >= r.expires_at || r.expires_at - r.created_at > kMaxLifetime)
    return fail(kInvalidShare);
  if (r.mime_type == "text/plain") {
    if (r.width || r.height || r.byte_length > kMaxTextBytes) return fail(kInvalidContent);
  } else if (r.mime_type == "image/png") {
    // Both must be present before they are dereferenced on the next line.
    if (!r.width || !r.height || r.byte_length > kMaxImageBytes) return fail(kInvalidContent);
    if (auto d = validate_dimensions(*r.width, *r.height); !d) return std::unexpected(d.error());
  } else {
    return fail(kInvalidContent);
  }
  return validate_source_id(r.source_id);
}

// Gives a record of the right shape only; its values still have to go through validate_record. The
// error is the JSON reader's own message, not one of the user sentences above.
std::expected<ShareRecord, std::string> parse_record(std::string_view text) {
  ShareRecord record;
  auto value = json::parse(text);
  if (!value) return std::unexpected(value.error().message);
  if (auto r = decode(*value, record); !r) return std::unexpected(r.error().message);
  return record;
}

StoreResult<ShareStore> load_store(const fs::path& folder, std::string_view origin, core::Clock& clock) {
  fs::path file = folder / "shares.json";
  // With O_NOFOLLOW a shares.json that is a symbolic link fails to open, and is reported as
  // unreadable rather than set aside.
  int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) {
    // No file yet is the normal first use and gives an empty store.
    if (errno == ENOENT) return ShareStore{};
    return std::unexpected(std::string(kUnreadable));
  }
  // The extra byte tells a file of exactly kMaxStoreBytes from a longer one without reading the
  // rest.
  std::string bytes(kMaxStoreBytes + 1, '\0');
  std::size_t got = 0;
  // A read may return less than asked, so it repeats until the end of the file or a full buffer;
  // one interrupted by a signal is simply tried again.
  while (got < bytes.size()) {
    ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::unexpected(std::string(kUnreadable));
    }
    if (n == 0) break;
    got += static_cast<std::size_t>(n);
  }
  ::close(fd);
  bytes.resize(got);
  if (bytes.size() > kMaxStoreBytes) return set_aside(folder, clock);

  // The version first, read leniently: a newer file is refused untouched, whatever else
  // it holds, so that the newer program's links are not set aside by an older one.
  std::uint32_t version = 0;
  try {
    auto probe = json::Value::parse(bytes);
    // contains must be asked first: on a mutable object, the index operator would add a missing
    // key as null.
    if (!probe.is_object() || !probe.contains("version") || !json::decode(probe["version"], version))
      return set_aside(folder, clock);
  } catch (const nlohmann::json::exception&) {
    return set_aside(folder, clock);
  }
  // Version 1 alone goes on: 2 and above return an error with the file left in place, 0 is treated
  // as damage.
  if (version >= 2) return std::unexpected(std::string(kNewer));
  if (version == 0) return set_aside(folder, clock);

  ShareStore store;
  // The second parse is the strict one and applies to a file already known to be version 1.
  // Exactly kMaxEntries entries are still accepted.
  auto value = json::parse(bytes);
  if (!value || !decode(*value, store) || store.entries.size() > kMaxEntries) return set_aside(folder, clock);
  // One bad entry sets the whole file aside, so callers may rely on the entries of a loaded store
  // having passed valid_entry.
  for (const auto& entry : store.entries)
    if (!valid_entry(entry, origin)) return set_aside(folder, clock);
  return store;
}

// Writes the same keys that the decoders above read, the secrets among them, so the result belongs
// in the store file and not in a log.
std::string serialize_store(const ShareStore& store) {
  json::Value root = json::Value::object();
  root["version"] = store.version;
  json::Value entries = json::Value::array();
  for (const auto& e : store.entries) {
    json::Value v = json::Value::object();
    v["secret"] = e.secret;
    v["digest"] = e.digest;
    v["source_id"] = to_json(e.source_id);
    v["attempted_at"] = e.attempted_at;
    v["record"] = e.record ? to_json(*e.record) : json::Value(nullptr);
    entries.push_back(std::move(v));
  }
  root["entries"] = std::move(entries);
  return json::to_compact(root);
}

StoreResult<void> save_store(const fs::path& folder, std::string_view bytes) {
  auto fail = [] { return std::unexpected(std::string(kNotSaved)); };
  // The same cap as in load_store: a longer file would be written now and set aside at the next
  // load.
  if (bytes.size() > kMaxStoreBytes) return fail();
  if (!core::files::create_private_folders(folder)) return fail();
  // Replaced as a whole, so a failed save leaves the earlier links readable. The folder has to
  // exist first.
  if (!core::files::atomic_replace(folder / "shares.json", bytes)) return fail();
  return {};
}

StoreResult<void> save_store(const fs::path& folder, const ShareStore& store) {
  return save_store(folder, serialize_store(store));
}

StoreResult<void> store_receipt(std::vector<StoredShare>& entries, std::string_view secret, std::string_view digest,
                                const std::optional<std::string>& source_id, const ShareRecord& receipt,
                                std::uint64_t now) {
  // The secret identifies the upload. Its pending entry receives the receipt in place, keeping its
  // digest, source_id and attempted_at; this works on a full list too, and a repeated call adds no
  // duplicate.
  for (auto& e : entries) {
    if (e.secret == secret) {
      e.record = receipt;
      return {};
    }
  }
  if (entries.size() >= kMaxEntries) return std::unexpected("Your saved share list is full.");
  // A now of 0 is stored as 1, because valid_entry refuses 0. The source_id passed in must equal
  // the receipt's, or the next load refuses the store. This changes the vector alone; saving is up
  // to the caller.
  entries.push_back(
      StoredShare{std::string(secret), std::string(digest), source_id, std::max<std::uint64_t>(now, 1), receipt});
  return {};
}

}  // namespace quorbit::desktop::sharing
