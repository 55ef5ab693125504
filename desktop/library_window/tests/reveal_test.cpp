// Pointing at items from the library window with the desktop's own tools: a file manager
// on a private session bus is asked to show the item's file (or the library folder), the
// opener gets the folder when no file manager answers, and a bookmark opens in the
// browser that a temporary mimeapps.list names, its address one argument.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

#include "core/ids/ids.h"
#include "desktop/capture/state.h"
#include "desktop/library_service/saving.h"
#include "desktop/library_service/tests/fixture.h"
#include "desktop/library_window/opening.h"
#include "desktop/library_window/reveal.h"
#include "desktop/platform/shell.h"
#include "tests/support/platform/headless_platform.h"
#include "tests/support/session_bus.h"
#include "tests/support/wait.h"

namespace quorbit::desktop::library_window {
namespace {

using library_service::normalize_context;
using test_support::LineChild;
using test_support::PrivateBus;
using test_support::read_file;

// GLib makes a file URI only from an absolute path, and the string it returns belongs to the
// caller, so it is copied before it is freed.
std::string uri_of(const fs::path& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri;
  g_free(uri);
  return out;
}

struct Revealing : library_service::testing::ServiceTest {
  void SetUp() override {
    ServiceTest::SetUp();
    app.manage(std::make_shared<capture::CaptureState>());  // asked for an editor already open on the item
    app.manage(std::make_shared<platform::Shell>(std::make_shared<platform::HeadlessPlatform>()));  // its opener
  }
  // The first line lets the kernel run the file through sh, and the owner's execute bit is set
  // once the file exists.
  void script(const fs::path& path, const std::string& body) {
    write(path, "#!/bin/sh\n" + body);
    fs::permissions(path, fs::perms::owner_all);
  }
  std::string store_item(library::NewPayload payload, std::optional<std::string> png = std::nullopt) {
    library::NewItem item;
    item.id = core::new_uuid();
    item.context = normalize_context(std::nullopt);
    item.payload = std::move(payload);
    auto slot = state->lock_slot();
    // The library is reached through the slot, so the lock is held until the function returns.
    auto library = store(*slot);
    std::optional<std::string_view> bytes;
    // The view points into the png parameter, which lives until ingest has returned.
    if (png) bytes = *png;
    EXPECT_TRUE((*library)->ingest(item, bytes));
    return item.id;
  }
};

TEST_F(Revealing, TheFileManagerShowsTheItemsFileElseTheOpenerGetsTheFolder) {
  // Declared before the fake file manager, so the bus is destroyed after it.
  PrivateBus bus;
  ASSERT_TRUE(bus.ok());
  // The address is set before the fake manager starts and before the first reveal, so that both
  // meet on the private bus and not on the desktop's own.
  setenv("DBUS_SESSION_BUS_ADDRESS", bus.address().c_str(), 1);
  auto shown = data / "shown";
  auto manager = std::make_unique<LineChild>(std::vector<std::string>{
      std::string(QUORBIT_BINARY_DIR) + "/tests/fakes/file_manager/quorbit-fake-file-manager", shown.string()});
  // Waiting for this line means the fake is up before the first request; a reveal sent earlier
  // could find no file manager and go to the opener.
  ASSERT_EQ(manager->line, "ready");

  auto picture = store_item(library::NewImage{8, 6}, library::testing::make_png(8, 6));
  auto note = store_item(library::NewText{"words"});
  // The paths are declared outside the block so that they can be read under the lock and used
  // after it is released.
  fs::path root, picture_file, note_file;
  {
    auto slot = state->lock_slot();
    root = slot->library->root();
    picture_file = slot->library->asset_path(picture).value();
    // A note has no picture of its own to show, so the file manager is pointed at its metadata
    // file.
    note_file = slot->library->metadata_path(note).value();
  }
  ASSERT_TRUE(library_reveal(app, picture));
  ASSERT_TRUE(library_reveal(app, note));
  ASSERT_TRUE(library_reveal(app, std::nullopt));
  // Three requests in call order: the picture's file, the note's metadata and, for no id, the
  // library root.
  EXPECT_EQ(read_file(shown), "ShowItems " + uri_of(picture_file) + "\nShowItems " + uri_of(note_file) +
                                  "\nShowItems " + uri_of(root) + "\n");
  EXPECT_EQ(library_reveal(app, core::new_uuid()).error(), library::not_found().message);

  // Destroying the child takes the file manager off the bus, which forces the fallback from here
  // on.
  manager.reset();  // no file manager any more
  auto opener = data / "opener";
  // Each argument goes on its own line, so a path split into two arguments would show up as an
  // extra line.
  script(opener, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (data / "opened").string() + "\"; done\n");
  setenv("QUORBIT_OPENER", opener.c_str(), 1);
  ASSERT_TRUE(library_reveal(app, std::nullopt));
  ASSERT_TRUE(library_reveal(app, picture));
  // The opener gets folders only: the root for no id, and the folder that holds the picture
  // instead of the picture itself.
  EXPECT_EQ(read_file(data / "opened"), root.string() + "\n" + picture_file.parent_path().string() + "\n");
  // The environment belongs to the whole process, so both variables are removed before later tests
  // run.
  unsetenv("QUORBIT_OPENER");
  unsetenv("DBUS_SESSION_BUS_ADDRESS");
}

TEST_F(Revealing, ABookmarkOpensInTheRecordedBrowserAndATrashedOneNowhere) {
  auto config = data / "config";
  auto applications = data / "share" / "applications";
  auto recorder = data / "browser";
  script(recorder, "for a in \"$@\"; do printf '%s\\n' \"$a\" >> \"" + (data / "browsed").string() + "\"; done\n");
  // The %u in Exec is where the address is put in, and the MimeType line declares the entry a
  // handler for https.
  write(applications / "recorder.desktop", "[Desktop Entry]\nType=Application\nName=Recorder\nExec=" +
                                               recorder.string() + " %u\nMimeType=x-scheme-handler/https;\n");
  write(config / "mimeapps.list", "[Default Applications]\nx-scheme-handler/https=recorder.desktop\n");
  // These three variables keep the handler lookup inside the test's own folders, so a browser
  // installed on the machine is not found.
  setenv("XDG_CONFIG_HOME", config.c_str(), 1);
  setenv("XDG_DATA_HOME", (data / "share").c_str(), 1);
  setenv("XDG_DATA_DIRS", (data / "share").c_str(), 1);
  // Without a desktop name, no desktop-specific opener or handler list can take precedence over
  // the mimeapps.list above.
  unsetenv("XDG_CURRENT_DESKTOP");
  setenv("DISPLAY", ":no-such-display", 1);  // xdg-open asks the handlers only for a graphical session

  // The address holds characters a shell would act on: & and ; end a command, and $( ) runs one.
  // It can reach the recorder unchanged, as one line, only if it was never expanded by a shell on
  // the way.
  const std::string url = "https://example.com/a?x=1&y=$(touch%20pwned);z";
  auto page = store_item(library::NewBookmark{url, 8, 6}, library::testing::make_png(8, 6));
  ASSERT_TRUE(library_service::library_open_item(app, page));
  (void)test_support::wait_until([&] { return fs::exists(data / "browsed"); });
  EXPECT_EQ(read_file(data / "browsed"), url + "\n");

  {
    auto slot = state->lock_slot();
    // Trashing takes the item's current revision, so the item is read first under the same lock.
    auto item = slot->library->get(page).value();
    ASSERT_TRUE(slot->library->set_trashed(page, item.revision_id, true));
  }
  EXPECT_EQ(library_service::library_open_item(app, page).error(), "Restore this item from Trash before opening it.");
  // A browser started anyway would have noted the address within this.
  EXPECT_TRUE(test_support::holds_for([&] { return read_file(data / "browsed") == url + "\n"; },
                                      std::chrono::milliseconds(200)));
  unsetenv("DISPLAY");
  test_support::private_desktop().restore();
}

}  // namespace
}  // namespace quorbit::desktop::library_window
