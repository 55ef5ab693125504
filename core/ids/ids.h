// Identifiers and digests: canonical UUIDs, SHA-256 (streamed, lower-case hex) and a
// strict Base64 codec.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace quorbit::core {

// A new random (version 4) UUID in canonical lower-case form.
std::string new_uuid();
// A secret made afresh from the system's random source: 32 random bytes as 64
// lower-case hex digits (a key that only the holder's requests carry); nullopt when no
// random source answers.
std::optional<std::string> new_secret_key();
// True for the canonical form: 36 characters, lower-case hex, hyphens at 8, 13, 18, 23.
bool is_canonical_uuid(std::string_view text);
// Any UUID text (either case) in canonical form, or nullopt.
std::optional<std::string> canonical_uuid(std::string_view text);

// A streamed SHA-256: update() any number of times, then hex() once.
class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;
  void update(std::string_view bytes);
  std::string hex();  // 64 lower-case hex digits; the object is spent afterwards

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

std::string sha256_hex(std::string_view bytes);
// The digest of a file read in 1 MiB blocks; nullopt when it cannot be read.
std::optional<std::string> sha256_file(const std::filesystem::path& path);

std::string base64_encode(std::string_view bytes);
// Strict: the standard alphabet, padded to a multiple of four, no whitespace, and the
// unused bits of the last symbol zero. nullopt for anything else.
std::optional<std::string> base64_decode(std::string_view text);

}  // namespace quorbit::core
