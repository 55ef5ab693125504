// The import from Ostrand over a data folder made at test time: its library (sidecars,
// pictures, the folder database) into a real library, its clipboard history into a
// real clipboard store, the message, and Ostrand's folder left byte for byte as it was.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "core/settings/changes.h"
#include "core/settings/state.h"
#include "core/sqlite/sqlite.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/imports/ostrand/ostrand_import.h"
#include "desktop/imports/ostrand/ostrand_library.h"
#include "desktop/imports/tests/import_fixture.h"
#include "desktop/library_window/commands.h"

namespace quorbit::desktop::imports::testing {
namespace {

namespace os = ostrand;
namespace ch = clipboard_history;
namespace lib = library_window;

// Adds a clipboard history, its store and the settings to the image import fixture. The source
// folder is only named here; a test fills it with make_library() or make_clipboard(), and one that
// calls neither sees it as absent.
struct OstrandTest : ImportTest {
  fs::path root = data / "Ostrand";
  std::shared_ptr<ch::ClipboardHistory> history = std::make_shared<ch::ClipboardHistory>();
  std::shared_ptr<core::settings::SettingsState> settings;

  void SetUp() override {
    ImportTest::SetUp();
    // The app and the test share this object, so entries imported through the app can be read back
    // through the history member.
    app.manage(history);
    auto store = clipboard::Store::open(data / "ClipboardHistory");
    ASSERT_TRUE(store) << store.error().message;
    settings = std::shared_ptr<core::settings::SettingsState>(
        core::settings::SettingsState::open(data / "settings.json").value());
    app.manage(settings);
    core::settings::SettingsHooks hooks;
    // Passes each changed setting on to the history. The limit test needs this, because the import
    // raises the limit while the history is already in use.
    hooks.apply_clipboard_history = [this](const core::settings::Settings& s) { ch::apply_settings(app, s); };
    app.manage(std::make_shared<core::settings::SettingChanges>(*settings, app.events(), hooks));
    // The settings go in first, because the next line takes the retention from the history's
    // configuration. The store is handed over last, once it has that retention, and must not be
    // used here afterwards.
    ch::apply_settings(app, settings->snapshot().value());
    (void)store->set_retention(history->config().retention, records::now_ms());
    history->install_store(std::move(*store));
  }

  // The stem ties files together: the picture and thumbnail of an item carry the same stem as its
  // sidecar.
  void sidecar(const std::string& stem, const std::string& json) { write(root / "Library" / (stem + ".json"), json); }

  // Ostrand's library: an image in C (under B under A), a link with its thumbnail, a text,
  // a trashed item, a damaged sidecar and a file that is no sidecar.
  void make_library() {
    png(root / "Library" / "2024--image.png", 7);
    // The padded title, the padded tag and the empty tag are there to be cleaned up: "  Chart  "
    // becomes "Chart", and the tags become "a" and "b".
    sidecar("2024--image",
            R"({"item_id":"image-1","title":"  Chart  ","note":"n","description":"d","tags":["a"," b ",""],)"
            R"("payload":{"kind":"image","capture_kind":"display"},"captured_at":"2024-01-02T03:04:05Z",)"
            R"("created_at":"2024-01-02T03:04:05Z","folder_id":"C","source_application_name":"Ostrand Beta"})");
    convert(root / "Library" / "2024--link-thumbnail.jpg", "", 8);
    // The captured_at value is no timestamp and the address has spaces around it; the link is
    // expected to come in all the same.
    sidecar("2024--link", R"({"item_id":"link-1","payload":{"kind":"link","url":" https://example.com/a "},)"
                          R"("captured_at":"x","created_at":"2024-01-03T00:00:00Z"})");
    sidecar("2024--text", R"({"item_id":"text-1","title":"T","body":" words ","payload":{"kind":"text"},)"
                          R"("captured_at":"2024-01-04T00:00:00Z","created_at":"2024-01-04T00:00:00Z"})");
    // The trashed_at time makes this item skipped, not failed.
    sidecar("2024--trashed",
            R"({"item_id":"gone","payload":{"kind":"text"},"body":"x","trashed_at":"2024-02-01T00:00:00Z",)"
            R"("captured_at":"2024-01-05T00:00:00Z","created_at":"2024-01-05T00:00:00Z"})");
    // A lone brace is not valid JSON, so this is the one sidecar that counts as failed.
    sidecar("2024--damaged", "{");
    // The name has no "--", so the file is passed over entirely and appears in none of the counts,
    // although its JSON can be read.
    sidecar("nodashes", R"({"item_id":"never"})");
    auto db = core::sqlite::Database::open(root / "ostrand.sqlite3");
    ASSERT_TRUE(db);
    // The rows form a chain, C in B in A. That is one level deeper than the import keeps, so the
    // picture filed in C ends up in B.
    ASSERT_TRUE(
        db->exec("CREATE TABLE library_folders (folder_id TEXT, parent_folder_id TEXT, name TEXT);"
                 "INSERT INTO library_folders VALUES ('A', NULL, 'A'), ('B', 'A', 'B'), ('C', 'B', 'C');"));
  }

  // Ostrand's clipboard index: `texts` text entries copied in the last hours, and one
  // picture with its image and thumbnail.
  void make_clipboard(int texts) {
    // The JSON is put together by hand. Each text entry ends with a comma and the picture closes
    // the array, so the picture has to stay last; with no texts at all the result is still valid.
    std::string index = "[";
    // Every entry gets its own time, one second older than the one before. For 1,999 texts the
    // oldest is 10 + 1,998 = 2,008 seconds old, a little over half an hour.
    for (int i = 0; i < texts; ++i)
      index += fmt::format(R"({{"identifier":"{}","kind":"text","payloadText":"entry {}","copiedAt":"{}"}},)",
                           core::new_uuid(), i,
                           core::format_rfc3339(std::chrono::system_clock::now() - std::chrono::seconds(10 + i)));
    // The id is in capitals here and in the file names, whereas the store is asked for it in small
    // letters later.
    std::string picture = "0E9A6B2C-1111-4222-8333-444455556666";
    index += fmt::format(R"({{"identifier":"{}","kind":"image","copiedAt":"{}","payloadByteCount":100,)"
                         R"("imagePixelWidth":24,"imagePixelHeight":24}}])",
                         picture, core::format_rfc3339(std::chrono::system_clock::now()));
    write(root / "ClipboardHistory" / "index.json", index);
    png(root / "ClipboardHistory" / "Images" / (picture + ".png"), 9);
    convert(root / "ClipboardHistory" / "Thumbnails" / (picture + ".jpg"), "", 10);
  }

  // Every file below Ostrand's folder with its bytes.
  std::map<std::string, std::string> snapshot() {
    // Comparing two of these maps finds a changed, added, removed or renamed file, including any
    // that opening the database might leave beside it. Empty folders are not noticed.
    std::map<std::string, std::string> out;
    for (const auto& entry : fs::recursive_directory_iterator(root)) {
      if (!entry.is_regular_file()) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      std::ostringstream s;
      s << in.rdbuf();
      out[entry.path().string()] = s.str();
    }
    return out;
  }
};

TEST_F(OstrandTest, TheLibraryComesInOnceWithItsFoldersAndOstrandStaysUntouched) {
  make_library();
  auto before = snapshot();
  auto report = os::run(app, root, os::OstrandImportScope::library);
  ASSERT_TRUE(report) << report.error();
  // Imported are the image, the link and the text; skipped is the trashed item; failed is the
  // damaged sidecar.
  EXPECT_EQ((*report)["library"], (core::json::Value{{"imported", 3}, {"skipped", 1}, {"failed", 1}}));
  EXPECT_TRUE((*report)["clipboard"].is_null());
  EXPECT_EQ((*report)["message"], "Imported 3 library items from Ostrand. 1 item could not be read.");
  EXPECT_EQ(snapshot(), before);

  // Ids are the version 5 UUIDs of Ostrand's ids.
  EXPECT_EQ(os::item_uuid("image-1"), "4396c66e-920a-5135-8b80-d9cd30800a93");
  auto image = lib::library_get(app, os::item_uuid("image-1"));
  ASSERT_TRUE(image) << image.error();
  auto link = lib::library_get(app, os::item_uuid("link-1"));
  ASSERT_TRUE(link) << link.error();
  EXPECT_TRUE(lib::library_get(app, os::item_uuid("text-1")));
  EXPECT_FALSE(lib::library_get(app, os::item_uuid("gone")));

  // The A/B/C item sits in B under A.
  auto folders = lib::library_folders(app);
  ASSERT_TRUE(folders);
  std::string a, b;
  // The ids are collected in one pass and the parent is checked in a second, so the test doesn't
  // rely on A being listed before B.
  for (const auto& f : *folders) {
    if (f["name"] == "A") a = f["id"];
    if (f["name"] == "B") b = f["id"];
    EXPECT_NE(f["name"], "C");
  }
  for (const auto& f : *folders)
    if (f["name"] == "B") {
      EXPECT_EQ(f["parent_id"], a);
      EXPECT_EQ(f["count"], 1);
    }

  // A second run finds nothing new.
  auto again = os::run(app, root, os::OstrandImportScope::library);
  ASSERT_TRUE(again) << again.error();
  // Only the beginning is compared, as more sentences may follow it.
  EXPECT_TRUE((*again)["message"].get<std::string>().starts_with("Nothing new to import from Ostrand."));
  // The three items that are now known plus the trashed one make 4.
  EXPECT_EQ((*again)["library"]["skipped"], 4);
  EXPECT_EQ(snapshot(), before);

  // Undone, then imported again: the items come back out of the Trash.
  auto last = lib::library_last_import(app);
  ASSERT_TRUE(last && !last->is_null());
  EXPECT_EQ((*last)["source"], "Ostrand");
  ASSERT_TRUE(lib::library_undo_import(app, (*last)["id"].get<std::string>()));
  auto back = os::run(app, root, os::OstrandImportScope::library);
  ASSERT_TRUE(back);
  // Items that lie in the Trash count as imported when they are brought back, not as already
  // known.
  EXPECT_EQ((*back)["library"]["imported"], 3);
}

TEST_F(OstrandTest, PreparedItemsKeepTheirTitlesNotesTagsAndSource) {
  make_library();
  auto library = os::read(root / "Library", root / "ostrand.sqlite3");
  ASSERT_TRUE(library);
  EXPECT_EQ(library->failed, 1u);
  // Counting goes by file name alone, so the damaged and the trashed sidecar are included.
  EXPECT_EQ(os::count(root / "Library"), 5u);  // "nodashes.json" is no sidecar
  // The first item is the image: its stem sorts before those of the other readable sidecars.
  auto ready = os::prepare(library->items[0], library->folders);
  // There are three possible results: an error, an empty value for an item to skip, and a prepared
  // item.
  ASSERT_TRUE(ready && *ready) << (ready ? "skipped" : ready.error());
  const auto& item = (*ready)->item;
  EXPECT_EQ(item.title, "Chart");
  // The note and the description are joined into one note with a blank line between them.
  EXPECT_EQ(item.note, "n\n\nd");
  EXPECT_EQ(item.tags, (std::vector<std::string>{"a", "b"}));
  EXPECT_EQ(item.context.capture_mode, "screen");
  // The time is rewritten with milliseconds, so it differs from the sidecar's text.
  EXPECT_EQ(item.context.captured_at, "2024-01-02T03:04:05.000Z");
  ASSERT_EQ(item.context.sources.size(), 1u);
  EXPECT_EQ(item.context.sources[0].app, "Ostrand");
  EXPECT_EQ(item.context.sources[0].bundle_id, std::string(os::bundle_identifier));
  // The path stops at B, as C lies too deep.
  EXPECT_EQ((*ready)->folder_path, (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE((*ready)->analyse);

  // A corrupt database: no folders, no complaint.
  write(data / "broken.sqlite3", "not a database");
  EXPECT_TRUE(os::read_folders(data / "broken.sqlite3").empty());
}

TEST_F(OstrandTest, TheClipboardLimitIsRaisedBeforeInsertionAndTheMessageSaysSo) {
  // The limit starts below what is coming: 1,999 texts and one picture are 2,000 entries. If it
  // were raised only after insertion, the store could already have dropped some.
  ASSERT_TRUE(app.state<core::settings::SettingChanges>().set_setting("clipboard_history_max_entries", 1000));
  make_clipboard(1999);
  make_library();
  auto before = snapshot();
  auto report = os::run(app, root, os::OstrandImportScope::clipboard_and_library);
  ASSERT_TRUE(report) << report.error();
  auto limit = settings->snapshot().value().clipboard_history_max_entries;
  // The exact new limit is left open; it must only hold everything. The expected message below is
  // therefore built from the value that was read.
  EXPECT_GE(limit, 2000);
  EXPECT_EQ((*report)["clipboard"], (core::json::Value{{"imported", 2000}, {"skipped", 0}}));
  EXPECT_EQ((*report)["message"],
            "Imported 2,000 clipboard entries and 3 library items from Ostrand. To keep "
            "everything, clipboard history now holds up to " +
                os::count(static_cast<std::uint64_t>(limit), "entry", "entries") + ". 1 item could not be read.");
  EXPECT_EQ(snapshot(), before);
  // The picture came in with its image and its thumbnail.
  auto picture = history->with_store([](clipboard::Store& store) {
    return store.get("0e9a6b2c-1111-4222-8333-444455556666") ? *store.get("0e9a6b2c-1111-4222-8333-444455556666")
                                                             : clipboard::Entry{};
  });
  ASSERT_TRUE(picture);
  EXPECT_TRUE(picture->thumbnail.has_value());

  // Everything is known the second time.
  auto again = os::run(app, root, os::OstrandImportScope::clipboard);
  ASSERT_TRUE(again) << again.error();
  // This run covers the clipboard only, so the message doesn't mention the damaged sidecar.
  EXPECT_EQ((*again)["message"], "Nothing new to import from Ostrand. Not imported: 2,000 already in your history.");
}

TEST(OstrandText, CountsAndListsAreWrittenAsTheMessageNeedsThem) {
  EXPECT_EQ(os::count(1000, "day", "days"), "1,000 days");
  EXPECT_EQ(os::count(1234567, "item", "items"), "1,234,567 items");
  // Only 1 takes the singular; 0 takes the plural.
  EXPECT_EQ(os::count(1, "day", "days"), "1 day");
  EXPECT_EQ(os::count(0, "library item", "library items"), "0 library items");
  EXPECT_EQ(os::listed({"a"}), "a");
  EXPECT_EQ(os::listed({"a", "b"}), "a and b");
  // Commas separate all but the last two, which are joined by "and" with no comma before it.
  EXPECT_EQ(os::listed({"a", "b", "c"}), "a, b and c");
}

TEST_F(OstrandTest, NothingToImportSaysWhy) {
  // Nothing has created the source folder in this test. Both scopes return an error instead of an
  // empty report, each with its own sentence.
  auto none = os::run(app, root, os::OstrandImportScope::clipboard);
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error(), "Ostrand's data was not found on this computer.");
  auto library = os::run(app, root, os::OstrandImportScope::library);
  ASSERT_FALSE(library);
  EXPECT_EQ(library.error(), "Ostrand's library was not found on this computer.");
}

}  // namespace
}  // namespace quorbit::desktop::imports::testing
