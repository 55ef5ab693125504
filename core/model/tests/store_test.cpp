// The model store's folders, server candidates and catalogue.
#include <gtest/gtest.h>

#include <fstream>

#include "core/model/store.h"
#include "core/model/tests/loopback.h"

namespace quorbit::core::model {
namespace {

namespace fs = std::filesystem;

// Each test starts with the four variables unset and with its own data folder under dir. The
// folders inside it don't exist until a test creates them, which matters because resolve looks at
// what is on disk.
class StoreTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The environment belongs to the whole process, so a value from the shell or an earlier test
    // would otherwise decide what resolve returns.
    for (const char* name :
         {"QUORBIT_MODELS_DIR", "TALVENMARK_MODELS_DIR", "QUORBIT_LLAMA_SERVER", "TALVENMARK_LLAMA_SERVER"}) {
      unsetenv(name);
    }
    dir = testing::scratch_dir(::testing::UnitTest::GetInstance()->current_test_info()->name());
    paths.data_home = dir / "share";
    paths.home = "/home/a";
  }
  fs::path dir;
  ModelPaths paths;
};

// Just a lone ~ or a leading ~/ is expanded. ~bob/Models stays as written, and so does ~/Models
// when no home is known.
TEST_F(StoreTest, TildeExpansion) {
  std::optional<fs::path> home = fs::path("/home/a");
  EXPECT_EQ(expand_tilde("~/Models", home), "/home/a/Models");
  EXPECT_EQ(expand_tilde("~", home), "/home/a");
  EXPECT_EQ(expand_tilde("~bob/Models", home), "~bob/Models");
  EXPECT_EQ(expand_tilde("~/Models", std::nullopt), "~/Models");
  EXPECT_EQ(expand_tilde("", home), "");
}

// The order of precedence is the current variable, the earlier variable, then the data folder.
// There the earlier folder wins only while the current one is absent, so creating
// share/quorbit/Models flips the last result.
TEST_F(StoreTest, ModelsFolderFromTheEnvironmentOrTheDataFolder) {
  setenv("QUORBIT_MODELS_DIR", "~/Models", 1);
  EXPECT_EQ(StoreLocation::resolve(paths).models_dir, "/home/a/Models");
  setenv("QUORBIT_MODELS_DIR", "", 1);
  EXPECT_EQ(StoreLocation::resolve(paths).models_dir, dir / "share/quorbit/Models") << "empty is ignored";
  unsetenv("QUORBIT_MODELS_DIR");
  setenv("TALVENMARK_MODELS_DIR", "/old/models", 1);
  EXPECT_EQ(StoreLocation::resolve(paths).models_dir, "/old/models");
  unsetenv("TALVENMARK_MODELS_DIR");

  fs::create_directories(dir / "share/talvenmark/Models");
  EXPECT_EQ(StoreLocation::resolve(paths).models_dir, dir / "share/talvenmark/Models") << "only the earlier one exists";
  fs::create_directories(dir / "share/quorbit/Models");
  EXPECT_EQ(StoreLocation::resolve(paths).models_dir, dir / "share/quorbit/Models") << "both exist";
}

// resolve lists the override, the bundled paths and the system paths in that order without
// checking them. server_executable does the checking: here it passes over a folder and a missing
// file and takes the third entry.
TEST_F(StoreTest, ServerCandidatesInOrderSkippingFoldersAndMissingFiles) {
  fs::create_directories(dir / "a-folder");
  std::ofstream(dir / "bundled") << "x";
  setenv("QUORBIT_LLAMA_SERVER", (dir / "a-folder").c_str(), 1);
  paths.bundle_servers = {dir / "missing", dir / "bundled"};
  paths.system_servers = {"/usr/local/bin/llama-server"};
  auto location = StoreLocation::resolve(paths);
  EXPECT_EQ(location.server_candidates,
            (std::vector<fs::path>{dir / "a-folder", dir / "missing", dir / "bundled", "/usr/local/bin/llama-server"}));
  EXPECT_EQ(location.server_executable(), dir / "bundled");
  // With no usable file in the list the answer is empty, not the last path tried.
  location.server_candidates = {dir / "missing"};
  EXPECT_EQ(location.server_executable(), std::nullopt);
}

// A file counts as downloaded by its length alone. With 10 bytes expected, 9 and 11 both fail, so
// a truncated file and an overlong one are treated alike.
TEST_F(StoreTest, DownloadedOnlyAtTheExactSize) {
  LocalModelDescriptor model{"local/t", "T", "", "t.gguf", "", "", std::nullopt, 10};
  StoreLocation location{dir, {}};
  EXPECT_FALSE(location.is_downloaded(model));
  for (auto [size, downloaded] : {std::pair{9, false}, {11, false}, {10, true}}) {
    std::ofstream(location.file_path(model), std::ios::trunc) << std::string(size, 'x');
    EXPECT_EQ(location.is_downloaded(model), downloaded) << size;
  }
  // The suffix is added to the full file name and doesn't replace .gguf.
  EXPECT_EQ(location.partial_file_path(model), dir / "t.gguf.part");
}

TEST_F(StoreTest, CatalogueAndProviders) {
  auto gemma = descriptor("local/gemma-4-E2B-it");
  ASSERT_TRUE(gemma);
  EXPECT_EQ(gemma->expected_bytes, 2'841'481'184u);
  EXPECT_TRUE(gemma->download_url.ends_with("/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_0.gguf"));
  // Identifiers are matched with regard to case.
  EXPECT_FALSE(descriptor("local/gemma-4-e2b-it"));
  // The slash is part of the prefix: "local/" with nothing after it is a local model, "local" is
  // not.
  EXPECT_EQ(vision_provider_for_model("local/"), VisionProvider::local_model);
  EXPECT_EQ(vision_provider_for_model("local"), VisionProvider::other);
  EXPECT_EQ(vision_provider_for_model("apple-intelligence"), VisionProvider::apple_intelligence);
  EXPECT_EQ(vision_provider_for_model("Apple-intelligence"), VisionProvider::other);
  EXPECT_EQ(suggested_models(), (std::vector<std::string>{"local/gemma-4-E2B-it", "apple-intelligence"}));
}

}  // namespace
}  // namespace quorbit::core::model
