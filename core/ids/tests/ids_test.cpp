/*
 * Checks the identifiers, digests and Base64 codec against fixed values and against each other,
 * such as streamed against whole hashing and decoding against encoding.
 */
#include "core/ids/ids.h"

#include <fstream>
#include <vector>

#include <gtest/gtest.h>

namespace quorbit::core {
namespace {

TEST(Uuid, NewIdsAreCanonicalVersion4) {
  auto id = new_uuid();
  EXPECT_TRUE(is_canonical_uuid(id)) << id;
  // Index 14 is the first digit of the third group, which holds the UUID's version.
  EXPECT_EQ(id[14], '4');
  EXPECT_NE(new_uuid(), id);
  EXPECT_FALSE(is_canonical_uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"));
  EXPECT_EQ(canonical_uuid("6F9619FF-8B86-D011-B42D-00C04FC964FF"), "6f9619ff-8b86-d011-b42d-00c04fc964ff");
  EXPECT_FALSE(canonical_uuid("6f9619ff8b86d011b42d00c04fc964ff"));
}

TEST(Sha256, StreamedEqualsWholeAndKnownVectors) {
  EXPECT_EQ(sha256_hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(sha256_hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
  Sha256 streamed;
  streamed.update("a");
  streamed.update("bc");
  EXPECT_EQ(streamed.hex(), sha256_hex("abc"));
  // The random name keeps parallel runs from sharing a file.
  auto path = std::filesystem::temp_directory_path() / ("quorbit-sha-" + new_uuid());
  // Three full blocks of 1 MiB, so the reader ends with a read of zero bytes. The temporary stream
  // closes at the end of the statement, so the data is on file before it is hashed.
  std::ofstream(path, std::ios::binary) << std::string(3 << 20, 'q');
  EXPECT_EQ(sha256_file(path), sha256_hex(std::string(3 << 20, 'q')));
  std::filesystem::remove(path);
}

TEST(Base64, RoundTripsAndRefusesAnythingNonCanonical) {
  // Lengths 0 to 6 cover each remainder modulo three; the last string needs an explicit length
  // because it begins with a zero byte.
  for (std::string s :
       std::vector<std::string>{"", "f", "fo", "foo", "foob", "fooba", "foobar", std::string("\0\xff\x10", 3)}) {
    EXPECT_EQ(base64_decode(base64_encode(s)), s);
  }
  EXPECT_EQ(base64_encode("foobar"), "Zm9vYmFy");
  for (const char* bad : {"Zg", "Zg=", "Zh==", "Zm9=v", "Zm 9v", "Zm9v\n", "====", "Z===", "Zm-v", "Zm9vYmF="}) {
    EXPECT_FALSE(base64_decode(bad)) << bad;
  }
}

}  // namespace
}  // namespace quorbit::core
