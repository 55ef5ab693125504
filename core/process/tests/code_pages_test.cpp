// Handing back code pages, in this very process, and the watch that says when.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <zlib.h>

#include <unistd.h>

#include <string>
#include <vector>

#include "core/process/code_pages.h"
#include "tests/support/resident_code.h"

namespace quorbit::core::process {
namespace {

using namespace std::chrono_literals;

std::string round_trip(const std::string& text) {
  std::vector<unsigned char> packed(compressBound(text.size()));
  uLongf packed_size = packed.size();
  EXPECT_EQ(compress(packed.data(), &packed_size, reinterpret_cast<const Bytef*>(text.data()), text.size()), Z_OK);
  std::string back(text.size(), '\0');
  uLongf back_size = back.size();
  EXPECT_EQ(uncompress(reinterpret_cast<Bytef*>(back.data()), &back_size, packed.data(), packed_size), Z_OK);
  back.resize(back_size);
  return back;
}

std::string sha256(const std::string& text) {
  unsigned char digest[EVP_MAX_MD_SIZE];
  unsigned size = 0;
  EXPECT_EQ(EVP_Digest(text.data(), text.size(), digest, &size, EVP_sha256(), nullptr), 1);
  return std::string(reinterpret_cast<char*>(digest), size);
}

// What the loader wrote at start-up (a table of pointers, relocated in place) and what
// the program wrote since must survive the release.
const char* const kWords[] = {"capture", "library", "editor"};
int written_since_start = 0;

TEST(CodePages, ALibrarysCodeIsGivenBackAndRunsAgainWithItsRelocatedAndWrittenDataIntact) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "the quick brown fox " + std::to_string(i % 97) + "\n";
  const std::string digest = sha256(text);
  ASSERT_EQ(round_trip(text), text);
  written_since_start = 42;
  const long before = test_support::resident_code_kb(getpid(), "libz.so");
  ASSERT_GT(before, 16) << "zlib's code was never mapped in";

  const ReleasedPages released = release_code_pages();

  EXPECT_GT(released.segments, 3u);  // the program, zlib, OpenSSL, the C library at least
  EXPECT_GT(released.bytes, static_cast<std::size_t>(before) * 1024);
  EXPECT_LT(test_support::resident_code_kb(getpid(), "libz.so"), before / 4) << "zlib's code stayed mapped";
  // OpenSSL reaches its digests through tables of pointers the loader relocated; had
  // they been dropped they would read back as the file's unrelocated bytes.
  EXPECT_EQ(sha256(text), digest);
  EXPECT_EQ(round_trip(text), text);
  EXPECT_STREQ(kWords[1], "library");
  EXPECT_EQ(written_since_start, 42);
  // Again, with the code back in: nothing depends on a first release.
  EXPECT_GT(release_code_pages().segments, 3u);
  EXPECT_EQ(sha256(text), digest);
}

TEST(CodePages, TheWatchReleasesOnceQuietForThePeriodAndAgainOnlyAfterActivity) {
  // A 30 s quiet period at 2 % of one processor: `ran` is the processor time used since
  // the previous sample, `file_kb` the resident file pages at the sample; `rebase`, a
  // release's fall in them taken as the new start.
  struct Step {
    int at_s;
    int ran_ms;
    int file_kb;
    bool release;
    const char* what;
    bool rebase = false;
  };
  const std::vector<Step> steps = {
      {0, 0, 90000, false, "the first sample"},
      {5, 400, 120000, false, "launching"},
      {10, 20, 120100, false, "quiet since 5 s"},
      {30, 20, 120200, false, "quiet since 25 s"},
      {35, 10, 120200, true, "30 s quiet"},
      {35, 5, 20000, false, "the release taken as the start", true},
      {40, 10, 20100, false, "released already"},
      {90, 20, 20300, false, "a long quiet stretch: the idle loop's few pages came back"},
      {95, 200, 20300, false, "busy again"},
      {100, 0, 20300, false, "quiet since 5 s"},
      {124, 0, 20300, false, "quiet since 29 s"},
      {125, 0, 20300, true, "30 s quiet since it"},
      {125, 5, 19000, false, "the release taken as the start", true},
      {130, 50, 26000, false, "a palette shown: little work, but its code mapped back in"},
      {155, 0, 26000, false, "quiet since 25 s"},
      {160, 0, 26000, true, "30 s since the palette showed"},
      {160, 5, 19000, false, "the release taken as the start", true},
      {165, 100, 19200, false, "2 % of 5 s and under 256 KiB of pages: no activity"},
      {260, 0, 19200, false, "quiet, nothing new"},
      {320, 1300, 19200, false, "busy over a long gap between samples"},
      {350, 0, 19200, true, "30 s quiet since it"},
  };
  QuietWatch watch(30s, 0.02);
  const auto start = std::chrono::steady_clock::time_point{} + 1h;
  std::chrono::nanoseconds cpu{};
  for (const Step& step : steps) {
    cpu += std::chrono::milliseconds(step.ran_ms);
    const auto at = start + std::chrono::seconds(step.at_s);
    const auto bytes = std::size_t(step.file_kb) * 1024;
    if (step.rebase) {
      watch.rebase(cpu, bytes, at);
      continue;
    }
    EXPECT_EQ(watch.sample(cpu, bytes, at), step.release) << "at " << step.at_s << " s: " << step.what;
  }
}

}  // namespace
}  // namespace quorbit::core::process
