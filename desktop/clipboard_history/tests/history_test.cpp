// The clipboard-history service, monitor, commands and paste-back on a headless
// application with a scripted clipboard.
#include <gtest/gtest.h>
#include <vips/vips8>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "desktop/clipboard_history/commands.h"
#include "desktop/clipboard_history/history.h"
#include "desktop/clipboard_history/monitor.h"
#include "desktop/clipboard_history/paste.h"
#include "desktop/clipboard_history/pictures.h"
#include "desktop/clipboard_palette/palette.h"
#include "desktop/platform/own_writes.h"
#include "desktop/vips/vips.h"
#include "desktop/window_shell/headless/headless_backend.h"
#include "tests/support/platform/headless_platform.h"

namespace quorbit::desktop::clipboard_history {
namespace {

using platform::PasteboardContent;
using platform::PasteboardSnapshot;

// A clipboard another program changes: each `copy` moves the count.
class ScriptedClipboard : public platform::HeadlessPlatform {
 public:
  std::optional<std::uint64_t> pasteboard_change_count() override { return count; }
  // Stamps the current count on a copy, so a snapshot and its count always agree.
  PasteboardSnapshot read_pasteboard() override {
    auto s = snapshot;
    s.change_count = count;
    return s;
  }
  // Logs the write and also becomes the clipboard's new content with a new count, so the next poll
  // sees the program's own write just as it sees a foreign copy.
  platform::Result<> write_pasteboard(const PasteboardContent& content, std::string_view source,
                                      bool concealed) override {
    written.push_back({content, std::string(source), concealed});
    snapshot = {};
    snapshot.content = content;
    if (!source.empty()) snapshot.source_bundle_id = std::string(source);
    snapshot.concealed = concealed;
    ++count;
    return {};
  }
  // The first `own_reads` reads find one of our own windows in front, then `focus`.
  std::optional<platform::ForegroundApplication> keyboard_focus_application() override {
    if (own_reads <= 0) return focus;
    --own_reads;
    // The real process id is what marks this window as one of ours.
    return platform::ForegroundApplication{"quorbit", ::getpid(), "Quorbit"};
  }
  bool can_post_paste_keystroke() override { return may_post; }
  bool is_terminal_application(std::string_view) override { return false; }
  std::optional<std::string> terminal_agent_session(const platform::ForegroundApplication&) override {
    return std::nullopt;
  }
  // Starts from an empty snapshot so that no source or concealed flag carries over from the
  // previous content. Nothing is added to `written`, which logs only the program's writes.
  void copy(std::string text, bool concealed = false) {
    snapshot = {};
    snapshot.content = PasteboardContent::of_text(std::move(text));
    snapshot.concealed = concealed;
    ++count;
  }
  struct Write {
    PasteboardContent content;
    std::string source;
    bool concealed;
  };
  // Any start value would do; tests rely on its steps, not on 10 itself.
  std::uint64_t count = 10;
  PasteboardSnapshot snapshot;
  std::vector<Write> written;
  std::optional<platform::ForegroundApplication> focus =
      platform::ForegroundApplication{"org.gnome.gedit", 4242, "Text Editor"};
  // Off by default, so deliver ends in needs_accessibility unless a test changes it.
  bool may_post = false;
  int own_reads = 0;
};

// Each test gets an application of its own with a scripted clipboard and an enabled history, but
// no store until it calls open_store. Polls are made by hand, so a test decides exactly which
// copies the monitor sees.
struct HistoryTest : ::testing::Test {
  // Process id and test name together keep parallel runs out of each other's folders.
  fs::path dir = fs::temp_directory_path() / ("quorbit-clipboard-history-" + std::to_string(::getpid()) + "-" +
                                              ::testing::UnitTest::GetInstance()->current_test_info()->name());
  window_shell::App shell{std::make_unique<window_shell::HeadlessBackend>(window_shell::HeadlessBackend::Options{})};
  window_shell::AppHandle app = shell.handle();
  std::shared_ptr<ScriptedClipboard> clipboard = std::make_shared<ScriptedClipboard>();
  std::shared_ptr<ClipboardHistory> history = std::make_shared<ClipboardHistory>();

  void SetUp() override {
    fs::remove_all(dir);
    fs::create_directories(dir);
    // The application holds the same clipboard object as the fixture, so commands run through
    // `app` act on what the test scripts.
    app.manage(std::make_shared<platform::Shell>(platform::Shell{clipboard}));
    app.manage(history);
    records::ClipboardConfig config;
    config.enabled = true;
    history->set_config(config);
    history->enabled = true;
  }
  void TearDown() override { fs::remove_all(dir); }
  // Kept out of SetUp because one test needs the time before the store exists. ASSERT_TRUE ends
  // only this helper, not the calling test.
  void open_store() {
    auto store = clipboard::Store::open(dir / "ClipboardHistory");
    ASSERT_TRUE(store) << store.error().message;
    (void)store->set_retention(history->config().retention, records::now_ms());
    // The retention is applied before the history takes the store over.
    history->install_store(std::move(*store));
  }
  void poll() { clipboard_history::poll(app, *history, *clipboard, false); }
  // Keeps the order of the answer, which the tests compare as newest first.
  std::vector<std::string> previews() {
    auto page = clipboard_history_query(app, "", "all", 100);
    std::vector<std::string> out;
    for (const auto& e : (*page)["entries"]) out.push_back(e["preview"].get<std::string>());
    return out;
  }
};

// Covers the time before a store is installed, so open_store is deliberately not called.
TEST_F(HistoryTest, AnswersItsSentenceUntilTheStoreOpens) {
  // A bad filter is reported even without a store, so it is checked before the store is looked
  // for.
  EXPECT_EQ(clipboard_history_query(app, "", "images", 10).error(), "Unknown clipboard filter.");
  EXPECT_EQ(clipboard_history_query(app, "", "all", 10).error(), "Clipboard history is still loading.");
  // From here the stored reason replaces the loading sentence.
  history->set_open_error("disk full");
  EXPECT_EQ(clipboard_history_detail(app, "x", false).error(),
            "Clipboard history could not be opened (disk full). Quorbit will keep trying.");
  // Saving reports failure inside its value, as ok = false, where the query and the detail return
  // an error.
  auto saved = clipboard_history_save_to_library(app, "x");
  EXPECT_EQ(saved["ok"], false);
  EXPECT_EQ(paste::deliver(app, "x", false).kind, paste::Kind::failed);
}

// Five copies leave two entries: the launch content only primes, "second" falls in the disabled
// span, and the blank text is dropped.
TEST_F(HistoryTest, RecordsCopiesAfterPrimingAndNotWhileDisabled) {
  open_store();
  clipboard->copy("on the clipboard at launch");
  poll();  // primes
  clipboard->copy("first");
  poll();
  history->enabled = false;
  clipboard->copy("second");
  poll();
  // The poll after re-enabling takes the present count as its starting point, so "second" is not
  // recorded late.
  history->enabled = true;
  poll();  // primes again
  clipboard->copy("third");
  poll();
  clipboard->copy("   \n ");
  poll();  // blank text is not recorded
  EXPECT_EQ(previews(), (std::vector<std::string>{"third", "first"}));
  // A limit of 0 still answers one entry, while the total counts both.
  auto page = clipboard_history_query(app, "", "all", 0);
  EXPECT_EQ((*page)["entries"].size(), 1u);
  EXPECT_EQ((*page)["total"], 2);
  // The copy carries no source id, so the name comes from the application that has the keyboard.
  EXPECT_EQ((*page)["entries"][0]["sourceAppName"], "Text Editor");
}

TEST_F(HistoryTest, SecretsAreMaskedUnpinnableUnsavableAndNeedReveal) {
  open_store();
  poll();
  // The concealed flag alone makes this a secret; the text is ordinary words.
  clipboard->copy("correct horse battery", true);
  poll();
  auto page = clipboard_history_query(app, "", "all", 10);
  ASSERT_EQ((*page)["entries"].size(), 1u);
  auto secret = (*page)["entries"][0];
  EXPECT_TRUE(secret["isSecret"].get<bool>());
  EXPECT_NE(secret["preview"], "correct horse battery");
  auto id = secret["id"].get<std::string>();
  // Without reveal the text is JSON null; with it the full text is returned.
  EXPECT_EQ((*clipboard_history_detail(app, id, false))["text"], nullptr);
  EXPECT_EQ((*clipboard_history_detail(app, id, true))["text"], "correct horse battery");
  EXPECT_EQ(clipboard_history_set_pinned(app, id, true).error(),
            "A password or key can't be pinned: it is kept only briefly.");
  // Only pinning is refused for a secret; unpinning succeeds.
  EXPECT_TRUE(clipboard_history_set_pinned(app, id, false));
  EXPECT_EQ(clipboard_history_save_to_library(app, id),
            (core::json::Value{{"ok", false}, {"message", "A password or key can't be saved to the library."}}));
  // Copying refuses with an error, whereas paste-back below answers an outcome.
  EXPECT_EQ(clipboard_history_copy(app, id, false).error(), "Reveal this entry before copying it.");
  // Remembered so that the refused paste can be shown to have written nothing.
  auto written = clipboard->written.size();
  EXPECT_EQ(paste::to_json(paste::deliver(app, id, false)),
            (core::json::Value{{"outcome", "needsReveal"}, {"message", "Reveal this entry before pasting it."}}));
  EXPECT_EQ(clipboard->written.size(), written);
  EXPECT_EQ(clipboard_history_set_pinned(app, "missing", true).error(), "That entry is no longer in the history.");
}

// Follows the change count: priming at 10, "older" at 11, "newer" at 12, the paste-back's write at
// 13 and the transient write at 14.
TEST_F(HistoryTest, OwnWritesAreAttributedAndPasteBackMovesTheEntryUp) {
  open_store();
  poll();
  clipboard->copy("older");
  poll();
  clipboard->copy("newer");
  poll();
  // Searching by text finds the id of the entry that is no longer at the top.
  auto older = (*clipboard_history_query(app, "older", "all", 10))["entries"][0]["id"].get<std::string>();
  // No keystrokes allowed: the entry goes back on the clipboard and is recorded again,
  // merged with itself, at the top.
  auto outcome = paste::deliver(app, older, false);
  EXPECT_EQ(outcome.kind, paste::Kind::needs_accessibility);
  ASSERT_EQ(clipboard->written.size(), 1u);
  EXPECT_EQ(clipboard->written[0].content.text, "older");
  poll();
  // Still two entries: the write was merged into "older", which moved above "newer".
  EXPECT_EQ(previews(), (std::vector<std::string>{"older", "newer"}));
  {
    // The ring of own writes is read and changed under this lock; the block releases it before the
    // next poll.
    std::lock_guard lock(platform::own_writes::lock());
    EXPECT_EQ(platform::own_writes::ring().class_of(clipboard->count), platform::own_writes::history_entry);
  }
  // A transient write of the program is never recorded.
  {
    std::lock_guard lock(platform::own_writes::lock());
    // Registers the count that the following copy will produce, so the entry in the ring is there
    // before the monitor sees the change.
    platform::own_writes::ring().record(clipboard->count + 1, platform::own_writes::transient);
  }
  clipboard->copy("typed for you");
  poll();
  // A recorded copy would have made it three.
  EXPECT_EQ(previews().size(), 2u);
}

TEST_F(HistoryTest, SourceNamesComeFromTheMarkerTheStoreOrTheId) {
  open_store();
  // The marker matches our own id regardless of case and gives the display name.
  auto own = resolve_source("QUORBIT", std::nullopt, "quorbit", *history);
  EXPECT_EQ(own.name, "Quorbit");
  // With no better source the last dotted part is capitalised; an id ending in a dot has an empty
  // last part and so gets no name.
  EXPECT_EQ(resolve_source("com.apple.notes", std::nullopt, "quorbit", *history).name, "Notes");
  EXPECT_EQ(resolve_source("org.example.", std::nullopt, "quorbit", *history).name, std::nullopt);
  // Without a marker the application with the keyboard is used, and `focused` records that.
  auto focused = resolve_source(std::nullopt, clipboard->focus, "quorbit", *history);
  EXPECT_EQ(focused.bundle_id, "org.gnome.gedit");
  EXPECT_TRUE(focused.focused);
}

TEST_F(HistoryTest, PaletteDismissBelongsToThePalette) {
  // The window label is checked first; with the right one the call succeeds although no palette
  // was opened here.
  EXPECT_EQ(clipboard_palette::clipboard_palette_dismiss(app, "library").error(), "Expected the clipboard palette.");
  EXPECT_TRUE(clipboard_palette::clipboard_palette_dismiss(app, "clipboard-history"));
}

TEST(PaletteSize, ComesFromTheSizeFileWithinTheMinimum) {
  using clipboard_palette::Size;
  // Each side is raised to its own minimum, 600 wide and 420 high; fractions above it are kept.
  EXPECT_EQ(clipboard_palette::size_from_text(R"({"width":300,"height":200})"), (Size{600, 420}));
  EXPECT_EQ(clipboard_palette::size_from_text(R"({"width":900.5,"height":700})"), (Size{900.5, 700}));
  // Empty text, a wrong JSON type, a missing side and broken JSON all fall back to the default
  // size, as does an absent file.
  for (auto text : {"", "[]", R"({"width":"a","height":1})", R"({"width":1})", "{"})
    EXPECT_EQ(clipboard_palette::size_from_text(std::string(text)), (Size{790, 640})) << text;
  EXPECT_EQ(clipboard_palette::size_from_text(std::nullopt), (Size{790, 640}));
  // Differences of 0.5 and 0.9 count as no change. A real change is still held to the minimum, so
  // a width of 500 becomes 600.
  EXPECT_EQ(clipboard_palette::resized({790, 640}, {790.5, 640.9}), std::nullopt);
  EXPECT_EQ(clipboard_palette::resized({790, 640}, {500, 700}), (Size{600, 700}));
}

// Encodes a black PNG. Three bands give a picture without alpha, four add an alpha channel, which
// decides the thumbnail's format.
std::string picture(int width, int height, int bands) {
  auto image = ::vips::VImage::black(width, height, ::vips::VImage::option()->set("bands", bands));
  void* buffer = nullptr;
  size_t size = 0;
  image.write_to_buffer(".png", &buffer, &size);
  std::string out(static_cast<char*>(buffer), size);
  g_free(buffer);
  return out;
}

TEST(ClipboardPictures, ThumbnailsFitTheBoxAndKeepAlpha) {
  ASSERT_TRUE(desktop::vips::ready());
  auto wide = thumbnails::from_png(picture(4000, 1000, 3));
  ASSERT_TRUE(wide);
  EXPECT_EQ(wide->extension, "jpg");
  auto image = ::vips::VImage::new_from_buffer(wide->bytes.data(), wide->bytes.size(), "");
  // The longer side fills the box and the other follows at the same scale: 1000 × 480 / 4000 =
  // 120.
  EXPECT_EQ(std::pair(image.width(), image.height()), std::pair(480, 120));
  auto alpha = thumbnails::from_png(picture(300, 200, 4));
  ASSERT_TRUE(alpha);
  EXPECT_EQ(alpha->extension, "png");
  // A header claiming 60,000 × 60,000 is refused before decoding.
  auto huge = picture(1, 1, 3);
  // Offsets 16 and 20 hold the PNG's width and height, high byte first; 60,000 is written as 00 00
  // EA 60.
  for (int at : {16, 20})
    for (int i = 0; i < 4; ++i) huge[std::size_t(at + i)] = char(60'000 >> (24 - 8 * i));
  EXPECT_FALSE(thumbnails::from_png(huge));
  // The root folder is not a regular file, so nothing is read.
  EXPECT_FALSE(thumbnails::from_file("/"));
}

TEST(ClipboardPictures, StagingNeverWritesThroughALinkAndCleansOnlyItsOwnFiles) {
  auto base = fs::temp_directory_path() / ("quorbit-staging-" + std::to_string(::getpid()));
  fs::remove_all(base);
  fs::create_directories(base);
  auto folder = base / "quorbit-clipboard";
  auto victim = base / "victim";
  std::ofstream(victim) << "keep";
  // Deliberately wider than 0700, so staging has to tighten the mode, which is checked further
  // down.
  ASSERT_EQ(::mkdir(folder.c_str(), 0755), 0);
  // The stamp depends on the local time zone, so only the start and the end of the name are
  // compared.
  auto name = staged_image::file_name("3f2a9c1e-0000-4000-8000-000000000000", 0);
  EXPECT_TRUE(name.starts_with("quorbit-image-") && name.ends_with("-3f2a9c1e.png"));
  // The link sits under exactly the name staging will use. Staging removes the link itself and
  // creates a new file, so the victim keeps its text.
  fs::create_symlink(victim, folder / name);
  auto old_other = folder / "notes.txt";
  std::ofstream(old_other) << "x";
  auto staged = staged_image::stage(folder, "3f2a9c1e-0000-4000-8000-000000000000", 0, "PNGBYTES");
  ASSERT_TRUE(staged) << staged.error();
  EXPECT_FALSE(fs::is_symlink(*staged));
  std::ifstream in(victim);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "keep");
  struct stat info {};
  ASSERT_EQ(::lstat(folder.c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  EXPECT_TRUE(fs::exists(old_other));  // not one of ours: never cleaned
  // A link in place of the folder is refused.
  auto linked = base / "linked";
  // mkdir finds the name taken and lstat then shows a link, not a directory, so staging stops
  // before it touches anything inside.
  fs::create_directory_symlink(base, linked);
  EXPECT_FALSE(staged_image::stage(linked, "abcdefgh", 0, "PNG"));
  fs::remove_all(base);
}

TEST(ClipboardLibrarySave, PlansWhatAnEntryBecomes) {
  clipboard::Entry entry;
  entry.kind = clipboard::Kind::file;
  // Two paths, one per line: there is no single picture file to save, so the plan refuses although
  // both names end in .png.
  entry.payload = "/a.png\n/b.png";
  EXPECT_EQ(std::get<library_save::Refused>(library_save::plan(entry)).sentence,
            "Only text, links, colours and pictures can be saved to the library.");
  entry.kind = clipboard::Kind::text;
  entry.payload = "#ff0000";
  entry.facets = {clipboard::Facet::color};
  entry.color = "#FF0000";
  // The colour comes from the entry's `color` field, hence the capitals, and not from the payload.
  EXPECT_EQ(std::get<library_save::Color>(library_save::plan(entry)).color, "#FF0000");
  entry.kind = clipboard::Kind::link;
  entry.facets = {};
  // The surrounding whitespace must be gone from the source URL. No source name is set, so the app
  // falls back to "Clipboard".
  entry.payload = "  https://example.com \n";
  auto context = library_save::context(entry);
  EXPECT_EQ(context.sources.at(0).url, "https://example.com");
  EXPECT_EQ(context.sources.at(0).app, "Clipboard");
  EXPECT_EQ(context.capture_mode, "clipboard");
}

}  // namespace
}  // namespace quorbit::desktop::clipboard_history

namespace quorbit::desktop::clipboard_history {
namespace {

// After the palette hides, our own process keeps the keyboard until the window manager
// hands it to the target; only a third application in front gives up the paste.
TEST_F(HistoryTest, APasteWaitsForTheTargetWhileOurOwnWindowStillHasTheKeyboard) {
  const platform::ForegroundApplication target{"org.gnome.gedit", 4242, "Text Editor"};
  struct Case {
    const char* what;
    // Ten reads take about 200 ms, so a wait that treated our own window as foreign would give up
    // before the target appears.
    int own_reads;  // 20 ms apart: 10 outlast the 120 ms a foreign application gets
    std::optional<platform::ForegroundApplication> then;
    paste::Kind kind;
  };
  const Case cases[] = {
      {"our palette, then the target", 10, target, paste::Kind::pasted},
      {"a third application", 0, platform::ForegroundApplication{"org.gnome.Calculator", 777, "Calculator"},
       paste::Kind::copied},
  };
  // Both platform calls are scripted to succeed, so the outcome depends only on who has the
  // keyboard. `may_post` stays false, yet the first case expects a paste: this step is called
  // directly, past the permission question.
  clipboard->script("activate_application", platform::Result<>{});
  clipboard->script("post_paste_keystroke", platform::Result<>{});
  for (const auto& c : cases) {
    clipboard->own_reads = c.own_reads;
    clipboard->focus = c.then;
    // Clears the log so that the count below belongs to this case alone.
    clipboard->clear_calls();
    auto outcome = paste::deliver_keystroke(app, target);
    EXPECT_EQ(outcome.kind, c.kind) << c.what << ": " << outcome.message.value_or("");
    // Giving up must also mean that no keystroke was posted, not just that the outcome says
    // copied.
    EXPECT_EQ(std::ranges::count(clipboard->calls(), "post_paste_keystroke"), c.kind == paste::Kind::pasted ? 1 : 0)
        << c.what;
  }
}

}  // namespace
}  // namespace quorbit::desktop::clipboard_history
