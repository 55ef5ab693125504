// Identifiers and digests described in ids.h.
#include "core/ids/ids.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <uuid/uuid.h>

#include <array>
#include <cassert>
#include <fstream>

#include <fmt/format.h>

namespace quorbit::core {

std::string new_uuid() {
  uuid_t raw;
  uuid_generate_random(raw);
  // Room for 36 characters and the terminating zero that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(raw, text);
  return text;
}

std::optional<std::string> new_secret_key() {
  std::array<unsigned char, 32> bytes{};
  // RAND_bytes reports success with 1 alone; anything else means the buffer must not be used as a
  // key.
  if (RAND_bytes(bytes.data(), static_cast<int>(bytes.size())) != 1) return std::nullopt;
  std::string key;
  key.reserve(bytes.size() * 2);
  // Two digits with a leading zero for each byte keep the length at 64: 0x0a becomes "0a", not
  // "a".
  for (unsigned char b : bytes) key += fmt::format("{:02x}", b);
  return key;
}

// Checks form only; the version and variant digits may hold any hex value.
bool is_canonical_uuid(std::string_view text) {
  if (text.size() != 36) return false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    if (i == 8 || i == 13 || i == 18 || i == 23) {
      if (c != '-') return false;
    } else if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) {
      return false;
    }
  }
  return true;
}

// Lowers A to F and nothing else, so missing hyphens or surrounding braces are not repaired but
// refused.
std::optional<std::string> canonical_uuid(std::string_view text) {
  std::string lower(text);
  for (char& c : lower) {
    if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
  }
  if (!is_canonical_uuid(lower)) return std::nullopt;
  return lower;
}

struct Sha256::Impl {
  EVP_MD_CTX* ctx = EVP_MD_CTX_new();
  ~Impl() { EVP_MD_CTX_free(ctx); }
};

Sha256::Sha256() : impl_(std::make_unique<Impl>()) {
  // The result is read only by the assert, which vanishes in builds with NDEBUG, hence the
  // attribute.
  [[maybe_unused]] int ok = EVP_DigestInit_ex(impl_->ctx, EVP_sha256(), nullptr);
  assert(ok == 1);
}

// Defined here because unique_ptr needs the complete Impl to destroy it, and the header only
// declares it.
Sha256::~Sha256() = default;

void Sha256::update(std::string_view bytes) { EVP_DigestUpdate(impl_->ctx, bytes.data(), bytes.size()); }

std::string Sha256::hex() {
  std::array<unsigned char, EVP_MAX_MD_SIZE> digest{};
  unsigned int length = 0;
  // Finalising ends the context's computation and sets length, which is 32 for SHA-256 and so
  // gives 64 digits.
  EVP_DigestFinal_ex(impl_->ctx, digest.data(), &length);
  std::string out;
  out.reserve(std::size_t{length} * 2);
  for (unsigned int i = 0; i < length; ++i) out += fmt::format("{:02x}", digest[i]);
  return out;
}

std::string sha256_hex(std::string_view bytes) {
  Sha256 hash;
  hash.update(bytes);
  return hash.hex();
}

std::optional<std::string> sha256_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  Sha256 hash;
  std::string buffer(1 << 20, '\0');
  // The last read usually comes up short and puts the stream in a failed state, but its gcount
  // bytes are still hashed before the loop ends. An empty file gives the digest of no bytes.
  while (in) {
    in.read(buffer.data(), static_cast<std::streamsize>(buffer.size()));
    hash.update(std::string_view(buffer.data(), static_cast<std::size_t>(in.gcount())));
  }
  // Reaching the end sets eofbit and failbit but not badbit, so this singles out real read errors.
  if (in.bad()) return std::nullopt;
  return hash.hex();
}

namespace {
constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// The inverse of kAlphabet: the position of c in it, or -1 for any other character, '=' included.
int symbol_value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}
}  // namespace

std::string base64_encode(std::string_view bytes) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  std::size_t i = 0;
  // Written as i + 2 < size because size - 2 would wrap around for inputs shorter than two bytes.
  for (; i + 2 < bytes.size(); i += 3) {
    // The casts to unsigned char stop bytes from 0x80 up from being sign-extended over their
    // neighbours.
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8) |
                      static_cast<unsigned char>(bytes[i + 2]);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += kAlphabet[n & 63];
  }
  std::size_t rest = bytes.size() - i;
  // Eight bits fill one symbol and two bits of the next, the rest being zero: "f" gives "Zg==".
  // Two left-over bytes need three symbols: "fo" gives "Zm8=".
  if (rest == 1) {
    std::uint32_t n = static_cast<unsigned char>(bytes[i]) << 16;
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += "==";
  } else if (rest == 2) {
    std::uint32_t n = (static_cast<unsigned char>(bytes[i]) << 16) | (static_cast<unsigned char>(bytes[i + 1]) << 8);
    out += kAlphabet[(n >> 18) & 63];
    out += kAlphabet[(n >> 12) & 63];
    out += kAlphabet[(n >> 6) & 63];
    out += '=';
  }
  return out;
}

std::optional<std::string> base64_decode(std::string_view text) {
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t i = 0; i < text.size(); i += 4) {
    bool last = i + 4 == text.size();
    int pad = 0;
    // '=' counts as padding only at the end of the last group. Elsewhere it reaches symbol_value
    // and is refused, which also rejects "====".
    if (last && text[i + 3] == '=') pad = text[i + 2] == '=' ? 2 : 1;
    std::uint32_t n = 0;
    for (int k = 0; k < 4; ++k) {
      int value = 0;
      if (k >= 4 - pad) {
        value = 0;
      } else {
        value = symbol_value(text[i + static_cast<std::size_t>(k)]);
        if (value < 0) return std::nullopt;
      }
      n = (n << 6) | static_cast<std::uint32_t>(value);
    }
    // Non-canonical encodings (stray bits after the last byte) are refused.
    if (pad == 1 && (n & 0xff) != 0) return std::nullopt;
    // "Zh==" leaves 0x1000 in the low 16 bits and is refused, while "Zg==" leaves zero. Each byte
    // string thus has exactly one accepted encoding.
    if (pad == 2 && (n & 0xffff) != 0) return std::nullopt;
    out += static_cast<char>((n >> 16) & 0xff);
    if (pad < 2) out += static_cast<char>((n >> 8) & 0xff);
    if (pad < 1) out += static_cast<char>(n & 0xff);
  }
  return out;
}

}  // namespace quorbit::core
