// The export file helpers against a real folder: free names, atomic writes, PNG data
// URLs, JPG flattening and drag-out copies.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vips/vips.h>

#include <filesystem>
#include <fstream>
#include <set>

#include <fmt/format.h>

#include "core/files/files.h"
#include "core/ids/ids.h"
#include "desktop/files/export_files.h"

namespace fs = std::filesystem;
namespace ex = quorbit::desktop::export_files;

namespace {

// Runs the export helpers on real files in a folder that belongs to one test, emptied before it
// and removed after it. The small functions here read and write raw bytes, list a folder so that
// leftover temporary files show up, read permission bits, and encode test pictures. Expected error
// sentences are compared word for word or by their fixed beginning and end, so a change to a
// message in the helpers has to be made here too. The last test changes the process-wide file mask
// and puts it back before it ends.
std::string read(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

void write(const fs::path& p, std::string_view bytes) {
  // The stream is a temporary, destroyed at the end of this statement, so the bytes are flushed
  // and the file closed before the next step looks at it.
  std::ofstream(p, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::set<std::string> names(const fs::path& dir) {
  std::set<std::string> out;
  // Directories and dangling links are listed as well, but nothing below the top level is.
  for (const auto& e : fs::directory_iterator(dir)) out.insert(e.path().filename().string());
  return out;
}

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  // lstat reports on the entry itself, so a symbolic link would show its own mode and not that of
  // its target.
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  // The mask keeps the setuid, setgid and sticky bits besides the nine permission bits, so a stray
  // one makes a comparison fail.
  return info.st_mode & 07777;
}

// Encodes a uniform w × h picture with the given bands (3 or 4) through libvips.
std::string encode(const char* suffix, int w, int h, std::vector<unsigned char> pixel) {
  // The pixel's length is the band count: three values give RGB, four give RGBA.
  int bands = static_cast<int>(pixel.size());
  std::vector<unsigned char> data;
  for (int i = 0; i < w * h; ++i) data.insert(data.end(), pixel.begin(), pixel.end());
  // libvips does not copy this memory, so data has to outlive the image; it does, because the
  // image is released before the function returns.
  VipsImage* image = vips_image_new_from_memory(data.data(), data.size(), w, h, bands, VIPS_FORMAT_UCHAR);
  void* buffer = nullptr;
  std::size_t size = 0;
  // The suffix, such as ".png" or ".webp", selects the encoder.
  EXPECT_EQ(vips_image_write_to_buffer(image, suffix, &buffer, &size, nullptr), 0) << vips_error_buffer();
  std::string bytes(static_cast<const char*>(buffer), size);
  g_free(buffer);
  g_object_unref(image);
  return bytes;
}

class ExportFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(VIPS_INIT("export_files_test"), 0);
    // The process id and the test name keep tests that run at the same time out of each other's
    // folders.
    dir_ = fs::temp_directory_path() / fmt::format("quorbit-export-{}-{}", ::getpid(),
                                                   ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override {
    std::error_code ec;
    // A test can take away write permission, and the entries could then not be deleted. The error
    // code keeps a failed permission change from throwing.
    fs::permissions(dir_, fs::perms::owner_all, ec);
    fs::remove_all(dir_);
  }
  fs::path dir_;
};

TEST_F(ExportFiles, SavesUnderFreeNamesWithoutReplacing) {
  write(dir_ / "Shot.tmp", "unrelated");
  write(dir_ / "Shot.png.tmp", "unrelated too");
  const std::string bytes = "\x89PNG picture bytes";
  std::vector<std::string> saved;
  // The same name is stored three times: the first takes it plain, and numbering starts at 2.
  for (int i = 0; i < 3; ++i) {
    auto path = ex::save_unique_with_extension(dir_, "Shot.png", "png", bytes);
    ASSERT_TRUE(path) << path.error().message;
    saved.push_back(path->filename().string());
    EXPECT_EQ(read(*path), bytes);
    EXPECT_EQ(mode_of(*path), quorbit::core::files::user_file_mode());  // the user's file
  }
  EXPECT_EQ(saved, (std::vector<std::string>{"Shot.png", "Shot 2.png", "Shot 3.png"}));
  // Comparing the whole listing also proves that no temporary file stayed behind and that both
  // unrelated ".tmp" files survived.
  EXPECT_EQ(names(dir_), (std::set<std::string>{"Shot.png", "Shot 2.png", "Shot 3.png", "Shot.tmp", "Shot.png.tmp"}));
  EXPECT_EQ(read(dir_ / "Shot.tmp"), "unrelated");

  // Only the lower-case ending is dropped, so "Report.PNG" keeps its own and gains a second one.
  EXPECT_EQ(ex::save_unique_with_extension(dir_, "Report.PNG", "png", "x")->filename(), "Report.PNG.png");
  // The ending that is dropped need not match the extension being written: ".png" goes even when
  // text is stored.
  EXPECT_EQ(ex::save_unique_with_extension(dir_, "Notes.png", "txt", "x")->filename(), "Notes.txt");
  // The last two names are nothing but an ending; once it is dropped they are empty and refused
  // like the first one.
  for (std::string bad : {"", ".", "..", "a/b", ".png", ".txt"}) {
    auto r = ex::save_unique_with_extension(dir_, bad, "png", "x");
    ASSERT_FALSE(r) << bad;
    EXPECT_EQ(r.error().message, "Invalid capture filename.") << bad;
  }
}

TEST_F(ExportFiles, SaveFolderChecks) {
  // A missing folder is an error and is not created. The system's own reason stands inside the
  // parentheses and varies, so only the text around it is compared.
  auto missing = ex::save_unique_with_extension(dir_ / "gone", "Shot", "png", "x");
  EXPECT_TRUE(missing.error().message.starts_with(
      fmt::format("The screenshot save folder is unavailable: {} (", (dir_ / "gone").string())));
  EXPECT_TRUE(missing.error().message.ends_with("). Choose another folder in Settings."));
  write(dir_ / "file", "x");
  EXPECT_EQ(ex::validate_save_directory(dir_ / "file").error().message,
            fmt::format("The screenshot save location is not a folder: {}. Choose another folder in Settings.",
                        (dir_ / "file").string()));
  // Without write permission the folder still passes as an existing folder, so the failure comes
  // from the write and carries a different sentence.
  fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
  if (::access(dir_.c_str(), W_OK) != 0) {  // root writes anyway
    auto r = ex::save_unique_with_extension(dir_, "Shot", "png", "x");
    EXPECT_TRUE(r.error().message.starts_with("Could not write to screenshot save folder ")) << r.error().message;
  }
  fs::permissions(dir_, fs::perms::owner_all);

  EXPECT_EQ(ex::folder_name("/home/me/Pictures"), "Pictures");
  EXPECT_EQ(ex::folder_name("/"), "/");
}

TEST_F(ExportFiles, SaveDirectoryCreatesOnlyTheDefault) {
  // The parent "home" does not exist either, so the default folder can only appear if its parents
  // are created too.
  auto desktop = dir_ / "home" / "Desktop";
  auto platform = [&]() -> std::expected<fs::path, std::string> { return desktop; };
  // A result equals a plain path only when it holds a value, so this comparison also checks for
  // success.
  EXPECT_EQ(ex::save_directory(std::optional<fs::path>{}, platform), desktop);
  EXPECT_TRUE(fs::is_directory(desktop));
  auto configured = dir_ / "chosen";
  EXPECT_EQ(ex::save_directory(std::optional<fs::path>{configured}, platform), configured);
  EXPECT_FALSE(fs::exists(configured));
  EXPECT_EQ(ex::save_directory(std::unexpected(std::string("Settings are unreadable.")), platform).error().message,
            "Settings are unreadable.");
}

TEST_F(ExportFiles, WriteExportReplacesAtomically) {
  auto dest = dir_ / "out.bin";
  write(dest, "old");
  ASSERT_TRUE(ex::write_export(dest, "new bytes"));
  EXPECT_EQ(read(dest), "new bytes");
  // Neither "/" nor the empty path has a last component that could name a file.
  EXPECT_EQ(ex::write_export("/", "x").error().message, "The selected destination is not a file path.");
  EXPECT_EQ(ex::write_export("", "x").error().message, "The selected destination is not a file path.");
  // A file cannot be renamed onto a directory, so this export fails only at its last step, when
  // the temporary file already exists and has to be cleaned up.
  fs::create_directory(dir_ / "taken");
  fs::create_directory(dir_ / "taken" / "inner");
  auto r = ex::write_export(dir_ / "taken", "x");
  EXPECT_TRUE(r.error().message.starts_with("Could not install the saved file: ")) << r.error().message;
  EXPECT_EQ(names(dir_), (std::set<std::string>{"out.bin", "taken"}));  // no temporary file left
}

TEST_F(ExportFiles, DecodePngDataUrl) {
  const std::string png = encode(".png", 3, 2, {10, 20, 30});
  const std::string jpeg = encode(".jpg", 3, 2, {10, 20, 30});
  const std::string webp = encode(".webp", 3, 2, {10, 20, 30});
  // The content decides: any picture that decodes passes under the PNG prefix, unchanged.
  for (const auto& picture : {png, jpeg, webp})
    EXPECT_EQ(ex::decode_png("data:image/png;base64," + quorbit::core::base64_encode(picture)), picture);
  // Each pair is a URL and its sentence. The prefix is matched with case, so "PNG" is refused. The
  // eleven-character payload is no multiple of four and fails as Base64, while an empty payload
  // decodes to no bytes and fails as a picture. The two shortened pictures still begin correctly,
  // so only decoding them to the end reveals the damage.
  const std::vector<std::pair<std::string, std::string>> refused = {
      {"data:image/PNG;base64," + quorbit::core::base64_encode(png), "The exported image must be a PNG."},
      {"data:image/png", "The exported image must be a PNG."},
      {"data:image/png;base64,iVBORw0KGgo", "The exported image could not be decoded."},
      {"data:image/png;base64,", "The exported image is not a valid PNG."},
      {"data:image/png;base64," + quorbit::core::base64_encode("not a picture"),
       "The exported image is not a valid PNG."},
      {"data:image/png;base64," + quorbit::core::base64_encode(png.substr(0, png.size() - 20)),
       "The exported image is not a valid PNG."},
      {"data:image/png;base64," + quorbit::core::base64_encode(jpeg.substr(0, jpeg.size() / 2)),
       "The exported image is not a valid PNG."},
  };
  for (const auto& [url, message] : refused) {
    auto r = ex::decode_png(url);
    ASSERT_FALSE(r) << message;
    // Only the start of the URL is printed, which keeps a failure message short.
    EXPECT_EQ(r.error().message, message) << url.substr(0, 40);
  }
}

TEST_F(ExportFiles, ImageExportFormatsAndQuality) {
  const std::string png = encode(".png", 4, 4, {1, 2, 3, 255});
  // The quality is checked even for a PNG, which has no use for it.
  EXPECT_EQ(ex::write_image_export(dir_ / "a.png", png, false, 0).error().message,
            "JPG quality must be between 1% and 100%.");
  EXPECT_EQ(ex::write_image_export(dir_ / "a.jpg", png, false, 85).error().message,
            "Choose a .png filename for this image format.");
  // A name that is only ".png" counts as a stem without an extension in std::filesystem, so it is
  // refused like "noext".
  EXPECT_EQ(ex::write_image_export(dir_ / ".png", png, false, 85).error().message,
            "Choose a .png filename for this image format.");
  EXPECT_EQ(ex::write_image_export(dir_ / "noext", png, true, 85).error().message,
            "Choose a .jpg filename for this image format.");
  // The extension is compared without regard to case, and JPG output accepts ".jpeg" as well as
  // ".jpg".
  ASSERT_TRUE(ex::write_image_export(dir_ / "a.PNG", png, false, 85));
  EXPECT_EQ(read(dir_ / "a.PNG"), png);  // written unchanged
  ASSERT_TRUE(ex::write_image_export(dir_ / "photo.JPEG", png, true, 85));
  // A JPEG file begins with these three bytes, so the content was really converted and not just
  // renamed.
  EXPECT_EQ(read(dir_ / "photo.JPEG").substr(0, 3), "\xFF\xD8\xFF");
  EXPECT_EQ(ex::write_image_export(dir_ / "b.jpg", "not a png", true, 85).error().message,
            "The image could not be decoded for JPG export.");
}

TEST_F(ExportFiles, JpgFlattensOntoWhite) {
  struct Case {
    std::vector<unsigned char> rgba;
    std::array<int, 3> expected;  // (c·a + (255 − a)·255 + 127) / 255
  };
  // For the last case, green is (0·64 + 191·255 + 127) / 255 = 191 and blue is (100·64 + 191·255 +
  // 127) / 255 = 216, both rounded down; red stays 255 because it already equals the white behind
  // it.
  const Case cases[] = {
      {{0, 0, 0, 0}, {255, 255, 255}},       // fully transparent: white
      {{200, 40, 90, 255}, {200, 40, 90}},   // opaque: unchanged
      {{0, 0, 0, 128}, {127, 127, 127}},     // half over white
      {{255, 0, 100, 64}, {255, 191, 216}},  // semi-transparent colour
  };
  for (const auto& c : cases) {
    auto dest = dir_ / "flat.jpg";
    // A uniform picture at quality 100 leaves JPEG little to distort, which is why a tolerance of
    // one level per channel is enough.
    ASSERT_TRUE(ex::write_image_export(dest, encode(".png", 16, 16, c.rgba), true, 100));
    auto bytes = read(dest);
    // The image reads from bytes without copying them, so it has to be released before bytes goes
    // out of scope at the end of the pass.
    VipsImage* image = vips_image_new_from_buffer(bytes.data(), bytes.size(), "", nullptr);
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->Bands, 3);
    double* pixel = nullptr;
    int n = 0;
    // The point lies in the middle of the 16 × 16 picture. libvips allocates the array of band
    // values, and the caller frees it.
    ASSERT_EQ(vips_getpoint(image, &pixel, &n, 8, 8, nullptr), 0);
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(pixel[i], c.expected[static_cast<std::size_t>(i)], 1.0) << i;
    g_free(pixel);
    g_object_unref(image);
  }
}

TEST_F(ExportFiles, DragCopiesTakeFreeNames) {
  auto source = dir_ / "source.bin";
  write(source, "picture");
  auto folder = dir_ / "drag";
  fs::create_directory(folder);
  write(folder / "photo.png", "a");
  write(folder / "photo 2.png", "b");
  write(folder / "README", "c");
  write(folder / "archive.tar.gz", "d");
  fs::create_symlink(dir_ / "nowhere", folder / "link.txt");  // dangling: still taken
  // The number goes before the last extension only, so "archive.tar.gz" becomes "archive.tar
  // 2.gz"; a name without an extension gets it at the end. "photo 2.png" is taken as well, so the
  // search moves on to 3.
  auto placed = ex::place_drag_copies(folder, {{source, "photo.png"},
                                               {source, "README"},
                                               {source, "archive.tar.gz"},
                                               {source, "link.txt"},
                                               {source, "new.png"}});
  ASSERT_TRUE(placed) << placed.error().message;
  std::vector<std::string> got;
  for (const auto& p : *placed) got.push_back(p.filename().string());
  EXPECT_EQ(got, (std::vector<std::string>{"photo 3.png", "README 2", "archive.tar 2.gz", "link 2.txt", "new.png"}));
  EXPECT_EQ(read(folder / "photo 3.png"), "picture");
  // Writing through the dangling link would have created its target.
  EXPECT_FALSE(fs::exists(dir_ / "nowhere"));
  auto missing = ex::place_drag_copies(folder, {{dir_ / "gone", "x.png"}});
  EXPECT_TRUE(missing.error().message.starts_with("The original is unavailable: "));
}

TEST_F(ExportFiles, DragFolderIsPrivateAndKeepsEarlierCopiesUntilCleared) {
  auto runtime = dir_ / "run";
  fs::create_directory(runtime);
  // Passing the folder explicitly keeps the test away from the real $XDG_RUNTIME_DIR.
  auto first = ex::new_drag_folder(runtime);
  ASSERT_TRUE(first) << first.error().message;
  EXPECT_EQ(first->parent_path(), runtime / "quorbit-drag");
  struct stat st {};
  ASSERT_EQ(::stat((runtime / "quorbit-drag").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  ASSERT_EQ(::stat(first->c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  write(*first / "photo.png", "old drag");

  auto second = ex::new_drag_folder(runtime);
  ASSERT_TRUE(second);
  EXPECT_NE(*first, *second);
  EXPECT_EQ(read(*first / "photo.png"), "old drag");  // a slow drop target may still read it
  write(*second / "photo.png", "x");
  ex::clear_drag_copies(runtime);  // at launch and at exit
  // Clearing removes the subfolders of both drags but leaves the root itself in place.
  EXPECT_TRUE(fs::is_empty(runtime / "quorbit-drag"));

  // A planted symbolic link in place of the folder is refused, and its target left alone.
  auto other = dir_ / "other";
  fs::create_directory(other);
  fs::create_directory(other / "run");
  // The link leads to a real directory, so a check that followed links would find a folder here.
  fs::create_directory_symlink(other, other / "run" / "quorbit-drag");
  auto refused = ex::new_drag_folder(other / "run");
  ASSERT_FALSE(refused);
  EXPECT_TRUE(refused.error().message.ends_with("is not a private folder."));
}

// What the user saves and exports, and the copies a drag hands over, take the mask the
// user started the program with, under the program's own private one (077); a drag
// copy's folder stays private.
TEST_F(ExportFiles, SavedAndExportedFilesTakeTheUsersMask) {
  // umask can only be read by setting it, so this call swaps in 0 to learn the mask to put back
  // later.
  const mode_t before = ::umask(0);
  for (const mode_t user : {mode_t(022), mode_t(027)}) {
    SCOPED_TRACE(fmt::format("user mask {:03o}", user));
    ::umask(user);
    // This has to follow the user's mask, since that mask, and not 077, decides the modes expected
    // below.
    quorbit::core::files::keep_new_files_private();  // as main does: 077 from here on
    // Each mask gets its own tree, because folders left by the first pass would keep the modes of
    // that pass.
    const fs::path base = dir_ / fmt::format("mask-{:03o}", user);
    auto pictures = base / "home" / "Pictures";
    ASSERT_TRUE(ex::save_directory(std::optional<fs::path>{},
                                   [&]() -> std::expected<fs::path, std::string> { return pictures; }));
    auto saved = ex::save_unique_with_extension(pictures, "Quorbit 2024", "png", "bytes");
    ASSERT_TRUE(saved) << saved.error().message;
    ASSERT_TRUE(ex::write_image_export(pictures / "chosen.png", encode(".png", 2, 2, {1, 2, 3}), false, 85));
    ASSERT_TRUE(ex::write_image_export(pictures / "chosen.jpg", encode(".png", 2, 2, {1, 2, 3}), true, 85));
    fs::create_directory(base / "run");
    auto drag = ex::new_drag_folder(base / "run");
    ASSERT_TRUE(drag) << drag.error().message;
    auto placed = ex::place_drag_copies(*drag, {{*saved, "dragged.png"}});
    ASSERT_TRUE(placed) << placed.error().message;
    ::umask(before);

    // Mask 022 gives files 0644 and folders 0755; mask 027 gives 0640 and 0750.
    const mode_t file = 0666 & ~user, folder = 0777 & ~user;
    for (const auto& made : {base / "home", pictures}) EXPECT_EQ(mode_of(made), folder) << made;
    for (const auto& made : {*saved, pictures / "chosen.png", pictures / "chosen.jpg", placed->front()})
      EXPECT_EQ(mode_of(made), file) << made;
    // The copy inside follows the user's mask, but its folder stays 0700 under either mask.
    EXPECT_EQ(mode_of(*drag), 0700u);
  }
  quorbit::core::files::restore_user_file_mask();
  ::umask(before);
}

}  // namespace
