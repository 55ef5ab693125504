// Fault and crash sweeps over the capture library's write operations (sweep.h), and the
// damaged files an outside hand can leave in a library.
#include <gtest/gtest.h>

#include <fstream>

#include <fmt/format.h>

#include "library/library.h"
#include "library/tests/fixtures.h"
#include "library/tests/png_fixture.h"
#include "tests/sweep/sweep.h"
#include "tests/sweep/tests/sweep_test.h"

namespace quorbit::testing {
namespace {

using namespace quorbit::library;
using library::testing::make_png;

// Runs library writes one at a time against a prepared store and describes afterwards what the
// store holds, so that a run cut short can be judged by its text. Each operation prepares a
// folder, opens the library, arms the sweep, runs one body and disarms. observe_library then
// reopens the same folder, writes its contents into one string and collects broken rules in a
// list. The damage tests at the end reuse that preparation and spoil a file by hand before opening
// again. Ids are fixed here so that preparation, operations and descriptions name the same items.
constexpr std::string_view kPicture = "11111111-1111-4111-8111-111111111111";   // in folder Work, imported
constexpr std::string_view kTrashed = "22222222-2222-4222-8222-222222222222";   // an image in the trash
constexpr std::string_view kEdited = "33333333-3333-4333-8333-333333333333";    // an image with stored edits
constexpr std::string_view kImported = "44444444-4444-4444-8444-444444444444";  // a text of the import
constexpr std::string_view kNew = "55555555-5555-4555-8555-555555555555";
constexpr std::string_view kImport = "66666666-6666-4666-8666-666666666666";
constexpr std::string_view kNewImport = "77777777-7777-4777-8777-777777777777";

// Tag, capture mode and capture time are the same for each item, so items differ in the described
// text just by id, title and payload.
NewItem new_item(std::string_view id, NewPayload payload, std::string title) {
  NewItem item;
  item.id = std::string(id);
  item.title = std::move(title);
  item.tags = {"Sweep"};
  item.context.capture_mode = "region";
  item.context.captured_at = "2024-05-01T08:00:00.000Z";
  item.payload = std::move(payload);
  return item;
}

// Turns a failed Result into an exception carrying its message. Preparation lets it escape, while
// observe_library catches it and records a problem. For a Result<void> the return statement is
// discarded at compile time and the function simply ends.
template <class T>
T must(Result<T> result) {
  if (!result) throw std::runtime_error(result.error().message);
  if constexpr (!std::is_void_v<T>) return std::move(*result);
}

Library open_library(const fs::path& folder) { return must(Library::open(folder / "lib")); }

// Folder ids by name, read before the operation starts.
using FolderIds = std::map<std::string, std::string, std::less<>>;

// Four items, three folders (Work, Work/Sub, Later), one import and stored edits.
void prepare_library(const fs::path& folder) {
  // Order matters below: items exist before they are trashed, edited, filed or recorded, and Work
  // exists before Sub, which takes its id as parent.
  Library lib = open_library(folder);
  must(lib.ingest(new_item(kPicture, NewImage{8, 8}, "picture"), make_png(8, 8, 1)));
  must(lib.ingest(new_item(kTrashed, NewImage{8, 8}, "trashed"), make_png(8, 8, 2)));
  must(lib.ingest(new_item(kEdited, NewImage{8, 8}, "edited"), make_png(8, 8, 3)));
  must(lib.ingest(new_item(kImported, NewText{"imported words"}, "imported"), std::nullopt));
  // set_trashed takes the item's revision id, so the item is read back first.
  auto trashed = must(lib.get(kTrashed));
  must(lib.set_trashed(kTrashed, trashed.revision_id, true));
  // The picture passed here repeats the arguments used to ingest kEdited, so the edits sit on the
  // picture the item already has.
  must(lib.set_image_edits(kEdited, make_png(8, 8, 3), core::json::Value{{"annotations", 1}}));
  auto work = must(lib.create_folder("Work", std::nullopt));
  must(lib.create_folder("Sub", work.id));
  must(lib.create_folder("Later", std::nullopt));
  must(lib.move_items({std::string(kPicture)}, work.id));
  must(lib.record_import(kImport, "Old screenshots", "2024-05-01T08:00:00.000Z", {std::string(kImported)}));
}

// An item with a main asset is told by its hash, so a swapped picture changes the described state
// even when title and tags stay. Text is spelled out, as in "text imported words", and other
// payloads give just their kind.
std::string payload_text(const Payload& payload) {
  if (const Asset* asset = payload.main_asset()) return fmt::format("{} {}", payload.kind_word(), asset->hash);
  if (auto* text = std::get_if<TextPayload>(&payload.value)) return "text " + text->text;
  return std::string(payload.kind_word());
}

// What a user sees of the library: items (from their files), folders by name,
// memberships, imports and stored edits. The catalogue's agreement with the files is
// checked by verify.
void describe_library(Library& lib, std::string& out) {
  // The list comes from the item files and each file's stem is the id handed to get. An item whose
  // file exists but which cannot be read therefore throws instead of being left out.
  for (const auto& path : must(archive::item_paths(lib.root()))) {
    const std::string id = path.stem().string();
    auto item = must(lib.get(id));
    std::string tags;
    for (const auto& tag : item.tags) tags += tag.name + ",";
    // The trash time is reduced to "trashed" or "live", because a time of day would make two equal
    // runs differ. A tag list reads "[Sweep,]".
    out += fmt::format("item {} '{}' '{}' [{}] {} {}\n", id, item.title, item.note, tags,
                       item.trashed_at ? "trashed" : "live", payload_text(item.payload));
    if (item.payload.kind_word() == "image") {
      // An image without stored edits adds no line; one with edits shows the hash of the picture
      // they are based on.
      if (auto edits = must(lib.image_edits(id))) out += fmt::format("  edits on {}\n", edits->base.hash);
    }
  }
  auto folders = must(folders::read_registry(lib.root()));
  // Names are gathered in a loop of their own, so a child listed ahead of its parent still finds
  // the parent's name.
  std::map<std::string, std::string> names;
  for (const auto& f : folders.folders) names[f.id] = f.name;
  for (const auto& f : folders.folders) {
    // Folder ids come from create_folder and not from this test, so lines use names: "folder Sub
    // in Work", or "-" at the top level. A parent id that is not in the registry gives an empty
    // name, which changes the text instead of stopping the description.
    out += fmt::format("folder {} in {}\n", f.name, f.parent_id ? names[*f.parent_id] : "-");
  }
  for (const auto& [item, folder] : folders.memberships) out += fmt::format("filed {} in {}\n", item, names[folder]);
  for (const auto& import : must(imports::read_registry(lib.root())).imports) {
    // The ids of the imported items are reduced to their number; the prepared import reads "'Old
    // screenshots' 1 items live".
    out += fmt::format("import {} '{}' {} items {}\n", import.id, import.source, import.item_ids.size(),
                       import.undone_at ? "undone" : "live");
  }
}

// Appends to the list and carries on after a failure, so one run can report both a bad catalogue
// and files that disagree with it.
void check_library(Library& lib, std::vector<std::string>& problems) {
  auto check = lib.catalog().prepare("PRAGMA integrity_check");
  // The tests run left to right: the statement must prepare, the step must succeed and give a row,
  // and then the first column is read. A failed step counts as no row through value_or(false).
  if (!check || !check->step().value_or(false) || check->column_text(0) != "ok") {
    problems.push_back("the catalogue fails its integrity check");
  }
  auto verified = lib.verify();
  if (!verified) {
    problems.push_back("verify fails: " + verified.error().message);
  } else {
    for (const auto& problem : verified->problems) problems.push_back("verify: " + problem);
  }
}

// Temporary files a crash may leave (the write's ".tmp" file, a backup or restore work
// folder and what is in it); none may survive a failure the process lived through.
void check_leftovers(const fs::path& folder, bool crashed, std::vector<std::string>& problems) {
  for (const auto& name : temporary_files(folder)) {
    const std::string file = fs::path(name).filename().string();
    // ".tmp" and six more characters make the 10. The backup and restore marks are looked for in
    // the whole name, not just its last part, so files inside such a work folder are allowed too.
    // With crashed false nothing is allowed.
    const bool allowed = crashed && ((file.starts_with(".tmp") && file.size() == 10) ||
                                     name.find(".quorbit-backup-") != std::string::npos ||
                                     name.find(".quorbit-restore-") != std::string::npos);
    if (!allowed) problems.push_back("a temporary file is left: " + name);
  }
}

// A published folder is a whole backup or restored library; an empty one may be left by
// a crash between making it and renaming the work folder onto it.
void describe_published(const fs::path& path, bool crashed, bool restored, Observation& seen) {
  // An absent folder adds neither state nor problem, so operations that publish nothing pass
  // through here unchanged.
  std::error_code ec;
  if (!fs::exists(path, ec)) return;
  if (fs::is_empty(path, ec)) {
    // After a crash an empty folder is passed over and leaves the state as if nothing had been
    // published.
    if (!crashed) seen.problems.push_back("an empty destination folder is left");
    return;
  }
  if (!restored) {
    auto manifest = archive::validate_backup(path);
    if (!manifest) {
      seen.problems.push_back("the backup does not validate: " + manifest.error().message);
      return;
    }
    seen.state += fmt::format("backup of {} items\n", manifest->items);
    return;
  }
  // A restored library is opened and described like the main one, under the heading "restored:",
  // so its contents count in the state and its faults in the problems.
  auto lib = Library::open(path);
  if (!lib) {
    seen.problems.push_back("the restored library does not open: " + lib.error().message);
    return;
  }
  seen.state += "restored:\n";
  describe_library(*lib, seen.state);
  check_library(*lib, seen.problems);
}

Observation observe_library(const fs::path& folder, bool crashed) {
  Observation seen;
  // The leftovers are listed before the library is opened, so the list shows what the run left and
  // not what opening adds or removes.
  check_leftovers(folder, crashed, seen.problems);
  try {
    Library lib = open_library(folder);
    describe_library(lib, seen.state);
    check_library(lib, seen.problems);
  } catch (const std::exception& e) {
    // A throw ends the description of the main library but not the observation: the published
    // folders below are still looked at, and text gathered so far stays in the state.
    seen.problems.push_back(fmt::format("the library does not open and read: {}", e.what()));
  }
  describe_published(folder / "backup", crashed, false, seen);
  describe_published(folder / "restored", crashed, true, seen);
  return seen;
}

// One operation on the open library.
template <class F>
Operation library_operation(std::string name, F body, void (*extra_prepare)(const fs::path&) = nullptr) {
  Operation op;
  op.name = std::move(name);
  // The extra step runs after the common preparation, so it finds the full library in place. It is
  // a plain function pointer and may be null.
  op.prepare = [extra_prepare](const fs::path& folder) {
    prepare_library(folder);
    if (extra_prepare) extra_prepare(folder);
  };
  // The body is captured by value because the operation outlives this call. An answer is the
  // error's message, or nullopt for success.
  op.run = [body](const fs::path& folder, Arm& arm) -> Answer {
    auto lib = Library::open(folder / "lib");
    if (!lib) return lib.error().message;
    auto folders = lib->folders();
    if (!folders) return folders.error().message;
    FolderIds ids;
    for (const auto& f : *folders) ids[f.name] = f.id;
    // Opening the library and reading the folder ids are finished by now, so just the body lies
    // between start and done. The result is looked at after done.
    arm.start();
    auto result = body(*lib, folder, ids);
    arm.done();
    if (!result) return result.error().message;
    return std::nullopt;
  };
  op.observe = observe_library;
  return op;
}

// Takes the operation by value and hands it back marked, so it can wrap an entry inside the list
// below.
Operation resumable(Operation op) {
  op.resumable = true;
  return op;
}

void make_backup(const fs::path& folder) {
  // The backup goes to "source-backup", a name observe_library does not describe; "backup" and
  // "restored" are kept for what the operations publish.
  Library lib = open_library(folder);
  must(lib.backup(folder / "source-backup"));
}

// The position in this list is the test parameter.
std::vector<Operation> library_operations() {
  return {
      library_operation("library ingest of a picture",
                        [](Library& lib, const fs::path&, const FolderIds&) {
                          return lib.ingest(new_item(kNew, NewImage{8, 8}, "new"), make_png(8, 8, 9));
                        }),
      library_operation("library publishing a revision",
                        [](Library& lib, const fs::path&, const FolderIds&) {
                          // Reading the revision id is part of the armed body. If get fails, its
                          // own Result is returned, so both branches must have the same type.
                          auto item = lib.get(kPicture);
                          return item ? lib.update(kPicture, item->revision_id, "renamed", "a note", {"Other"})
                                      : std::move(item);
                        }),
      library_operation("library stored edits",
                        [](Library& lib, const fs::path&, const FolderIds&) {
                          return lib.set_image_edits(kEdited, make_png(8, 8, 7), core::json::Value{{"annotations", 2}});
                        }),
      library_operation("library replace_image",
                        [](Library& lib, const fs::path&, const FolderIds&) {
                          // The second argument is the picture kEdited was ingested with, and the
                          // item already carries stored edits.
                          return lib.replace_image(kEdited, make_png(8, 8, 3), make_png(8, 8, 8), 8, 8);
                        }),
      library_operation(
          "library folder create",
          [](Library& lib, const fs::path&, const FolderIds&) { return lib.create_folder("Fresh", std::nullopt); }),
      library_operation("library folder move",
                        [](Library& lib, const fs::path&, const FolderIds& ids) {
                          // at throws if preparation did not make the folder, where operator[]
                          // could not be used on the const map.
                          return lib.move_folder(ids.at("Sub"), ids.at("Later"));
                        }),
      library_operation(
          "library folder delete",
          [](Library& lib, const fs::path&, const FolderIds& ids) { return lib.delete_folder(ids.at("Work")); }),
      library_operation("library moving items",
                        [](Library& lib, const fs::path&, const FolderIds& ids) {
                          // One item is already filed in Work and the other in no folder, so a
                          // single call covers both cases.
                          return lib.move_items({std::string(kPicture), std::string(kEdited)}, ids.at("Later"));
                        }),
      library_operation("library recording an import",
                        [](Library& lib, const fs::path&, const FolderIds&) {
                          return lib.record_import(kNewImport, "Screenshots", "2024-06-01T08:00:00.000Z",
                                                   {std::string(kPicture), std::string(kEdited)});
                        }),
      resumable(
          library_operation("library undoing an import",
                            [](Library& lib, const fs::path&, const FolderIds&) { return lib.undo_import(kImport); })),
      library_operation("library emptying the trash",
                        [](Library& lib, const fs::path&, const FolderIds&) { return lib.empty_trash(); }),
      library_operation("library backup", [](Library& lib, const fs::path& folder,
                                             const FolderIds&) { return lib.backup(folder / "backup"); }),
      library_operation(
          "library restore",
          [](Library&, const fs::path& folder, const FolderIds&) {
            // The open library is not used; the restore reads the backup made by make_backup and
            // writes the folder that describe_published opens.
            return restore_backup(folder / "source-backup", folder / "restored");
          },
          make_backup),
  };
}

class LibrarySweep : public ::testing::TestWithParam<std::size_t> {};

TEST_P(LibrarySweep, EveryFailureAndCrashLeavesTheLibraryWhole) { expect_whole(library_operations().at(GetParam())); }

// The range gives 0 to 12 for the 13 operations in the list. A new operation needs a higher end
// here, or it is not run.
INSTANTIATE_TEST_SUITE_P(Operations, LibrarySweep, ::testing::Range<std::size_t>(0, 13));

// ---- files damaged by an outside hand ----------------------------------------------------

bool corrupt_index_set_aside(const fs::path& root) {
  // The iterator throws if there is no staging folder, which fails the calling test.
  for (const auto& entry : fs::directory_iterator(root / "staging")) {
    if (entry.path().filename().string().starts_with("corrupt-index-") && fs::exists(entry.path() / "catalog.sqlite")) {
      return true;
    }
  }
  return false;
}

TEST(LibraryDamage, ADamagedCatalogueIsSetAsideAndRebuiltFromTheFiles) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& catalog);
  };
  // Both cases keep the first 4096 bytes, and with them SQLite's file header. The second
  // overwrites bytes 4096 to 8191 with zeros.
  const Case cases[] = {
      {"truncated", [](const fs::path& catalog) { fs::resize_file(catalog, 4096); }},
      {"a zeroed page", [](const fs::path& catalog) { write_bytes(catalog, 4096, std::string(4096, '\0')); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolder work;
    prepare_library(work.path());
    // The state is taken before the damage, and the second observation, which reopens the library,
    // must give the same text.
    const std::string intact = observe_library(work.path(), false).state;
    c.damage(work.path() / "lib" / "catalog.sqlite");
    const Observation seen = observe_library(work.path(), false);
    EXPECT_EQ(seen.state, intact);
    // The message after << is evaluated just when the check fails, so front() is not called on an
    // empty list.
    EXPECT_TRUE(seen.problems.empty()) << seen.problems.front();
    EXPECT_TRUE(corrupt_index_set_aside(work.path() / "lib"));
  }
}

TEST(LibraryDamage, ANewerFormatIsRefusedWithItsSentenceAndNothingIsChanged) {
  struct Case {
    const char* name;
    void (*damage)(const fs::path& root);
    const char* sentence;
  };
  const Case cases[] = {
      {"library.json of version 2",
       [](const fs::path& root) {
         auto text = library::testing::read_text(root / "library.json");
         // The 19 is the length of the searched text, from its first quote to the digit. If
         // library.json were spaced differently, find would give npos and replace would throw.
         text.replace(text.find("\"format_version\": 1"), 19, "\"format_version\": 2");
         library::testing::write_text(root / "library.json", text);
       },
       "This library uses unsupported format version 2; no data was changed"},
      {"a catalogue of schema version 99",
       [](const fs::path& root) {
         // The database handle closes when this function returns, before the library is opened.
         auto db = core::sqlite::Database::open(root / "catalog.sqlite", core::sqlite::Database::Mode::read_write);
         ASSERT_TRUE(db && db->exec("PRAGMA user_version=99"));
       },
       "This library uses unsupported format version 99; no data was changed"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    WorkFolder work;
    prepare_library(work.path());
    const fs::path root = work.path() / "lib";
    c.damage(root);
    // Read after the damage, so the later comparison shows that the refused open did not rewrite
    // the file.
    const std::string manifest = library::testing::read_text(root / "library.json");
    auto opened = Library::open(root);
    ASSERT_FALSE(opened);
    EXPECT_EQ(opened.error().message, c.sentence);
    EXPECT_EQ(library::testing::read_text(root / "library.json"), manifest);
    EXPECT_TRUE(fs::exists(root / "catalog.sqlite"));
  }
}

}  // namespace
}  // namespace quorbit::testing
