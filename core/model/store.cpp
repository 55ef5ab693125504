// The model store and catalogue; the folder rules are in store.h.
#include "core/model/store.h"

#include <cstdlib>
#include <system_error>

#include "core/model/transport.h"

namespace quorbit::core::model {

namespace {

namespace fs = std::filesystem;

// Works out where the models and the llama-server program live, and describes the single built-in
// model. linux_defaults gathers raw paths from the environment and the running executable, and
// StoreLocation::resolve lays the overrides over them to give a plain value. The const methods of
// that value then ask the disk afresh on each call, so a file that appears later is noticed. Disk
// lookups use the error_code overloads, which turn a missing or unreadable path into an empty
// result instead of an exception.
std::optional<fs::path> env_path(const char* name) {
  const char* value = std::getenv(name);
  if (value == nullptr || *value == '\0') return std::nullopt;
  return fs::path(value);
}

}  // namespace

ModelPaths ModelPaths::linux_defaults() {
  ModelPaths paths;
  paths.home = env_path("HOME");
  // A relative XDG_DATA_HOME is passed over in favour of HOME. With neither usable, data_home
  // stays empty.
  if (auto data = env_path("XDG_DATA_HOME"); data && data->is_absolute()) {
    paths.data_home = *data;
  } else if (paths.home) {
    paths.data_home = *paths.home / ".local/share";
  }
  std::error_code error;
  auto exe = fs::read_symlink("/proc/self/exe", error);
  if (!error) {
    // For /opt/q/bin/quorbit these are /opt/q/bin/llama-server and
    // /opt/q/libexec/quorbit/llama-server.
    paths.bundle_servers = {exe.parent_path() / "llama-server",
                            exe.parent_path().parent_path() / "libexec/quorbit/llama-server"};
  }
  paths.system_servers = {"/usr/local/bin/llama-server", "/usr/bin/llama-server"};
  return paths;
}

fs::path expand_tilde(std::string_view path, const std::optional<fs::path>& home) {
  if (path.empty()) return {};
  if (home && path == "~") return *home;
  // Dropping both characters matters: joining a path that begins with "/" would replace home
  // altogether. A form such as "~user/x" matches neither test and is returned unchanged.
  if (home && path.starts_with("~/")) return *home / path.substr(2);
  return fs::path(path);
}

StoreLocation StoreLocation::resolve(const ModelPaths& paths) {
  StoreLocation location;
  if (auto dir = env_value_with("QUORBIT_MODELS_DIR"); dir && !dir->empty()) {
    location.models_dir = expand_tilde(*dir, paths.home);
  } else {
    fs::path current = paths.data_home / "quorbit/Models";
    fs::path legacy = paths.data_home / "talvenmark/Models";
    std::error_code error;
    bool current_exists = fs::exists(current, error);
    // With neither folder present the current name wins, so a new installation never creates the
    // earlier one.
    location.models_dir = !current_exists && fs::is_directory(legacy, error) ? legacy : current;
  }
  // The override goes in first because server_executable takes the first match. If it names no
  // regular file, the search simply moves on to the next candidate.
  if (auto server = env_value_with("QUORBIT_LLAMA_SERVER"); server && !server->empty()) {
    location.server_candidates.push_back(expand_tilde(*server, paths.home));
  }
  location.server_candidates.insert(location.server_candidates.end(), paths.bundle_servers.begin(),
                                    paths.bundle_servers.end());
  location.server_candidates.insert(location.server_candidates.end(), paths.system_servers.begin(),
                                    paths.system_servers.end());
  return location;
}

fs::path StoreLocation::file_path(const LocalModelDescriptor& model) const { return models_dir / model.file_name; }

fs::path StoreLocation::partial_file_path(const LocalModelDescriptor& model) const {
  return models_dir / (model.file_name + ".part");
}

std::optional<std::uint64_t> StoreLocation::downloaded_bytes(const LocalModelDescriptor& model) const {
  std::error_code error;
  auto size = fs::file_size(file_path(model), error);
  if (error) return std::nullopt;
  return size;
}

bool StoreLocation::is_downloaded(const LocalModelDescriptor& model) const {
  // An absent size compares unequal to every number, so a missing file never counts as downloaded.
  return downloaded_bytes(model) == model.expected_bytes;
}

std::optional<fs::path> StoreLocation::server_executable() const {
  for (const auto& candidate : server_candidates) {
    std::error_code error;
    if (fs::is_regular_file(candidate, error)) return candidate;
  }
  return std::nullopt;
}

std::vector<LocalModelDescriptor> catalog() {
  LocalModelDescriptor gemma4_e2b;
  gemma4_e2b.id = std::string(default_local_model);
  gemma4_e2b.display_name = "Gemma 4 E2B";
  gemma4_e2b.description =
      "Google Gemma 4 E2B instruction-tuned, 4-bit (Q4_0), official ggml-org build. About 4 GB of memory while "
      "loaded.";
  gemma4_e2b.file_name = "gemma-4-E2B-it-Q4_0.gguf";
  gemma4_e2b.download_url = "https://huggingface.co/ggml-org/gemma-4-E2B-it-GGUF/resolve/main/gemma-4-E2B-it-Q4_0.gguf";
  gemma4_e2b.license = "Apache 2.0";
  // The published digest could not be obtained where this was built; until it is
  // pinned here the download is checked by its exact size.
  gemma4_e2b.sha256 = std::nullopt;
  // is_downloaded compares against this number too, so a wrong value makes an installed file count
  // as missing.
  gemma4_e2b.expected_bytes = 2'841'481'184ULL;
  return {gemma4_e2b};
}

std::optional<LocalModelDescriptor> descriptor(std::string_view id) {
  for (auto& model : catalog()) {
    if (model.id == id) return model;
  }
  return std::nullopt;
}

VisionProvider vision_provider_for_model(std::string_view id) {
  if (id == "apple-intelligence") return VisionProvider::apple_intelligence;
  // The prefix alone decides, so an id that descriptor() does not know can still be a local model.
  if (id.starts_with("local/")) return VisionProvider::local_model;
  return VisionProvider::other;
}

std::vector<std::string> suggested_models() { return {std::string(default_local_model), "apple-intelligence"}; }

}  // namespace quorbit::core::model
