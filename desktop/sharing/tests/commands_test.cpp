// The share commands end to end: the creation and link commands against the loopback
// HTTPS fake of the service (trusted through a test certificate authority), with
// shares.json in a folder of the test's own and the events a page receives.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include <fmt/format.h>

#include "core/activity/lease.h"
#include "core/ids/ids.h"
#include "desktop/capture/tests/fixture.h"
#include "desktop/sharing/create.h"
#include "desktop/sharing/links.h"
#include "desktop/sharing/upload.h"
#include "library/tests/png_fixture.h"
#include "tests/fakes/share_service/fake_share_service.h"

namespace quorbit::desktop::sharing {
namespace {

namespace fs = std::filesystem;
using tests::fakes::FakeShareService;
using tests::fakes::ScriptedAnswer;

// The commands called below take no clock argument, so receipts have to be dated by the system
// clock to count as live.
std::uint64_t now_seconds() { return unix_seconds(core::system_clock()); }

// 31 fill characters and an underscore make the 32 an id must have; the fill character tells links
// apart.
std::string link_id(char fill) { return std::string(31, fill) + "_"; }

// Writes the receipt the service would give for exactly this content, since create_share refuses
// one whose length, type or dimensions differ. The default time is taken anew at each call, and
// the link lives for a day from then.
std::string receipt_for(const PreparedContent& p, const std::string& id, std::uint64_t created_at = now_seconds()) {
  // Text has no width, so both keys are left out; an image must have both.
  std::string dims = p.width ? fmt::format(R"(,"width":{},"height":{})", *p.width, *p.height) : "";
  return fmt::format(
      R"({{"id":"{0}","url":"https://share.test/s/{0}","created_at":{1},"expires_at":{2},"mime_type":"{3}","byte_length":{4}{5}}})",
      id, created_at, created_at + 86'400, p.mime_type, p.body.size(), dims);
}

// The fake service is shared by the suite, while each test gets its own SharingState and counts
// requests from its own start.
class ShareCommands : public capture::testing::CaptureApp {
 protected:
  // The certificates come first because the service is started with them.
  static void SetUpTestSuite() {
    pki_dir_ = new fs::path(fs::temp_directory_path() / ("share-pki-" + core::new_uuid()));
    pki_ = new tests::fakes::TestPki(tests::fakes::make_test_pki(*pki_dir_));
    service_ = new FakeShareService(pki_->cert(), pki_->key());
  }
  static void TearDownTestSuite() {
    delete service_;
    delete pki_;
    fs::remove_all(*pki_dir_);
    delete pki_dir_;
  }

  // The base class goes first because h and dir, used right below, belong to it. Listening starts
  // before any command runs, so no event is missed, and the POST count taken here is what
  // new_posts subtracts.
  void SetUp() override {
    CaptureApp::SetUp();
    ServiceEndpoint endpoint{"https://share.test", "share.test", pki_->ca().string(), service_->connect_to()};
    h.manage(std::make_shared<SharingState>(dir / "data" / "Sharing", endpoint));
    listen("shares-changed");
    posts_before_ = count("POST");
  }

  // Counts over the log of the whole suite; each comparison adds 0 or 1.
  static std::size_t count(std::string_view method) {
    std::size_t n = 0;
    for (const auto& r : service_->requests()) n += r.method == method;
    return n;
  }
  std::size_t new_posts() const { return count("POST") - posts_before_; }

  std::string data_url(int seed = 0) {
    return "data:image/png;base64," + core::base64_encode(library::testing::make_png(40, 30, seed));
  }
  // Prepares the picture the way a test can inspect it, so that receipt_for can state the byte
  // length and dimensions the command will compare.
  static PreparedContent prepared_image(const std::string& url) {
    auto p = prepare_data_url(url);
    EXPECT_TRUE(p) << p.error();
    return *p;
  }
  // Reads the file from disk, so tests see what was really saved. The origin must be the
  // endpoint's, because the url of each stored record is checked against it.
  ShareStore stored() {
    auto store = load_store(dir / "data" / "Sharing", "https://share.test");
    EXPECT_TRUE(store) << store.error();
    return store ? *store : ShareStore{};
  }
  std::string clipboard_text() {
    auto text = h.clipboard().read_text().get();
    return text.value_or("");
  }

  static inline fs::path* pki_dir_ = nullptr;
  static inline tests::fakes::TestPki* pki_ = nullptr;
  static inline FakeShareService* service_ = nullptr;
  std::size_t posts_before_ = 0;
};

TEST_F(ShareCommands, TheSameScreenshotSharedTwiceIsUploadedOnceAndFreshMakesASecondLink) {
  std::string url = data_url();
  auto p = prepared_image(url);
  // The second call below has to be answered from the store: a second POST would show in
  // new_posts.
  service_->script({201, {}, receipt_for(p, link_id('a'))});

  auto first = create_share(h, "editor-2", url, std::string("capture-1"));
  ASSERT_TRUE(first) << first.error();
  // A different editor window asks this time. Reuse goes by the content and its source, not by the
  // window.
  auto second = create_share(h, "editor", url, std::string("capture-1"));
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(new_posts(), 1u);
  EXPECT_EQ((*first)["id"], link_id('a'));
  EXPECT_EQ((*second)["url"], (*first)["url"]);
  EXPECT_EQ((*first)["copied"], true);
  EXPECT_EQ((*first)["source_id"], "capture-1");
  EXPECT_EQ(clipboard_text(), "https://share.test/s/" + link_id('a'));
  settle();
  EXPECT_EQ(events_named("shares-changed"), 1u);  // the reuse stores nothing

  // Another source of the same picture is another link; so is a fresh library share.
  service_->script({201, {}, receipt_for(p, link_id('b'))});
  // The digest is the same as before, but the source differs, so the existing entry does not match
  // and a second one is added.
  auto other = create_share(h, "editor", url, std::string("capture-2"));
  ASSERT_TRUE(other) << other.error();
  EXPECT_EQ((*other)["id"], link_id('b'));
  EXPECT_EQ(new_posts(), 2u);
  EXPECT_EQ(stored().entries.size(), 2u);

  // The upload went out as a plain PNG with our bearer secret, which shares.json keeps.
  const auto request = service_->requests().back();
  EXPECT_EQ(request.body, p.body);
  // New entries are appended, so index 1 belongs to the latest upload.
  EXPECT_EQ(request.headers.find("authorization")->second, "Bearer " + stored().entries[1].secret);
}

TEST_F(ShareCommands, FreshUploadsAgainUnderANewSecret) {
  auto p = prepare_text("hello");
  ASSERT_TRUE(p);
  service_->script({201, {}, receipt_for(*p, link_id('c'))});
  ASSERT_TRUE(upload_and_copy(h, *p, std::string("item"), false));
  service_->script({201, {}, receipt_for(*p, link_id('d'))});
  // The last argument asks for a new link although the text and source match an entry that is
  // still live. The first entry stays beside the new one, because its secret is needed to revoke
  // the first link.
  auto again = upload_and_copy(h, *p, std::string("item"), true);
  ASSERT_TRUE(again) << again.error();
  EXPECT_EQ(again->record.id, link_id('d'));
  auto entries = stored().entries;
  ASSERT_EQ(entries.size(), 2u);
  // Each link needs a secret of its own; with a shared one, the two uploads would carry the same
  // credential.
  EXPECT_NE(entries[0].secret, entries[1].secret);
  EXPECT_EQ(new_posts(), 2u);
}

TEST_F(ShareCommands, AGoneAnswerRemovesOnlyThatEntry) {
  auto kept = prepare_text("kept");
  ASSERT_TRUE(kept);
  service_->script({201, {}, receipt_for(*kept, link_id('e'))});
  ASSERT_TRUE(upload_and_copy(h, *kept, std::nullopt, false));
  service_->script({410, {}, ""});
  auto gone_text = prepare_text("gone");
  // A 410 to an upload means its secret is spent, so the entry is taken out and the next attempt
  // begins with a new one. Compare the 503 in the next test, where the entry stays.
  auto gone = upload_and_copy(h, *gone_text, std::nullopt, false);
  ASSERT_FALSE(gone);
  EXPECT_EQ(gone.error(), "The previous share expired or was revoked. Create a link again to start a new share.");
  auto entries = stored().entries;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].record->id, link_id('e'));
}

TEST_F(ShareCommands, ARefusedUploadKeepsItsPendingEntryAndTheRetryUsesTheSameSecret) {
  auto p = prepare_text("retry me");
  ASSERT_TRUE(p);
  service_->script({503, {{"Retry-After", "30"}}, ""});
  ASSERT_FALSE(upload_and_copy(h, *p, std::nullopt, false));
  // The failed upload leaves an entry with its secret but a null record, which is the pending
  // state.
  auto pending = stored().entries;
  ASSERT_EQ(pending.size(), 1u);
  EXPECT_FALSE(pending[0].record);
  service_->script({201, {}, receipt_for(*p, link_id('f'))});
  // The retry matches the pending entry by digest and source and fills in its record, so the list
  // still has one entry.
  ASSERT_TRUE(upload_and_copy(h, *p, std::nullopt, false));
  auto linked = stored().entries;
  ASSERT_EQ(linked.size(), 1u);
  EXPECT_EQ(linked[0].secret, pending[0].secret);
  EXPECT_TRUE(linked[0].record);
  // A second upload of a secret under way is refused while the first holds its claim.
  auto claim = InFlight::claim(h.state<SharingState>(), linked[0].secret);
  // Success here also shows that the finished uploads left no claim on this secret behind.
  ASSERT_TRUE(claim);
  EXPECT_EQ(InFlight::claim(h.state<SharingState>(), linked[0].secret).error(),
            "This item is already being uploaded. Wait for it to finish, then try again.");
}

// prepare_entry_with works on a plain list and a given time, so the limits can be tried exactly,
// without the file or the service.
TEST_F(ShareCommands, PrepareEntryDropsExpiredEntriesAndRefusesAFullList) {
  std::vector<StoredShare> entries;
  std::uint64_t now = 1'000'000;
  // The digests are the index written as 64 hex digits, so an entry can be looked up by its
  // number. All 500 are pending and ten seconds old.
  for (std::size_t i = 0; i < kMaxEntries; ++i)
    entries.push_back({new_secret(), fmt::format("{:064x}", i), std::nullopt, now - 10, std::nullopt});
  entries.push_back({new_secret(), std::string(64, 'f'), std::nullopt, now - kPendingLifetime, std::nullopt});
  // The list starts with 501 entries. The last has reached kPendingLifetime and is dropped, but
  // 500 remain, so there is no room for the new digest. The dropping takes effect even though the
  // call fails.
  EXPECT_EQ(prepare_entry_with(entries, std::string(64, 'e'), std::nullopt, now, true).error(),
            "Your saved share list is full. Revoke a link or wait for links to expire before sharing again.");
  EXPECT_EQ(entries.size(), kMaxEntries);  // the pending entry of exactly a day ago went
  // Digest 7 with no source matches a pending entry, so its index is returned; nothing is added
  // and the full list is no obstacle.
  EXPECT_EQ(prepare_entry_with(entries, fmt::format("{:064x}", 7), std::nullopt, now, true), 7u);
  // The same digest with source "x" does not match entry 7, whose source is null. It would need a
  // new entry, which the full list refuses. The first 29 characters are enough to recognise the
  // sentence.
  EXPECT_EQ(prepare_entry_with(entries, fmt::format("{:064x}", 7), std::string("x"), now, true).error().substr(0, 29),
            "Your saved share list is full");
  EXPECT_EQ(new_secret().size(), 64u);
}

TEST_F(ShareCommands, LinksAreListedNewestFirstAndOnlyLiveOnesAreCopiedOrOpened) {
  std::uint64_t now = now_seconds();
  ShareStore store;
  // Adds one entry directly, with creation and expiry chosen by the test. An entry that is not
  // linked gets a null record and so counts as pending.
  auto entry = [&](char fill, std::uint64_t created, std::uint64_t expires, bool linked) {
    ShareRecord r{
        link_id(fill), "https://share.test/s/" + link_id(fill), created, expires, "text/plain", 3, {}, {}, {}};
    store.entries.push_back(
        {new_secret(), std::string(64, 'a'), std::nullopt, created, linked ? std::optional(r) : std::nullopt});
  };
  entry('a', now - 100, now + 500, true);
  entry('b', now - 50, now + 500, true);
  entry('c', now - 100, now + 500, true);  // same time as 'a': file order
  entry('d', now - 200, now, true);        // expires exactly now: not live
  entry('e', now - 10, now + 500, false);  // pending
  // The commands read shares.json anew at each call, so writing the file is enough to set the
  // scene.
  ASSERT_TRUE(save_store(dir / "data" / "Sharing", store));

  auto list = list_shares(h);
  ASSERT_TRUE(list) << list.error();
  std::vector<std::string> ids;
  for (const auto& r : *list) ids.push_back(r["id"]);
  // The link 'b' is the newest. 'a' and 'c' share a creation time, so sorting must keep their
  // stored order. 'd' and 'e' are left out.
  EXPECT_EQ(ids, (std::vector<std::string>{link_id('b'), link_id('a'), link_id('c')}));
  // Comparing the dumped text also checks the order of the keys and the nulls for absent fields.
  EXPECT_EQ((*list)[0].dump(), record_json(*store.entries[1].record).dump());

  ASSERT_TRUE(copy_share_link(h, link_id('b')));
  EXPECT_EQ(clipboard_text(), "https://share.test/s/" + link_id('b'));
  // An expired link, a pending entry and an unknown id all get the same sentence. A pending entry
  // has no record and therefore no id to be found by.
  for (char fill : {'d', 'e', 'z'}) {
    EXPECT_EQ(copy_share_link(h, link_id(fill)).error(), "This link has expired or is no longer available.");
    EXPECT_EQ(open_share_link(h, link_id(fill)).error(), "This link has expired or is no longer available.");
  }

  // Opening hands the address to the opener as its one argument.
  fs::path opened = dir / "opened.txt";
  fs::path opener = dir / "opener.sh";
  // The script prints each argument on a line of its own, so a second argument would show up as an
  // extra line. The stream is a temporary and closes at the end of this statement, so the script
  // is complete before it is run.
  std::ofstream(opener) << "#!/bin/sh\nprintf '%s\\n' \"$@\" > '" << opened.string() << "'\n";
  // Without the execute permission the script could not be started.
  fs::permissions(opener, fs::perms::owner_all);
  ::setenv("QUORBIT_OPENER", opener.c_str(), 1);
  // The variable is set around this one call only, so later tests do not inherit the script.
  auto result = open_share_link(h, link_id('a'));
  ::unsetenv("QUORBIT_OPENER");
  ASSERT_TRUE(result) << result.error();
  std::stringstream got;
  got << std::ifstream(opened).rdbuf();
  EXPECT_EQ(got.str(), "https://share.test/s/" + link_id('a') + "\n");
}

TEST_F(ShareCommands, ARevokeRemovesTheReceiptOnlyWhenTheServiceSaysItIsGone) {
  struct Case {
    int status;
    bool removed;
  };
  // 404 and 410 count as success because the link is gone either way. A 200 is not an expected
  // answer to DELETE, so the entry stays and the user can try again with its secret.
  for (Case c : {Case{204, true}, Case{404, true}, Case{410, true}, Case{200, false}}) {
    SCOPED_TRACE(c.status);
    // Each round starts with an empty store, so entry 0 below is the one just uploaded.
    fs::remove_all(dir / "data" / "Sharing");
    auto p = prepare_text(fmt::format("revoke {}", c.status));
    service_->script({201, {}, receipt_for(*p, link_id('r'))});
    ASSERT_TRUE(upload_and_copy(h, *p, std::nullopt, false));
    // Read before revoking, since the entry and its secret may be gone afterwards.
    std::string secret = stored().entries.at(0).secret;
    // The upload's own event has to be in before the count is taken, or it would be mistaken for
    // one from the revoke.
    settle();
    std::size_t events = events_named("shares-changed");

    service_->script({c.status, {}, ""});
    auto revoked = delete_share(h, link_id('r'));
    const auto request = service_->requests().back();
    EXPECT_EQ(request.method, "DELETE");
    EXPECT_EQ(request.path, "/api/shares/" + link_id('r'));
    EXPECT_EQ(request.body, "");
    // The secret that authorised the upload is the one that authorises the removal.
    EXPECT_EQ(request.headers.find("authorization")->second, "Bearer " + secret);
    settle();
    EXPECT_EQ(revoked.has_value(), c.removed);
    EXPECT_EQ(stored().entries.empty(), c.removed);
    EXPECT_EQ(events_named("shares-changed"), events + (c.removed ? 1 : 0));
    if (!c.removed) {
      EXPECT_EQ(revoked.error(), "The sharing service returned an unexpected response. Please try again later.");
    }
  }
  // No entry has this id, so there is no secret to revoke with.
  EXPECT_EQ(delete_share(h, link_id('q')).error(), "This link is no longer available.");
}

// Runs a successful upload, a refused one, a listing and a revoke, gathers what they print, send
// and return, and searches it for the secrets the service received.
TEST_F(ShareCommands, TheSecretReachesNoStderrLineEventOrResult) {
  ::testing::internal::CaptureStderr();
  auto p = prepare_text("secret keeping");
  service_->script({201, {}, receipt_for(*p, link_id('s'))});
  auto created = create_text_share(h, "text-editor-5", "secret keeping", std::nullopt);
  service_->script({429, {}, R"({"code":"request_rate_limit","limit":null})"});
  auto refused = create_text_share(h, "text-editor-5", "another text", std::string("src"));
  auto listed = list_shares(h);
  service_->script({204, {}, ""});
  auto revoked = delete_share(h, link_id('s'));
  settle();
  // The capture ends before the first assertion, because a failing ASSERT leaves the test at once
  // and would leave stderr redirected.
  std::string err = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(created && listed && revoked);
  ASSERT_FALSE(refused);

  std::vector<std::string> secrets;
  // The secrets are taken from what the service received, so that of the refused upload is
  // included. Cutting 7 characters removes "Bearer " with its space.
  for (const auto& r : service_->requests()) {
    auto auth = r.headers.find("authorization");
    if (auth != r.headers.end()) secrets.push_back(auth->second.substr(7));
  }
  ASSERT_FALSE(secrets.empty());
  std::string seen = err + created->dump() + refused.error() + listed->dump();
  {
    // Messages may be added from another thread, so the list is read under its mutex.
    std::lock_guard lock(backend->mutex);
    for (const auto& m : backend->messages) seen += m;
  }
  for (const auto& secret : secrets) {
    // A wrongly cut secret would never be found and the search below would prove nothing, so its
    // length is checked first.
    ASSERT_EQ(secret.size(), 64u);
    EXPECT_EQ(seen.find(secret), std::string::npos);
  }
}

TEST_F(ShareCommands, EachCommandChecksItsCallingWindowAndSourceBeforeAnyUpload) {
  std::string url = data_url();
  struct Case {
    // Holding each call as a function lets commands with different arguments share one table and
    // run only in the loop.
    std::function<ShareAnswer()> call;
    std::string sentence;
  };
  // The near misses matter most. "editorial" begins with "editor" but is neither that window nor
  // "editor-" with a suffix; "text-editor" lacks the suffix that "text-editor-5" has; "library-2"
  // is refused where "library" is accepted. Text made only of spaces counts as empty.
  std::vector<Case> cases{
      {[&] { return create_share(h, "library", url, std::nullopt); }, "Create this share from the screenshot editor."},
      {[&] { return create_share(h, "editorial", url, std::nullopt); },
       "Create this share from the screenshot editor."},
      {[&] { return create_text_share(h, "text-editor", "t", std::nullopt); },
       "Create this share from the text editor."},
      {[&] { return create_library_share(h, "library-2", "x", false); }, "Create this share from the library."},
      {[&] { return create_share(h, "editor", url, std::string("")); }, "This screenshot identifier is invalid."},
      {[&] { return create_text_share(h, "text-editor-1", "   ", std::nullopt); },
       "Add some text before creating a share link."},
      {[&] { return create_share(h, "editor", "data:image/jpeg;base64,AAAA", std::nullopt); },
       "Share links require a PNG screenshot."},
      {[&] { return create_preview_share(h, "preview-nobody", "c1"); },
       "This preview is no longer available. Share from its editor instead."},
  };
  for (const auto& c : cases) {
    auto answer = c.call();
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error(), c.sentence);
  }
  EXPECT_EQ(new_posts(), 0u);
  // The file is missing as well, so these checks come before a pending entry is stored.
  EXPECT_FALSE(fs::exists(dir / "data" / "Sharing" / "shares.json"));
}

TEST_F(ShareCommands, LibraryItemsAreSharedByKindAndAWaitingRestartRefusesEveryShare) {
  // Puts a text item straight into the library and passes on its id. The return type is spelled
  // out because the lambda returns both an id and unexpected errors.
  auto text_item =
      library_service::with_slot(h, [](library_service::LibrarySlot& slot) -> std::expected<std::string, std::string> {
        auto lib = library_service::store(slot);
        if (!lib) return std::unexpected(lib.error());
        library::NewItem item;
        item.id = core::new_uuid();
        item.context = {"text", "2026-01-02T03:04:05.000Z", {}, "library text", std::nullopt};
        item.payload = library::NewText{"library text"};
        auto made = (*lib)->ingest(item, std::nullopt);
        if (!made) return std::unexpected(made.error().message);
        return made->id;
      });
  ASSERT_TRUE(text_item) << text_item.error();
  // Prepared from the same words as the item, so the receipt's 12 bytes agree with what the
  // command uploads.
  auto p = prepare_text("library text");
  service_->script({201, {}, receipt_for(*p, link_id('l'))});
  auto shared = create_library_share(h, "library", *text_item, std::nullopt);
  ASSERT_TRUE(shared) << shared.error();
  EXPECT_EQ((*shared)["mime_type"], "text/plain");
  // The item's own id serves as the source of the share.
  EXPECT_EQ((*shared)["source_id"], *text_item);

  // The callback returns nullopt, raising no objection, so the relaunch is approved and the gate
  // is closed to new work.
  ASSERT_TRUE(core::activity::installation_gate().approve_relaunch([] { return std::nullopt; }));
  auto refused = create_library_share(h, "library", *text_item, true);
  // The gate is reached through a global function and would stay closed for later tests, so it is
  // reopened before an assertion can end this one.
  core::activity::installation_gate().withdraw();
  EXPECT_EQ(refused.error(), core::activity::kRestartingSentence);
  // Only the first share reached the service; the refused one sent nothing.
  EXPECT_EQ(new_posts(), 1u);
}

}  // namespace
}  // namespace quorbit::desktop::sharing
