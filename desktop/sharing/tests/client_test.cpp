// The create request against a loopback HTTPS fake of the service, trusted through a
// certificate authority made for this test run.
#include "desktop/sharing/client.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include "core/ids/ids.h"
#include "tests/fakes/share_service/fake_share_service.h"

namespace quorbit::desktop::sharing {
namespace {

namespace fs = std::filesystem;
using tests::fakes::FakeShareService;
using tests::fakes::ScriptedAnswer;

// It has 64 lowercase hex digits, the form shares.json demands of a secret. Tests look for it in
// the authorization header, where it must be, and in error messages, where it must not.
const std::string kSecret = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The 32 characters include digits, both letter cases, an underscore and a hyphen, so each kind of
// character allowed in an id occurs.
const std::string kId = "AbCdEfGhIjKlMnOpQrStUvWxYz012_-9";

// Builds a text receipt with a lifetime of 86,400 seconds. The extra text is pasted in just before
// the closing brace, so it must be empty or begin with a comma; callers use it to add a wrong or
// repeated key. For the body "abc" the matching byte_length is 3.
std::string receipt_json(std::uint64_t byte_length, std::string_view extra = R"(,"source_id":"from-service")") {
  return fmt::format(
      R"({{"id":"{0}","url":"https://share.test/s/{0}","created_at":1700000000,"expires_at":1700086400,"mime_type":"text/plain","byte_length":{1}{2}}})",
      kId, byte_length, extra);
}

// The certificates and the fake service are made once and shared by the suite. The service's
// request log therefore grows from test to test, and a test has to compare it with a count taken
// beforehand.
class ShareClientTest : public ::testing::Test {
 protected:
  // The order matters: the service needs the certificate and key that make_test_pki writes into
  // the new folder.
  static void SetUpTestSuite() {
    dir_ = new fs::path(fs::temp_directory_path() / ("share-pki-" + core::new_uuid()));
    pki_ = new tests::fakes::TestPki(tests::fakes::make_test_pki(*dir_));
    service_ = new FakeShareService(pki_->cert(), pki_->key());
  }
  // Takes down in reverse, so the service is gone before its certificate folder is removed, and
  // the path object is freed only after remove_all has used it.
  static void TearDownTestSuite() {
    delete service_;
    delete pki_;
    fs::remove_all(*dir_);
    delete dir_;
  }

  // The address names share.test, while connect_to leads the connection to the loopback service.
  // The test authority is passed along because no ordinary trust list would know it.
  ServiceEndpoint endpoint() const {
    return ServiceEndpoint{"https://share.test", "share.test", pki_->ca().string(), service_->connect_to()};
  }

  static PreparedContent text(std::string body) {
    auto prepared = prepare_text(body);
    EXPECT_TRUE(prepared);
    return *prepared;
  }

  static inline fs::path* dir_ = nullptr;
  static inline tests::fakes::TestPki* pki_ = nullptr;
  static inline FakeShareService* service_ = nullptr;
};

TEST_F(ShareClientTest, SendsExactlyTheCreateRequest) {
  service_->script({201, {}, receipt_json(3)});
  // Earlier tests may have left requests in the shared log, so only growth by one is meaningful.
  std::size_t before = service_->requests().size();
  auto receipt = create_share(endpoint(), text("abc"), kSecret, std::string("library-item-1"));
  ASSERT_TRUE(receipt) << receipt.error().message;
  EXPECT_EQ(receipt->id, kId);
  EXPECT_EQ(receipt->url, "https://share.test/s/" + kId);
  EXPECT_EQ(receipt->source_id, "library-item-1");  // ours, whatever the service said

  // The list is kept in a local variable because r below refers to an element of it.
  auto requests = service_->requests();
  ASSERT_EQ(requests.size(), before + 1);
  const auto& r = requests.back();
  EXPECT_EQ(r.method, "POST");
  EXPECT_EQ(r.path, "/api/shares");
  EXPECT_EQ(r.body, "abc");
  // The whole multimap is compared, so a header too many, or the same one sent twice, fails just
  // as a missing one does.
  std::multimap<std::string, std::string> expected{
      {"authorization", "Bearer " + kSecret},
      {"content-type", "text/plain; charset=utf-8"},
      {"content-length", "3"},
      {"host", "share.test"},
      {"user-agent", "Quorbit/0.4.16"},
  };
  EXPECT_EQ(r.headers, expected);

  // Images are sent as image/png; the receipt must describe them.
  PreparedContent image;
  // These eight bytes are no real PNG. Sending relies on the prepared fields alone, and the
  // receipt has to agree with them: 8 bytes, 2 by 1.
  image.body = "PNGBYTES";
  image.mime_type = "image/png";
  image.width = 2;
  image.height = 1;
  // Status 200 counts as success as well as 201. The times 1 and 2 give the shortest lifetime
  // allowed and lie long in the past, so a receipt is not refused here for having expired.
  service_->script(
      {200,
       {},
       fmt::format(
           R"({{"id":"{0}","url":"https://share.test/s/{0}","created_at":1,"expires_at":2,"mime_type":"image/png","byte_length":8,"width":2,"height":1}})",
           kId)});
  auto image_receipt = create_share(endpoint(), image, kSecret, std::nullopt);
  ASSERT_TRUE(image_receipt) << image_receipt.error().message;
  EXPECT_EQ(service_->requests().back().headers.find("content-type")->second, "image/png");
  EXPECT_EQ(image_receipt->source_id, std::nullopt);
}

TEST_F(ShareClientTest, AnswersBecomeTheirSentences) {
  // Spaces keep the JSON valid both inside a string and after the closing brace, so it is the
  // length that spoils these answers and not their syntax.
  std::string long_body(20'000, ' ');
  struct Case {
    std::string label;
    ScriptedAnswer answer;
    CreateFailure kind;
    std::string sentence;
  };
  // Wait times and limits are turned into words: 90 seconds becomes about 2 minutes, 30 stays in
  // seconds, 20,971,520 bytes becomes 20 MB, and a limit of 1 takes the singular. The code
  // uploads_paused has its own sentence with status 503 but not with 500. An unusable receipt
  // under a success status is invalid, not refused, and 410 has a kind of its own.
  std::vector<Case> cases{
      {"rate limit",
       {429, {{"Retry-After", "90"}}, R"({"code":"request_rate_limit"})"},
       CreateFailure::refused,
       "Too many sharing requests from this network in a short time. Try again in about 2 minutes."},
      {"daily limit",
       {429, {}, R"({"code":"network_daily_count_limit","limit":1})"},
       CreateFailure::refused,
       "This network has reached its daily sharing limit of 1 upload. Please try again later."},
      {"too large",
       {413, {}, R"({"code":"image_too_large","limit":20971520})"},
       CreateFailure::refused,
       "This screenshot is too large to share. The limit is 20 MB. Crop the image and try again."},
      {"paused on 500",
       {500, {}, R"({"code":"uploads_paused"})"},
       CreateFailure::refused,
       "The sharing service is temporarily unavailable. Please try again later."},
      {"paused on 503",
       {503, {{"Retry-After", "30"}}, R"({"code":"uploads_paused"})"},
       CreateFailure::refused,
       "New shares are temporarily paused. Existing links still work. Try again in about 30 seconds."},
      {"redirect",
       {302, {{"Location", "https://elsewhere.test/"}}, ""},
       CreateFailure::refused,
       "The sharing service returned an unexpected response. Please try again later."},
      {"accepted is not success",
       {202, {}, receipt_json(3)},
       CreateFailure::refused,
       "The sharing service returned an unexpected response. Please try again later."},
      {"over-long limit body",
       {429, {}, R"({"code":"service_daily_limit","pad":")" + long_body + "\"}"},
       CreateFailure::refused,
       "Sharing is temporarily limited. Please try again later."},
      {"over-long chunked limit body",
       {429, {}, R"({"code":"service_daily_limit","pad":")" + long_body + "\"}", "application/json", true},
       CreateFailure::refused,
       "Sharing is temporarily limited. Please try again later."},
      {"duplicated key in a limit body",
       {429, {}, R"({"code":"service_daily_limit","code":"service_daily_limit"})"},
       CreateFailure::refused,
       "Sharing is temporarily limited. Please try again later."},
      {"over-long receipt",
       {201, {}, receipt_json(3) + std::string(16'385, ' ')},
       CreateFailure::invalid,
       "The sharing service returned an invalid response."},
      {"over-long chunked receipt",
       {201, {}, receipt_json(3) + long_body, "application/json", true},
       CreateFailure::invalid,
       "The sharing service returned an invalid response."},
      {"duplicated key in a receipt",
       {201, {}, receipt_json(3, R"(,"byte_length":3)")},
       CreateFailure::invalid,
       "The sharing service returned an invalid response."},
      {"receipt one byte off",
       {201, {}, receipt_json(4)},
       CreateFailure::invalid,
       "The sharing service returned an invalid share receipt."},
      {"text receipt with a width",
       {201, {}, receipt_json(3, R"(,"width":1)")},
       CreateFailure::invalid,
       "The sharing service returned an invalid content receipt."},
      {"gone",
       {410, {}, ""},
       CreateFailure::gone,
       "The previous share expired or was revoked. Create a link again to start a new share."},
  };
  // One answer is scripted before each request, and the label tells which row failed.
  for (const auto& c : cases) {
    service_->script(c.answer);
    auto result = create_share(endpoint(), text("abc"), kSecret, std::nullopt);
    ASSERT_FALSE(result) << c.label;
    EXPECT_EQ(result.error().kind, c.kind) << c.label;
    EXPECT_EQ(result.error().message, c.sentence) << c.label;
    EXPECT_EQ(result.error().message.find(kSecret), std::string::npos) << c.label;
  }
}

TEST_F(ShareClientTest, AServerOutsideTheTestAuthorityIsNotTrusted) {
  FakeShareService rogue(pki_->rogue_cert(), pki_->rogue_key());
  rogue.script({201, {}, receipt_json(3)});
  // Only the connection target changes. The address and the trusted authority stay as they were,
  // which leaves the certificate as the reason for the failure.
  ServiceEndpoint e = endpoint();
  e.connect_to = rogue.connect_to();
  auto result = create_share(e, text("abc"), kSecret, std::nullopt);
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error().kind, CreateFailure::network);
  EXPECT_EQ(result.error().message,
            "Quorbit could not reach the sharing service. Check your connection and try again.");
  // The connection fails before a request is sent, so the bearer secret does not reach this
  // server.
  EXPECT_TRUE(rogue.requests().empty());
}

TEST_F(ShareClientTest, OnlyAPlainHttpsOriginIsAccepted) {
  EXPECT_EQ(share_origin(endpoint()), "https://share.test");
  // A single trailing slash is accepted and dropped, so paths can be appended to the result.
  EXPECT_EQ(share_origin(ServiceEndpoint{"https://share.test/", "share.test", {}, {}}), "https://share.test");
  std::size_t before = service_->requests().size();
  // The list covers a port (even 443, the https default), a path, a query, a fragment, user
  // information, plain http, a host other than the endpoint's own, a missing scheme and an empty
  // string.
  for (std::string_view origin : {"https://share.test:8443", "https://share.test:443", "https://share.test/api",
                                  "https://share.test/?q", "https://share.test/#f", "https://user:pw@share.test",
                                  "http://share.test", "https://other.test", "share.test", ""}) {
    ServiceEndpoint e = endpoint();
    e.origin = origin;
    EXPECT_EQ(share_origin(e).error(), "The sharing service address is invalid.") << origin;
    // create_share refuses the address by itself; a caller need not have called share_origin
    // first.
    auto result = create_share(e, text("abc"), kSecret, std::nullopt);
    ASSERT_FALSE(result) << origin;
    EXPECT_EQ(result.error().message, "The sharing service address is invalid.") << origin;
  }
  EXPECT_EQ(service_->requests().size(), before);  // refused before any connection
  EXPECT_TRUE(share_origin(built_in_endpoint()));
}

// The values fit 60 seconds plus one for each whole 65,536 bytes: 65,535 bytes still give 60,
// 65,536 give 61, and 20 MiB are 320 such blocks, hence 380.
TEST(ShareClient, UploadTimeouts) {
  EXPECT_EQ(upload_timeout_seconds(1000), 60u);
  EXPECT_EQ(upload_timeout_seconds(65'535), 60u);
  EXPECT_EQ(upload_timeout_seconds(65'536), 61u);
  EXPECT_EQ(upload_timeout_seconds(20 * 1024 * 1024), 380u);
}

}  // namespace
}  // namespace quorbit::desktop::sharing
