// The folder registry: reading, validation, fingerprint and catalogue projection.
#include "library/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <set>

#include <fmt/format.h>

#include "library/url.h"
#include "library/validate.h"

namespace quorbit::library {

using core::json::Value;

core::json::Result<void> decode(const Value& v, StoredFolder& out) {
  return core::json::Fields("struct StoredFolder")
      .required("id", out.id)
      .required("name", out.name)
      .optional("parent_id", out.parent_id)
      .read(v);
}

core::json::Result<void> decode(const Value& v, FolderRegistry& out) {
  return core::json::Fields("struct FolderRegistry")
      .required("format_version", out.format_version)
      .required("folders", out.folders)
      .required("memberships", out.memberships)
      .read(v);
}

namespace {

Result<std::string> read_bytes(const fs::path& path, std::string_view not_file) {
  auto fd = open_nofollow(path, not_file);
  if (!fd) return std::unexpected(fd.error());
  std::string text;
  char buffer[8192];
  for (;;) {
    ssize_t n = ::read(*fd, buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      int err = errno;
      ::close(*fd);
      return failure(io_errno(err));
    }
    if (n == 0) break;
    text.append(buffer, static_cast<std::size_t>(n));
    if (text.size() > kMaxMetadataBytes) {
      ::close(*fd);
      return fail_invalid(fmt::format("Metadata is too large: {}", path.string()));
    }
  }
  ::close(*fd);
  return text;
}

std::string sibling_key(std::string_view name) { return tag_key(name); }

}  // namespace

Value to_json(const FolderRegistry& registry) {
  Value o = Value::object();
  o["format_version"] = registry.format_version;
  Value list = Value::array();
  for (const auto& f : registry.folders) {
    Value folder = Value::object();
    folder["id"] = f.id;
    folder["name"] = f.name;
    folder["parent_id"] = f.parent_id ? Value(*f.parent_id) : Value(nullptr);
    list.push_back(std::move(folder));
  }
  o["folders"] = std::move(list);
  Value memberships = Value::object();
  for (const auto& [item, folder] : registry.memberships) memberships[item] = folder;
  o["memberships"] = std::move(memberships);
  return o;
}

Result<std::string> folders::normalized_name(std::string_view name) {
  std::string normal = display_tag(name);
  bool bad = normal.empty() || char_count(normal) > 100 || has_control_character(normal) ||
             normal.find_first_of("/\\") != std::string::npos;
  if (bad) {
    return fail_invalid("Folder names must have 1–100 characters and cannot contain slashes or control characters");
  }
  return normal;
}

Result<void> folders::validate_registry(const FolderRegistry& registry) {
  std::map<std::string, const StoredFolder*> by_id;
  std::set<std::pair<std::optional<std::string>, std::string>> siblings;
  for (const auto& f : registry.folders) {
    if (auto r = valid_id(f.id); !r) return r;
    auto normal = normalized_name(f.name);
    if (!normal) return std::unexpected(normal.error());
    if (*normal != f.name) return fail_invalid("Folder name is not normalized");
    if (!by_id.emplace(f.id, &f).second) return fail_invalid("Folder IDs must be unique");
    if (!siblings.emplace(f.parent_id, sibling_key(f.name)).second) {
      return fail_invalid("A folder with this name already exists here");
    }
  }
  for (const auto& f : registry.folders) {
    if (!f.parent_id) continue;
    if (auto r = valid_id(*f.parent_id); !r) return r;
    if (*f.parent_id == f.id) return fail_invalid("A folder cannot be moved into itself");
    auto parent = by_id.find(*f.parent_id);
    if (parent == by_id.end()) return fail_invalid("Parent folder was not found");
    if (parent->second->parent_id) {
      return fail_invalid(
          "Folders support only two levels. Choose a top-level parent and keep folders with subfolders at the top "
          "level");
    }
  }
  for (const auto& [item, folder] : registry.memberships) {
    if (auto r = valid_id(item); !r) return r;
    if (!by_id.contains(folder)) return fail_invalid("A capture references a missing folder");
  }
  return {};
}

Result<FolderRegistry> folders::read_registry(const fs::path& root) {
  auto path = checked_path(root, "metadata/folders.json");
  if (!path) return std::unexpected(path.error());
  struct stat info {};
  if (::lstat(path->c_str(), &info) != 0) {
    if (errno == ENOENT) return FolderRegistry{};
    return failure(io_errno(errno));
  }
  auto text = read_bytes(*path, "Expected an ordinary folder metadata file");
  if (!text) return std::unexpected(text.error());
  auto value = core::json::parse(*text);
  if (!value) return failure(json_error(value.error().message));
  std::uint32_t version = 0;
  auto header = core::json::Fields("struct Header").required("format_version", version).ignore_unknown().read(*value);
  if (!header) return failure(json_error(header.error().message));
  if (version != 1) return failure(unsupported_version(version));
  FolderRegistry registry;
  if (auto r = decode(*value, registry); !r) return failure(json_error(r.error().message));
  if (auto r = validate_registry(registry); !r) return std::unexpected(r.error());
  return registry;
}

std::string folders::fingerprint(const FolderRegistry& registry) {
  return digest(core::json::to_compact(to_json(registry)));
}

Result<void> folders::project(core::sqlite::Database& db, const FolderRegistry& registry) {
  auto run = [&]() -> core::sqlite::Result<void> {
    if (auto r = db.exec("DELETE FROM item_folders; DELETE FROM folders;"); !r) return r;
    auto insert = db.prepare("INSERT INTO folders(id,name) VALUES(?1,?2)");
    if (!insert) return std::unexpected(insert.error());
    for (const auto& f : registry.folders) {
      insert->reset();
      insert->bind(1, f.id).bind(2, f.name);
      if (auto r = insert->run(); !r) return r;
    }
    auto parent = db.prepare("UPDATE folders SET parent_id=?2 WHERE id=?1");
    if (!parent) return std::unexpected(parent.error());
    for (const auto& f : registry.folders) {
      parent->reset();
      parent->bind(1, f.id).bind(2, f.parent_id);
      if (auto r = parent->run(); !r) return r;
    }
    auto member = db.prepare("INSERT INTO item_folders(item_id,folder_id) SELECT id,?2 FROM items WHERE id=?1");
    if (!member) return std::unexpected(member.error());
    for (const auto& [item, folder] : registry.memberships) {
      member->reset();
      member->bind(1, item).bind(2, folder);
      if (auto r = member->run(); !r) return r;
    }
    auto state = db.prepare("INSERT OR REPLACE INTO index_state(key,value) VALUES('folders_digest',?1)");
    if (!state) return std::unexpected(state.error());
    state->bind(1, fingerprint(registry));
    return state->run();
  };
  if (auto r = run(); !r) return failure(sqlite_error(r.error().message));
  return {};
}

}  // namespace quorbit::library
