// Where the local language model lives: the models folder, the partial and installed
// model files, the llama-server program to run, the catalogue of downloadable models
// and which kind of model an id names.
//
// Files in the models folder:
//
//   | file                    | meaning                                                  |
//   |-------------------------|----------------------------------------------------------|
//   | <file_name>             | the installed model; counts only at exactly expected_bytes |
//   | <file_name>.part        | a download in progress or interrupted, resumed later     |
//
// Models folder: $QUORBIT_MODELS_DIR (earlier name TALVENMARK_MODELS_DIR; "~" expanded)
// when non-empty; else $XDG_DATA_HOME/quorbit/Models (~/.local/share when unset), or the
// earlier $XDG_DATA_HOME/talvenmark/Models when only that one exists.
//
// llama-server candidates, first existing regular file wins: $QUORBIT_LLAMA_SERVER (or
// TALVENMARK_LLAMA_SERVER), then the application's own copies (beside the executable,
// then ../libexec/quorbit/), then /usr/local/bin/llama-server, /usr/bin/llama-server.
//
// Threading: value types; StoreLocation is resolved once and read from any thread.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quorbit::core::model {

struct ModelPaths {
  std::filesystem::path data_home;                    // $XDG_DATA_HOME or ~/.local/share
  std::vector<std::filesystem::path> bundle_servers;  // the application's own llama-server copies
  std::vector<std::filesystem::path> system_servers;  // installed ones
  std::optional<std::filesystem::path> home;          // for "~"

  // The defaults of this machine: $HOME, $XDG_DATA_HOME and the running executable.
  static ModelPaths linux_defaults();
};

struct LocalModelDescriptor {
  std::string id;
  std::string display_name;
  std::string description;
  std::string file_name;
  std::string download_url;
  std::string license;
  std::optional<std::string> sha256;  // 64 hexadecimal digits; absent: checked by size alone
  std::uint64_t expected_bytes = 0;
};

struct StoreLocation {
  std::filesystem::path models_dir;
  std::vector<std::filesystem::path> server_candidates;

  static StoreLocation resolve(const ModelPaths& paths);
  std::filesystem::path file_path(const LocalModelDescriptor& model) const;
  std::filesystem::path partial_file_path(const LocalModelDescriptor& model) const;
  std::optional<std::uint64_t> downloaded_bytes(const LocalModelDescriptor& model) const;
  bool is_downloaded(const LocalModelDescriptor& model) const;
  std::optional<std::filesystem::path> server_executable() const;
};

std::filesystem::path expand_tilde(std::string_view path, const std::optional<std::filesystem::path>& home);

// The downloadable local models (one: Gemma 4 E2B, 4-bit).
std::vector<LocalModelDescriptor> catalog();
std::optional<LocalModelDescriptor> descriptor(std::string_view id);
// The id of the built-in catalogue model.
inline constexpr std::string_view default_local_model = "local/gemma-4-E2B-it";

enum class VisionProvider { apple_intelligence, local_model, other };
VisionProvider vision_provider_for_model(std::string_view id);
// The ids offered for planning, in order.
std::vector<std::string> suggested_models();

}  // namespace quorbit::core::model
