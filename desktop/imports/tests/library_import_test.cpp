// The image import against a real library over folders made at test time: outcomes
// and their sentences, the folders it mirrors, filing batches, undo, cancelling, the
// one-job rule and the scan limits.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <map>

#include "desktop/imports/library_import/job.h"
#include "desktop/imports/tests/import_fixture.h"
#include "desktop/library_window/commands.h"

namespace quorbit::desktop::imports::testing {
namespace {

namespace lib = library_window;
using Outcome = std::pair<std::string, std::string>;

// File name → (status, message) of a report's results.
std::map<std::string, std::pair<std::string, std::string>> outcomes(const core::json::Value& report) {
  // The map is keyed by bare file name, so a test that reads it must not use the same name in two
  // folders: the later item would replace the earlier one. A null message becomes "", which lets a
  // plain success compare equal to Outcome("imported", "").
  std::map<std::string, std::pair<std::string, std::string>> out;
  for (const auto& item : report["items"])
    out[fs::path(item["path"].get<std::string>()).filename().string()] = {
        item["status"].get<std::string>(), item["message"].is_null() ? "" : item["message"].get<std::string>()};
  return out;
}

// Returns the id of the first folder with that name, or "" when there is none, so a caller should
// check for "" before comparing ids with it.
std::string folder_id(const core::json::Value& folders, const std::string& name) {
  for (const auto& f : folders)
    if (f["name"] == name) return f["id"].get<std::string>();
  return "";
}

// The tree holds eleven paths that need an outcome: six importable pictures, three that are
// skipped and two that fail. The hidden PNG sources that convert() makes are removed before the
// import runs, so they don't count.
TEST_F(ImportTest, AFolderOfMixedFilesKeepsItsSubfoldersAndGivesEveryPathAnOutcome) {
  fs::path trips = files / "Trips";
  auto a = png(trips / "a.png", 1);
  convert(trips / "b.jpg", "", 2);
  convert(trips / "c.webp", "", 3);
  // Two 8x8 frames make this GIF an animation. The command needs ImageMagick, and the assertion
  // stops the test here if it can't run.
  ASSERT_EQ(std::system(("convert -size 8x8 xc:red xc:blue -loop 0 '" + (trips / "anim.gif").string() + "'").c_str()),
            0);
  png(trips / "Rome" / "r.png", 4);
  convert(trips / "Paris" / "p.jpg", "", 5);
  // Half of the bytes keep the PNG signature at the front but lose the end of the picture, so the
  // file is recognised as a PNG and then fails to decode.
  auto whole = library::testing::make_png(256, 256, 6);
  write(trips / "cut.png", whole.substr(0, whole.size() / 2));
  // The length is passed because the text contains zero bytes, at which a plain C string would
  // end: 4 + 8 + 4 + 8 = 24. The literal is split after \x18 because the "f" of "ftyp" is itself a
  // hex digit and would be read as part of the escape.
  const std::string heic(
      "\0\0\0\x18"
      "ftypheic\0\0\0\0mif1heic",
      24);
  // The same bytes go under two names. The .heic extension is not supported, so that file is
  // skipped; the .png extension is, so fake.png is opened and fails on its content.
  write(trips / "photo.heic", heic);
  write(trips / "fake.png", heic);
  write(trips / "notes.txt", "notes");
  // The target, a.png, is in the same folder and is imported itself, so a followed link would show
  // up as a seventh imported picture.
  fs::create_symlink(a, trips / "link.png");

  auto report = import(request({trips.string()}));
  ASSERT_TRUE(report) << report.error();
  const std::string supported = "Supported images: PNG, JPEG, WebP, TIFF, GIF and BMP.";
  const std::string still = "Imported as a still image; animation and additional pages are not retained.";
  auto seen = outcomes(*report);
  EXPECT_EQ(seen["a.png"], Outcome("imported", ""));
  EXPECT_EQ(seen["b.jpg"], Outcome("imported", ""));
  // This WebP was converted from a single still PNG, yet it carries the notice as well: the
  // sentence doesn't prove that the source was animated.
  EXPECT_EQ(seen["c.webp"], Outcome("imported", still));
  EXPECT_EQ(seen["anim.gif"], Outcome("imported", still));
  EXPECT_EQ(seen["r.png"].first, "imported");
  EXPECT_EQ(seen["p.jpg"].first, "imported");
  EXPECT_EQ(seen["cut.png"].first, "failed");
  // Only the start is compared, because the rest of the sentence describes the particular decoding
  // error.
  EXPECT_TRUE(seen["cut.png"].second.starts_with("This image is damaged or unsupported: ")) << seen["cut.png"].second;
  EXPECT_EQ(seen["photo.heic"], Outcome("skipped", supported));
  EXPECT_EQ(seen["notes.txt"], Outcome("skipped", supported));
  EXPECT_EQ(seen["fake.png"], Outcome("failed", supported));
  EXPECT_EQ(seen["link.png"], Outcome("skipped", "Symbolic links are not imported."));
  // The three counters cover every path once: 6 + 3 + 2 = 11.
  EXPECT_EQ((*report)["imported"], 6);
  EXPECT_EQ((*report)["skipped"], 3);
  EXPECT_EQ((*report)["failed"], 2);
  EXPECT_EQ((*report)["cancelled"], false);
  EXPECT_TRUE((*report)["error"].is_null());
  EXPECT_TRUE((*report)["flattened_directories"].empty());

  // Trips at the top, Rome and Paris below it, each image in its own folder.
  auto folders = lib::library_folders(app);
  ASSERT_TRUE(folders) << folders.error();
  auto trips_id = folder_id(*folders, "Trips");
  auto rome_id = folder_id(*folders, "Rome");
  auto paris_id = folder_id(*folders, "Paris");
  ASSERT_FALSE(trips_id.empty());
  EXPECT_EQ((*report)["destination_folder_id"], trips_id);
  for (const auto& f : *folders) {
    bool top = f["name"] == "Trips";
    EXPECT_EQ(f["parent_id"], top ? core::json::Value(nullptr) : core::json::Value(trips_id)) << f;
    // A folder counts its own images and not those of its subfolders: Trips has a.png, b.jpg,
    // c.webp and anim.gif, so 4 and not 6.
    EXPECT_EQ(f["count"], top ? 4 : 1) << f;
  }
  EXPECT_EQ(folders->size(), 3u);
  for (const auto& item : (*report)["items"]) {
    auto name = fs::path(item["path"].get<std::string>()).filename().string();
    // The folder is checked for imported items only; skipped and failed ones were never filed.
    if (item["status"] != "imported") continue;
    EXPECT_EQ(item["folder_id"], name == "r.png" ? rome_id : name == "p.jpg" ? paris_id : trips_id) << name;
  }

  // The library's last import is this one, and undoing it moves all six to the Trash.
  auto last = lib::library_last_import(app);
  ASSERT_TRUE(last) << last.error();
  EXPECT_EQ((*last)["source"], "Images");
  EXPECT_EQ((*last)["count"], 6);
  auto undone = lib::library_undo_import(app, (*last)["id"].get<std::string>());
  ASSERT_TRUE(undone) << undone.error();
  EXPECT_EQ(*undone, 6);
  // The first imported item stands for the batch. Items of the report can also be skipped or
  // failed, so the first entry can't simply be taken.
  std::string first_imported;
  for (const auto& item : (*report)["items"])
    if (item["status"] == "imported" && first_imported.empty()) first_imported = item["item_id"];
  auto moved = lib::library_get(app, first_imported);
  ASSERT_TRUE(moved) << moved.error();
  // Undo doesn't delete: the item can still be fetched by its id and now has a trashed_at time.
  EXPECT_FALSE((*moved)["trashed_at"].is_null()) << *moved;
  auto after = lib::library_last_import(app);
  // Two separate facts: the call succeeds, and its value is null because no import is left to
  // undo.
  ASSERT_TRUE(after);
  EXPECT_TRUE(after->is_null()) << *after;
}

TEST_F(ImportTest, TwentyImagesAreFiledInABatchOfSixteenThenTheRest) {
  fs::path twenty = files / "Twenty";
  std::vector<std::string> paths;
  // Each seed gives different bytes, so no two pictures are alike. The two-digit names keep text
  // order and number order the same; without the zero, "10" would sort before "2".
  for (int i = 0; i < 20; ++i) paths.push_back(png(twenty / fmt::format("{:02}.png", i), i).string());
  auto folder = lib::library_create_folder(app, "Inbox", std::nullopt);
  ASSERT_TRUE(folder) << folder.error();
  // For an existing folder only the id matters; the name and the parent belong to a new folder and
  // stay empty.
  li::Destination existing{li::Destination::Kind::existing, (*folder)["id"].get<std::string>(), "", std::nullopt};
  auto report = import(request(paths, existing));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ((*report)["imported"], 20);
  EXPECT_EQ((*report)["destination_folder_id"], (*folder)["id"]);

  // The first "library-changed" comes after the sixteenth image was stored, before the
  // seventeenth; the second ends the job.
  std::uint64_t imported_before_change = 0;
  // Progress and change events are recorded in one sequence. The loop remembers the latest
  // "imported" count and notes it at each "library-changed", which shows how far the job was when
  // the window was told to reload. Sixteen images and then the remaining four give two notes.
  std::vector<std::uint64_t> changes;
  for (const auto& e : events.events()) {
    if (e.name == "library-import-progress") imported_before_change = e.payload["imported"].get<std::uint64_t>();
    if (e.name == "library-changed") changes.push_back(imported_before_change);
  }
  // (The sixteenth image's progress event before its decode still counts 15.)
  EXPECT_EQ(changes, (std::vector<std::uint64_t>{15, 20}));
  auto progress = emitted("library-import-progress");
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.front()["phase"], "scanning");
  // The last progress event names no file, since nothing is being worked on any more, and its
  // completed count has reached the total.
  EXPECT_TRUE(progress.back()["current_path"].is_null());
  EXPECT_EQ(progress.back()["completed"], 20);
  EXPECT_EQ(progress.back()["total"], 20);

  auto folders = lib::library_folders(app);
  ASSERT_TRUE(folders);
  // Index 0 is enough because Inbox is the only folder in this library.
  EXPECT_EQ((*folders)[0]["count"], 20);
  auto last = lib::library_last_import(app);
  ASSERT_TRUE(last);
  // Filing in two batches still leaves one import record, so a single undo would cover all twenty.
  EXPECT_EQ((*last)["count"], 20);
}

TEST_F(ImportTest, ImportedPicturesAreReadForTextAndLabels) {
  // This is the same platform object that the import reaches through the Shell, so answers
  // scripted here are the ones it receives. They have to be set before import() runs. The cast
  // throws if another platform is installed.
  auto& reading = dynamic_cast<platform::HeadlessPlatform&>(*app.state<platform::Shell>().platform);
  reading.script("recognize_text", platform::Result<std::string>("Boarding pass ROME"));
  reading.script("classify_image",
                 platform::Result<platform::ImageObservations>(platform::ImageObservations{{}, {}, 2}));
  auto report = import(request({png(files / "pass.png").string()}));
  ASSERT_TRUE(report) << report.error();
  const std::string id = (*report)["items"][0]["item_id"];
  auto item = state->lock_slot()->library->get(id);
  ASSERT_TRUE(item);
  EXPECT_EQ(item->context.ocr_text, "Boarding pass ROME");
  EXPECT_EQ(item->context.capture_mode, "imported");
  // The tag comes from the scripted image observations; the request itself carried no tags.
  EXPECT_EQ(item->visible_tags(), (std::vector<std::string>{"people"}));
  // The report says what was imported, never what enrichment added.
  EXPECT_EQ((*report)["items"][0]["status"], "imported");
  EXPECT_TRUE((*report)["items"][0]["message"].is_null());
}

TEST_F(ImportTest, ACancelBeforeTheJobStartsImportsNothing) {
  png(files / "A" / "a.png");
  // The request is kept in a variable because the cancel and both imports must use the same job
  // id; request() makes a new one on each call.
  auto r = request({(files / "A").string()});
  ASSERT_TRUE(li::library_cancel_import(app, r.job_id));
  ASSERT_TRUE(li::library_cancel_import(app, r.job_id));  // remembered once
  auto report = import(r);
  ASSERT_TRUE(report) << report.error();
  // A cancelled job is still a successful call with a report. The flag tells it apart, and the
  // error field stays null.
  EXPECT_EQ((*report)["cancelled"], true);
  EXPECT_EQ((*report)["imported"], 0);
  EXPECT_TRUE((*report)["error"].is_null());
  EXPECT_TRUE(emitted("library-import-progress").size() <= 1);
  // The identifier was used up: the same job id now runs normally.
  auto again = import(r);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)["imported"], 1);
}

TEST_F(ImportTest, OneJobRunsAtATime) {
  png(files / "a.png");
  // This local name hides the fixture's own "state", which is the library's.
  auto& state = app.state<li::ImportState>();
  auto running = core::new_uuid();
  // Taking the slot by hand stands for a job in progress, with no need for a second thread.
  ASSERT_TRUE(state.start(running));
  auto refused = import(request({(files / "a.png").string()}));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), "An image import is already running.");
  // The refused request must not release the slot, which belongs to the other job id.
  EXPECT_TRUE(state.running());
  state.finish(running);
  auto accepted = import(request({(files / "a.png").string()}));
  ASSERT_TRUE(accepted) << accepted.error();
  EXPECT_EQ((*accepted)["imported"], 1);
  // The accepted import has given the slot back by the time it returns.
  EXPECT_FALSE(state.running());
}

TEST_F(ImportTest, RequestsAreCheckedBeforeAnythingRuns) {
  // Both lists repeat one path that doesn't exist. 1,000 is still accepted and 1,001 is refused,
  // so the upper limit is inclusive and is applied to the list as it was sent.
  std::vector<std::string> thousand(1000, (files / "missing.png").string());
  std::vector<std::string> more(1001, (files / "missing.png").string());
  struct Case {
    li::ImportRequest request;
    std::string sentence;  // empty: accepted
  };
  // Each refused request breaks a single rule, so its sentence can come from one check only: the
  // bad identifier, for example, goes with a valid absolute path.
  std::vector<Case> cases{
      {request(more), "Choose between 1 and 1,000 files or folders."},
      {request({}), "Choose between 1 and 1,000 files or folders."},
      {request({"relative/a.png"}), "Import paths must be absolute."},
      {li::ImportRequest{"not-a-uuid", {"/a.png"}, {}}, "The import identifier is invalid."},
      {request(thousand), ""},
  };
  for (const auto& c : cases) {
    auto report = import(c.request);
    if (c.sentence.empty()) {
      ASSERT_TRUE(report) << report.error();
      // A missing file is a failure of that path and not of the request. Repeated missing paths
      // are not merged either.
      EXPECT_EQ((*report)["failed"], 1000);  // every path gets its outcome
    } else {
      ASSERT_FALSE(report);
      EXPECT_EQ(report.error(), c.sentence);
    }
  }
  EXPECT_EQ(li::library_cancel_import(app, "nope").error(), "The import identifier is invalid.");
}

TEST_F(ImportTest, TheScanStopsAboveFiftyThousandEntries) {
  // The folder and 49,999 files are 50,000 entries: scanned. One more file stops the job.
  fs::path big = files / "Big";
  fs::create_directories(big);
  // Each file is closed at once, so the loop never runs out of descriptors. The files are empty
  // and have no extension, which makes them cheap to skip.
  for (int i = 0; i < 49'999; ++i) ::close(::open((big / fmt::format("f{}", i)).c_str(), O_CREAT | O_WRONLY, 0644));
  auto within = import(request({big.string()}));
  ASSERT_TRUE(within) << within.error();
  EXPECT_TRUE((*within)["error"].is_null()) << (*within)["error"];
  // The folder counts towards the limit, 1 + 49,999 = 50,000, but has no outcome of its own.
  EXPECT_EQ((*within)["skipped"], 49'999);
  ::close(::open((big / "last").c_str(), O_CREAT | O_WRONLY, 0644));
  auto over = import(request({big.string()}));
  // Passing the limit doesn't make the call fail: the reason is in the report's error field, and
  // nothing has been imported.
  ASSERT_TRUE(over) << over.error();
  EXPECT_EQ((*over)["error"], "This selection contains more than 50,000 entries. Import smaller folders separately.");
  EXPECT_EQ((*over)["imported"], 0);
}

TEST_F(ImportTest, SelectionsAreDeduplicatedOrderedAndKeptOutOfTheLibrary) {
  fs::path a = files / "A";
  png(a / "b.png", 1);
  png(a / "a.png", 2);
  png(a / "a" / "x.png", 3);
  // The folder, a file inside it and the folder under another spelling: each image once,
  // subfolders first by component order; the library's own folder is refused.
  ASSERT_TRUE(lib::library_folders(app));  // the library's folder exists from here on
  auto report = import(
      request({(a / "b.png").string(), (files / "A" / ".." / "A").string(), a.string(), (data / "Library").string()}));
  ASSERT_TRUE(report) << report.error();
  EXPECT_EQ(outcomes(*report)["Library"], Outcome("skipped", "Files managed by this library are not imported again."));
  std::vector<std::string> order;
  // Paths are made relative to the folder, so the expected order doesn't depend on where the test
  // data lies.
  for (const auto& item : (*report)["items"])
    if (item["status"] == "imported") order.push_back(fs::relative(item["path"].get<std::string>(), a).string());
  // Comparing by component puts "a" before "a.png", so a/x.png comes first. Comparing whole
  // strings would put a.png first, because "." sorts before "/".
  EXPECT_EQ(order, (std::vector<std::string>{"a/x.png", "a.png", "b.png"}));
  EXPECT_EQ((*report)["imported"], 3);
}

TEST(ImportRequestJson, ObjectsAndArraysAreReadStrictly) {
  // Flattens a decoded request into one line: job id, number of paths, destination kind as a
  // number, folder id or name, and the parent or "-". A parse or decode error is returned as its
  // message, so both results can be checked as text.
  auto read = [](const char* text) -> std::string {
    li::ImportRequest r;
    auto v = core::json::parse(text);
    if (!v) return v.error().message;
    auto decoded = li::decode(*v, r);
    if (!decoded) return decoded.error().message;
    return r.job_id + "|" + std::to_string(r.paths.size()) + "|" +
           std::to_string(static_cast<int>(r.destination.kind)) + "|" + r.destination.folder_id + r.destination.name +
           "|" + r.destination.parent_id.value_or("-");
  };
  // An unknown field is ignored at the top level, while the destination below refuses one.
  EXPECT_EQ(read(R"({"job_id":"j","paths":["/a"],"destination":{"kind":"unfiled"},"extra":1})"), "j|1|0||-");
  // In an array the values are taken by position: job id, paths, destination.
  EXPECT_EQ(read(R"(["j",["/a","/b"],{"kind":"existing","folder_id":"f"}])"), "j|2|1|f|-");
  // A null parent reads the same as no parent, hence the "-".
  EXPECT_EQ(read(R"({"job_id":"j","paths":[],"destination":{"kind":"new","name":"N","parent_id":null}})"), "j|0|2|N|-");
  EXPECT_EQ(read(R"({"job_id":"j","paths":[],"destination":{"kind":"new","name":"N","parent_id":"p"}})"), "j|0|2|N|p");
  EXPECT_NE(read(R"({"job_id":"j","paths":[],"destination":{"kind":"unfiled","folder_id":"f"}})").find("unknown field"),
            std::string::npos);
  EXPECT_NE(read(R"({"job_id":"j","paths":[],"destination":{"kind":"existing"}})").find("missing field `folder_id`"),
            std::string::npos);
  EXPECT_NE(read(R"({"job_id":"j","paths":[]})").find("missing field `destination`"), std::string::npos);
  // A short array is reported as an invalid value, since it has no field name to call missing,
  // unlike the object above.
  EXPECT_NE(read(R"(["j",[]])").find("invalid value"), std::string::npos);
}

}  // namespace
}  // namespace quorbit::desktop::imports::testing
