// The share receipts store on real files: reading, validation, setting aside, saving.
#include "desktop/sharing/receipts.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <fstream>

#include <fmt/format.h>

#include "core/ids/ids.h"

namespace quorbit::desktop::sharing {
namespace {

namespace fs = std::filesystem;
using testing::internal::CaptureStderr;
using testing::internal::GetCapturedStderr;

constexpr std::string_view kOrigin = "https://share.test";
// Secrets and digests are both 64 lowercase hex digits; repeated letters make valid ones that are
// easy to tell apart.
const std::string kSecret(64, 'a');
const std::string kDigest(64, 'b');
constexpr std::string_view kUnreadableLine = "Set aside an unreadable share link store.\n";

// Builds a text record that passes validation against kOrigin, so a test can break one field and
// know what caused the refusal. The id has 32 characters, with an underscore to cover a permitted
// non-letter, and the link lasts one day.
ShareRecord text_record() {
  ShareRecord r;
  r.id = std::string(31, 'A') + "_";
  r.url = fmt::format("{}/s/{}", kOrigin, r.id);
  r.created_at = 1'700'000'000;
  r.expires_at = r.created_at + 86'400;
  r.mime_type = "text/plain";
  r.byte_length = 3;
  return r;
}

// Gives each test its own folder path and a clock that no test moves, which makes the time in
// set-aside file names predictable. The folder is not created here, because a missing folder is
// itself a tested case.
class ReceiptsTest : public ::testing::Test {
 protected:
  void SetUp() override { folder_ = fs::temp_directory_path() / ("sharing-" + core::new_uuid()) / "Sharing"; }
  // Removes the unique parent, which takes the Sharing folder and whatever the test left in it
  // along.
  void TearDown() override { fs::remove_all(folder_.parent_path()); }

  void write_store(std::string_view text) {
    fs::create_directories(folder_);
    std::ofstream(folder_ / "shares.json", std::ios::binary) << text;
  }
  std::string read(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  std::vector<std::string> set_aside_names() {
    std::vector<std::string> names;
    for (const auto& item : fs::directory_iterator(folder_))
      if (item.path().filename().string().starts_with("shares.unreadable-")) names.push_back(item.path().filename());
    // Directory order is unspecified, so names are sorted before tests compare them by position.
    std::sort(names.begin(), names.end());
    return names;
  }
  // Loads a store that must be set aside, and checks the diagnostic line.
  void expect_set_aside(std::string_view text, std::string_view label) {
    write_store(text);
    // Capturing has to begin before the load, because the line is printed while the store is being
    // read.
    CaptureStderr();
    auto store = load_store(folder_, kOrigin, clock_);
    EXPECT_EQ(GetCapturedStderr(), kUnreadableLine) << label;
    // Setting a file aside counts as success with an empty store, not as an error. A failed ASSERT
    // leaves only this helper; the calling test goes on.
    ASSERT_TRUE(store) << label;
    EXPECT_TRUE(store->entries.empty()) << label;
    EXPECT_FALSE(fs::exists(folder_ / "shares.json")) << label;
  }

  fs::path folder_;
  core::ManualClock clock_;
};

// Doubled braces are fmt's escape for a single one. The argument is placed as is, so it must bring
// the braces of its own entry.
std::string entry_json(std::string_view fields) { return fmt::format(R"({{"version":1,"entries":[{}]}})", fields); }

TEST_F(ReceiptsTest, MissingFileIsAnEmptyStoreAndCreatesNothing) {
  auto store = load_store(folder_, kOrigin, clock_);
  ASSERT_TRUE(store);
  EXPECT_EQ(*store, ShareStore{});
  EXPECT_FALSE(fs::exists(folder_));
}

TEST_F(ReceiptsTest, RoundTripWithModes) {
  ShareStore store;
  // The time passed is 0, yet the entry gets 1: an attempted_at of 0 would make the whole file
  // unreadable at the next load.
  ASSERT_TRUE(store_receipt(store.entries, kSecret, kDigest, std::nullopt, text_record(), 0));
  EXPECT_EQ(store.entries[0].attempted_at, 1u);
  ASSERT_TRUE(save_store(folder_, store));
  struct stat st {};
  ASSERT_EQ(::stat((folder_ / "shares.json").c_str(), &st), 0);
  // Only the owner may read or write the file, and only the owner may enter the folder, since the
  // store holds the secrets.
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  ASSERT_EQ(::stat(folder_.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  // The store is written as compact JSON; none of the values used here contains a space.
  EXPECT_EQ(read(folder_ / "shares.json").find(' '), std::string::npos);
  auto loaded = load_store(folder_, kOrigin, clock_);
  ASSERT_TRUE(loaded);
  EXPECT_EQ(*loaded, store);

  // Unknown keys are read past and not written back.
  std::string text = read(folder_ / "shares.json");
  // Position 1 is just after the opening brace, so the new key becomes the first one of the
  // object.
  text.insert(1, R"("future":{"x":1},)");
  write_store(text);
  loaded = load_store(folder_, kOrigin, clock_);
  ASSERT_TRUE(loaded);
  ASSERT_TRUE(save_store(folder_, *loaded));
  EXPECT_EQ(read(folder_ / "shares.json").find("future"), std::string::npos);
}

TEST_F(ReceiptsTest, SizeLimitAndVersions) {
  std::string base = R"({"version":1,"entries":[],"pad":""})";
  std::string exact = base;
  // Two characters from the end is just before the closing quote of "pad", so the filler lands
  // inside that string and the JSON stays valid at exactly kMaxStoreBytes.
  exact.insert(exact.size() - 2, std::string(kMaxStoreBytes - base.size(), 'x'));
  ASSERT_EQ(exact.size(), kMaxStoreBytes);
  write_store(exact);
  EXPECT_TRUE(load_store(folder_, kOrigin, clock_));
  EXPECT_TRUE(set_aside_names().empty());
  exact.insert(exact.size() - 2, "x");
  expect_set_aside(exact, "one byte over");

  // The entries value has the wrong type and the key appears twice. The newer version must be
  // recognised before either of these gets the file set aside.
  std::string newer = R"({"version":2,"entries":"whatever","entries":1})";
  write_store(newer);
  auto refused = load_store(folder_, kOrigin, clock_);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(),
            "Saved share links were created by a newer version of Quorbit. Update Quorbit to share again.");
  // A newer store is refused but left byte for byte in place, so the newer program can still read
  // it.
  EXPECT_EQ(read(folder_ / "shares.json"), newer);

  expect_set_aside(R"({"version":0,"entries":[]})", "version 0");
  expect_set_aside(R"({"entries":[]})", "no version");
  expect_set_aside("not json", "not json");
}

TEST_F(ReceiptsTest, InvalidEntriesMakeTheFileUnreadable) {
  ShareRecord r = text_record();
  // Builds a valid record and adds the change before its closing brace, so extra keys need a
  // leading comma.
  auto record = [&](std::string_view change) {
    std::string base =
        fmt::format(R"("id":"{}","url":"{}","created_at":{},"expires_at":{},"mime_type":"text/plain","byte_length":3)",
                    r.id, r.url, r.created_at, r.expires_at);
    return fmt::format("{{{}{}}}", base, change);
  };
  // attempted_at is fixed at 5 here, so cases that need another value build their entry by hand.
  auto entry = [&](std::string_view secret, std::string_view digest, std::string_view more) {
    return entry_json(fmt::format(R"({{"secret":"{}","digest":"{}","attempted_at":5{}}})", secret, digest, more));
  };
  std::string upper = kSecret;
  upper[0] = 'A';
  struct Case {
    std::string label, text;
  };
  std::vector<Case> cases{
      {"capital secret", entry(upper, kDigest, "")},
      {"63-character digest", entry(kSecret, kDigest.substr(1), "")},
      {"attempted_at 0",
       entry_json(fmt::format(R"({{"secret":"{}","digest":"{}","attempted_at":0}})", kSecret, kDigest))},
      {"negative time",
       entry_json(fmt::format(R"({{"secret":"{}","digest":"{}","attempted_at":-1}})", kSecret, kDigest))},
      {"source id with a control character", entry(kSecret, kDigest, R"(,"source_id":"a\u0007b")")},
      {"record from another origin",
       entry(
           kSecret, kDigest,
           fmt::format(
               R"(,"record":{{"id":"{0}","url":"https://other.test/s/{0}","created_at":1,"expires_at":2,"mime_type":"text/plain","byte_length":3}})",
               r.id))},
      {"record source differs", entry(kSecret, kDigest, fmt::format(R"(,"record":{})", record(R"(,"source_id":"x")")))},
      {"text with a width", entry(kSecret, kDigest, fmt::format(R"(,"record":{})", record(R"(,"width":3)")))},
      {"duplicate key", entry(kSecret, kDigest, R"(,"attempted_at":6)")},
  };
  std::string many = R"({"version":1,"entries":[)";
  for (int i = 0; i < 501; ++i)
    many += fmt::format(R"({}{{"secret":"{}","digest":"{}","attempted_at":1}})", i ? "," : "", kSecret, kDigest);
  many += "]}";
  cases.push_back({"501 entries", many});
  // One bad entry condemns the whole file: the load gives an empty store and does not keep the
  // remaining entries.
  for (const auto& c : cases) expect_set_aside(c.text, c.label);

  // Both null source ids, a pending entry and exactly 500 entries are fine.
  write_store(entry(kSecret, kDigest, fmt::format(R"(,"source_id":null,"record":{})", record(""))));
  EXPECT_TRUE(load_store(folder_, kOrigin, clock_));
  // Cutting at the last ",{" removes the 501st entry, and the array and object are then closed
  // again.
  std::string five_hundred = many.substr(0, many.rfind(",{")) + "]}";
  write_store(five_hundred);
  auto full = load_store(folder_, kOrigin, clock_);
  ASSERT_TRUE(full);
  EXPECT_EQ(full->entries.size(), 500u);
}

// The clock stands still, so both files want the same name. The second gets the suffix -2 and does
// not overwrite the first.
TEST_F(ReceiptsTest, TwoStoresSetAsideInOneSecondAreBothKept) {
  expect_set_aside("first broken store", "first");
  expect_set_aside("second broken store", "second");
  auto names = set_aside_names();
  ASSERT_EQ(names.size(), 2u);
  std::uint64_t seconds = unix_seconds(clock_);
  // '-' sorts before '.', so the second file comes first in the sorted list.
  EXPECT_EQ(names[0], fmt::format("shares.unreadable-{}-2.json", seconds));
  EXPECT_EQ(names[1], fmt::format("shares.unreadable-{}.json", seconds));
  EXPECT_EQ(read(folder_ / names[1]), "first broken store");
  EXPECT_EQ(read(folder_ / names[0]), "second broken store");
}

TEST_F(ReceiptsTest, RecordValidation) {
  EXPECT_TRUE(validate_record(text_record(), kOrigin));
  struct Case {
    std::string label;
    std::function<void(ShareRecord&)> change;
    std::string sentence;
  };
  const std::string share = "The sharing service returned an invalid share receipt.";
  const std::string content = "The sharing service returned an invalid content receipt.";
  std::vector<Case> cases{
      {"short id", [](ShareRecord& r) { r.id.pop_back(); }, share},
      {"id with a dot",
       [](ShareRecord& r) {
         r.id[0] = '.';
         // The URL is rebuilt to match the changed id, which leaves the dot as the only reason for
         // refusal.
         r.url = fmt::format("{}/s/{}", kOrigin, r.id);
       },
       share},
      {"other path", [](ShareRecord& r) { r.url = fmt::format("{}/x/{}", kOrigin, r.id); }, share},
      {"other id in url", [](ShareRecord& r) { r.url.back() = 'Z'; }, share},
      {"equal times", [](ShareRecord& r) { r.expires_at = r.created_at; }, share},
      {"366 days and a second", [](ShareRecord& r) { r.expires_at = r.created_at + 31'622'401; }, share},
      {"empty", [](ShareRecord& r) { r.byte_length = 0; }, share},
      {"text over 256 KB", [](ShareRecord& r) { r.byte_length = 262'145; }, content},
      {"text with width", [](ShareRecord& r) { r.width = 1; }, content},
      {"image without height",
       [](ShareRecord& r) {
         r.mime_type = "image/png";
         r.width = 5;
       },
       content},
      {"image too wide",
       [](ShareRecord& r) {
         r.mime_type = "image/png";
         r.width = 32'769;
         r.height = 1;
       },
       "This screenshot is too wide or tall to share. Each side must be 32768 pixels or less. Crop the image and try "
       "again."},
      {"other type", [](ShareRecord& r) { r.mime_type = "image/jpeg"; }, content},
      {"bad source", [](ShareRecord& r) { r.source_id = ""; }, "This screenshot identifier is invalid."},
  };
  for (const auto& c : cases) {
    // Every case starts from a fresh valid record, so changes do not add up.
    ShareRecord r = text_record();
    c.change(r);
    auto result = validate_record(r, kOrigin);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error(), c.sentence) << c.label;
  }
  ShareRecord edge = text_record();
  edge.byte_length = 262'144;
  // 366 days of 86,400 seconds are 31,622,400, the longest lifetime allowed; the case above with
  // one second more fails.
  edge.expires_at = edge.created_at + 31'622'400;
  EXPECT_TRUE(validate_record(edge, kOrigin));
  EXPECT_TRUE(validate_source_id(std::string(256, 'x')));
  EXPECT_FALSE(validate_source_id(std::string(257, 'x')));
  // U+0085 is a control character outside ASCII, stored as two bytes in UTF-8. It is refused while
  // é passes, so the check cannot simply reject bytes above 127.
  EXPECT_FALSE(validate_source_id(std::string("a\u0085b")));
  EXPECT_TRUE(validate_source_id(std::string("caf\u00e9")));
}

TEST_F(ReceiptsTest, StoringReceipts) {
  std::vector<StoredShare> entries{{kSecret, kDigest, std::nullopt, 77, std::nullopt}};
  ShareRecord r = text_record();
  // The secret is already in the list, so only the record is filled in; the digest, source id and
  // time passed here do not replace those of the entry.
  ASSERT_TRUE(store_receipt(entries, kSecret, std::string(64, 'c'), std::string("ignored"), r, 999));
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].attempted_at, 77u);
  EXPECT_EQ(entries[0].digest, kDigest);
  EXPECT_EQ(entries[0].record, r);

  std::vector<StoredShare> full(500, StoredShare{kSecret, kDigest, std::nullopt, 1, std::nullopt});
  // A secret that is not in the list needs a new entry, and with 500 present there is no room for
  // it.
  EXPECT_EQ(store_receipt(full, std::string(64, 'd'), kDigest, std::nullopt, r, 5).error(),
            "Your saved share list is full.");
}

TEST_F(ReceiptsTest, SavingFailsSafely) {
  ASSERT_TRUE(save_store(folder_, ShareStore{}));
  std::string before = read(folder_ / "shares.json");
  // A folder that is a file: nothing can be written below it.
  fs::path blocked = folder_ / "shares.json" / "Sharing";
  EXPECT_EQ(save_store(blocked, ShareStore{}).error(),
            "Share links could not be saved securely. Check that Quorbit can write to its app data folder.");
  // This overload takes the finished text, which allows a size one byte above the limit to be
  // tested directly.
  EXPECT_EQ(save_store(folder_, std::string(kMaxStoreBytes + 1, ' ')).error(),
            "Share links could not be saved securely. Check that Quorbit can write to its app data folder.");
  // The refused save must leave the earlier file as it was.
  EXPECT_EQ(read(folder_ / "shares.json"), before);
}

}  // namespace
}  // namespace quorbit::desktop::sharing
