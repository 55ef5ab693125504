// The model downloader against a loopback HTTP server: resume, restarts, size and
// digest checks, cancellation and installation.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include <fstream>
#include <thread>

#include "core/ids/ids.h"
#include "core/model/downloader.h"
#include "core/model/tests/loopback.h"

namespace quorbit::core::model {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RawHttpServer;
using Kind = DownloadState::Kind;

// Runs download() against a scratch folder and checks its final state, the files left behind, the
// log and the requests made. ModelHub serves a blob over loopback HTTP to CurlHttpStream, and its
// fields switch faults on and off between runs. ScriptedStream replaces HTTP in the progress test
// and moves a manual clock. Each run() builds a new stream and a new DiskFiles, so a second run
// knows of the first only through the files on disk, while log and reports keep growing across
// runs.
std::string read_all(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

// A model hub serving one file with byte ranges, scripted per test.
struct ModelHub {
  std::string blob;
  std::vector<std::string> ranges;            // the Range header of every request ("" for none)
  std::optional<std::size_t> cut_at;          // drop the connection after this byte of the file
  std::optional<std::size_t> hang_at;         // stop sending (but stay connected) at this byte
  std::optional<std::size_t> claimed_length;  // a Content-Length that lies
  int status = 0;                             // answer this status with no body
  int refuse_ranges = 0;                      // answer 416 to this many range requests
  bool ignore_range = false;                  // answer 200 with the whole file
  std::optional<std::size_t> wrong_start;     // answer 206 from this offset whatever was asked
  // Declared after the fields its handler uses, so it is built after them and destroyed before
  // them. The handler captures this, so a hub must stay where it was built.
  RawHttpServer server{[this](int fd, const std::string& head) { handle(fd, head); }};

  explicit ModelHub(std::size_t size) {
    blob.resize(size);
    // A fixed seed gives the same bytes on every run, and varied bytes make a misplaced or
    // repeated piece show up in the digest. The seed must not be zero, because these shifts and
    // exclusive-ors would then yield only zeros.
    std::uint32_t x = 2463534242u;
    for (auto& c : blob) {
      x ^= x << 13, x ^= x >> 17, x ^= x << 5;
      c = static_cast<char>(x);
    }
  }

  void handle(int fd, const std::string& head) {
    std::string range = RawHttpServer::header(head, "range");
    // Recorded before any refusal, so refused requests are also listed in ranges.
    ranges.push_back(range);
    // A set status answers every request, while refuse_ranges affects only requests with a range
    // and counts down, which lets a later attempt through.
    if (status != 0 || (!range.empty() && refuse_ranges > 0)) {
      int code = status != 0 ? status : 416;
      if (status == 0) --refuse_ranges;
      RawHttpServer::write_all(fd,
                               fmt::format("HTTP/1.1 {} X\r\nContent-Length: 0\r\nConnection: close\r\n\r\n", code));
      return;
    }
    // Skipping the six characters of "bytes=" leaves "5000-", and stoull stops at the dash to give
    // 5000.
    std::size_t start = range.empty() ? 0 : std::stoull(range.substr(6));
    if (ignore_range) start = 0;
    if (wrong_start && !range.empty()) start = *wrong_start;
    bool partial = !range.empty() && !ignore_range;
    // Without a claimed length the header promises all the bytes from start on, even when cut_at
    // or hang_at will hold some back. That is how the client can tell a cut connection from a
    // finished one.
    std::size_t length = claimed_length.value_or(blob.size() - start);
    std::string response = fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n",
                                       partial ? "206 Partial Content" : "200 OK", length);
    if (partial) response += fmt::format("Content-Range: bytes {}-{}/{}\r\n", start, blob.size() - 1, blob.size());
    RawHttpServer::write_all(fd, response + "\r\n");
    // A claimed length shortens the body as well as the header, so the response is complete as far
    // as HTTP can tell. cut_at and hang_at are offsets in the file, not counts of bytes sent, and
    // must not lie before start.
    std::size_t end = std::min(blob.size(), start + length);
    if (cut_at) end = std::min(end, *cut_at);
    if (hang_at) end = std::min(end, *hang_at);
    RawHttpServer::write_all(fd, std::string_view(blob).substr(start, end - start));
    while (hang_at && !server.stopping()) std::this_thread::sleep_for(5ms);
  }

  LocalModelDescriptor model(std::optional<std::string> digest) {
    // The values follow the field order of LocalModelDescriptor. The expected size is the blob's
    // real size, whatever claimed_length says.
    return {"local/test", "Test", "", "test.gguf", server.url("/test.gguf"), "", std::move(digest), blob.size()};
  }
};

class DownloaderTest : public ::testing::Test {
 protected:
  fs::path dir = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
  std::vector<std::string> log;
  std::vector<DownloadState> reports;
  CancelFlag flag;

  DownloadState run(const LocalModelDescriptor& model) {
    // The stream and the download share this check, so a cancellation can also end a transfer that
    // is waiting for data. It reads the member on each call, so a flag replaced between runs takes
    // effect.
    auto cancelled = [this] { return flag.is_cancelled(); };
    CurlHttpStream http(cancelled);
    DiskFiles files(dir, model);
    DownloadContext context{&http, &files, &system_clock(), cancelled,
                            [this](const std::string& line) { log.push_back(line); }};
    return download(model, context, [this](const DownloadState& state) { reports.push_back(state); });
  }
  fs::path installed() const { return dir / "test.gguf"; }
  fs::path partial() const { return dir / "test.gguf.part"; }
};

TEST_F(DownloaderTest, ACutConnectionResumesFromWhereItStopped) {
  ModelHub hub(300'000);
  // The header still promises 300000 bytes, so the client sees a broken transfer and reports a
  // failure.
  hub.cut_at = 120'000;
  auto model = hub.model(sha256_hex(hub.blob));
  auto first = run(model);
  EXPECT_EQ(first.kind, Kind::failed);
  EXPECT_FALSE(fs::exists(installed()));
  ASSERT_EQ(fs::file_size(partial()), 120'000u) << "the bytes received so far stay for the resume";

  hub.cut_at.reset();
  auto second = run(model);
  EXPECT_EQ(second.kind, Kind::ready) << second.message;
  // The first request has no range; the second asks only for what follows the 120000 bytes on
  // disk.
  EXPECT_EQ(hub.ranges, (std::vector<std::string>{"", "bytes=120000-"}));
  EXPECT_EQ(read_all(installed()), hub.blob);
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_NE(std::ranges::find(log, "model download started: local/test resuming at 120000 bytes"), log.end());
  EXPECT_EQ(log.back(), "model ready: local/test at " + installed().string());
}

TEST_F(DownloaderTest, AWrongDigestInstallsNothingAndSaysSo) {
  ModelHub hub(50'000);
  // The right length for a digest but not the blob's, so the comparison itself has to fail.
  auto wrong = std::string(64, 'a');
  auto state = run(hub.model(wrong));
  EXPECT_EQ(state, DownloadState::failed(
                       "The downloaded file did not match its published checksum and was discarded. Try again."));
  EXPECT_FALSE(fs::exists(installed()));
  EXPECT_FALSE(fs::exists(partial()));
  EXPECT_NE(std::ranges::find(log, "model checksum mismatch: expected " + wrong + ", got " + sha256_hex(hub.blob)),
            log.end());
  EXPECT_EQ(log.back(), "model download failed: local/test — " + state.message);

  // The mismatch removed the partial file, so this run downloads everything again.
  std::string upper = sha256_hex(hub.blob);
  std::ranges::transform(upper, upper.begin(), [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  EXPECT_EQ(run(hub.model(upper)).kind, Kind::ready) << "the digest comparison ignores case";
}

TEST_F(DownloaderTest, ResumeAnswersThatDoNotContinueThePartialFile) {
  // Each case starts from 5000 zero bytes that differ from the blob, so keeping any of them would
  // fail the digest. The expected ranges tell the recoveries apart: a 200 is used at once, while a
  // wrong offset or a 416 costs a second request without a range.
  struct Case {
    const char* name;
    std::function<void(ModelHub&)> script;
    std::vector<std::string> ranges;
  } cases[] = {
      {"200 to a range: truncate and take the whole body",
       [](ModelHub& hub) { hub.ignore_range = true; },
       {"bytes=5000-"}},
      {"206 from the wrong offset: start over", [](ModelHub& hub) { hub.wrong_start = 0; }, {"bytes=5000-", ""}},
      {"416 once: start over", [](ModelHub& hub) { hub.refuse_ranges = 1; }, {"bytes=5000-", ""}},
  };
  for (const auto& c : cases) {
    ModelHub hub(40'000);
    c.script(hub);
    // The temporary stream closes at the end of this statement, so the bytes are on disk before
    // the download looks for them.
    std::ofstream(partial(), std::ios::trunc) << std::string(5000, '\0');  // not the file's first bytes
    auto state = run(hub.model(sha256_hex(hub.blob)));
    EXPECT_EQ(state.kind, Kind::ready) << c.name << ": " << state.message;
    EXPECT_EQ(hub.ranges, c.ranges) << c.name;
    EXPECT_EQ(read_all(installed()), hub.blob) << c.name;
    // The cases share one folder, so the next must not find this one's installed file.
    fs::remove(installed());
  }
}

TEST_F(DownloaderTest, ServerRefusals) {
  {
    ModelHub hub(10'000);
    hub.status = 404;
    EXPECT_EQ(run(hub.model(std::nullopt)), DownloadState::failed("The download server returned HTTP 404."));
  }
  {
    ModelHub hub(10'000);
    hub.status = 416;  // also refuses the restart without a range
    std::ofstream(partial(), std::ios::trunc) << "abc";
    EXPECT_EQ(run(hub.model(std::nullopt)), DownloadState::failed("The server refused to resume the download."));
    // The restart happens once: a second 416, now to a request without a range, ends the download.
    EXPECT_EQ(hub.ranges, (std::vector<std::string>{"bytes=3-", ""}));
    EXPECT_NE(std::ranges::find(log, "model download restarting without a range: local/test"), log.end());
  }
}

TEST_F(DownloaderTest, SizeChecksBeforeAndAfterTheTransfer) {
  ModelHub hub(20'000);
  auto model = hub.model(sha256_hex(hub.blob));
  // All 20000 bytes are already there, so only the digest remains to be checked.
  std::ofstream(partial(), std::ios::binary) << hub.blob;
  EXPECT_EQ(run(model).kind, Kind::ready);
  EXPECT_EQ(hub.server.connections(), 0) << "a complete partial file is verified without a request";

  fs::remove(installed());
  // At 20005 bytes the partial file exceeds the expected size, so no range could complete it.
  std::ofstream(partial(), std::ios::binary) << hub.blob << "extra";
  EXPECT_EQ(run(model).kind, Kind::ready);
  EXPECT_EQ(hub.ranges, std::vector<std::string>{""}) << "a partial file that is too long starts over";

  fs::remove(installed());
  // The transfer ends normally after 8000 bytes, so only the comparison with the expected 20000
  // reveals the shortfall. Both numbers round to 0.0 GB in the message.
  hub.claimed_length = 8'000;
  EXPECT_EQ(run(model), DownloadState::failed("The download stopped at 0.0 GB of 0.0 GB. Resume to fetch the rest."));
  EXPECT_EQ(fs::file_size(partial()), 8'000u);
  EXPECT_EQ(gigabytes(1'200'000'000), "1.2 GB");
  // Gigabytes are decimal: 2841481184 divided by 1000000000 is 2.84, shown as 2.8.
  EXPECT_EQ(gigabytes(2'841'481'184), "2.8 GB");
}

TEST_F(DownloaderTest, CancellingKeepsThePartialFileForTheNextAttempt) {
  ModelHub hub(200'000);
  hub.hang_at = 64'000;
  auto model = hub.model(std::nullopt);
  // Cancels only once all 64000 bytes are on disk. By then the hub is silent but still connected,
  // so the download has to notice the flag while no data arrives.
  std::jthread canceller([this] {
    while (!fs::exists(partial()) || fs::file_size(partial()) < 64'000) std::this_thread::sleep_for(2ms);
    flag.cancel();
  });
  auto started = std::chrono::steady_clock::now();
  auto state = run(model);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  // A cancellation is not a failure: the state returns to not_downloaded and the partial file
  // stays.
  EXPECT_EQ(state.kind, Kind::not_downloaded);
  EXPECT_EQ(log.back(), "model download cancelled: local/test");
  EXPECT_EQ(fs::file_size(partial()), 64'000u);

  // The old flag remains cancelled and would stop the second run too.
  flag = CancelFlag();
  hub.hang_at.reset();
  EXPECT_EQ(run(model).kind, Kind::ready);
  EXPECT_EQ(hub.ranges.back(), "bytes=64000-");
}

// A scripted stream for the progress rule: chunks of 10 bytes, the clock moved between them.
class ScriptedStream final : public HttpStream {
 public:
  ScriptedStream(ManualClock& clock, std::vector<std::chrono::milliseconds> gaps)
      : clock_(clock), gaps_(std::move(gaps)) {}
  // The address and range are ignored: each call answers 200 with a new body that has its own copy
  // of the gaps.
  std::expected<Response, StreamError> open(const std::string&, const std::optional<std::string>&) override {
    struct ChunkBody final : Body {
      ManualClock& clock;
      std::vector<std::chrono::milliseconds> gaps;
      std::size_t next = 0;
      ChunkBody(ManualClock& c, std::vector<std::chrono::milliseconds> g) : clock(c), gaps(std::move(g)) {}
      std::expected<std::optional<std::string>, StreamError> next_chunk() override {
        // An empty optional inside a successful result marks the end of the body, as distinct from
        // a StreamError.
        if (next == gaps.size()) return std::nullopt;
        // The clock moves before the chunk is handed over, so the download sees the chunk arrive
        // after its gap.
        clock.advance(gaps[next++]);
        return std::string(10, 'x');
      }
    };
    Response response;
    response.status = 200;
    response.body = std::make_unique<ChunkBody>(clock_, gaps_);
    return response;
  }

 private:
  ManualClock& clock_;
  std::vector<std::chrono::milliseconds> gaps_;
};

TEST_F(DownloaderTest, ProgressAtMostEvery200Milliseconds) {
  ManualClock clock;
  ScriptedStream http(clock, {0ms, 50ms, 50ms, 50ms, 60ms, 10ms});
  // The expected 60 bytes are the six chunks of ten; a different total would fail the size check.
  LocalModelDescriptor model{"local/test", "Test", "", "test.gguf", "http://127.0.0.1:1/x", "", std::nullopt, 60};
  DiskFiles files(dir, model);
  DownloadContext context{&http, &files, &clock, [] { return false; }, {}};
  auto state = download(model, context, [this](const DownloadState& s) { reports.push_back(s); });
  EXPECT_EQ(state.kind, Kind::ready);
  // The chunks arrive at 0, 50, 100, 150, 210 and 220 ms. The first is reported at once, the next
  // three fall within 200 ms of it, and the fifth is reported as 50 bytes. The last comes only 10
  // ms later, so 60 of 60 is never reported and verifying follows directly.
  std::vector<DownloadState> expected = {DownloadState::downloading(0, 60), DownloadState::downloading(10, 60),
                                         DownloadState::downloading(50, 60), DownloadState::of(Kind::verifying),
                                         DownloadState::of(Kind::ready)};
  EXPECT_EQ(reports, expected);
}

}  // namespace
}  // namespace quorbit::core::model
