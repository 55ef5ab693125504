// The folder registry: reading, validation, fingerprint and catalogue projection.
#include "library/folders.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <set>
#include <tuple>

#include <fmt/format.h>

#include "core/url/url.h"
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
  bool bad = normal.empty() || char_count(normal) > 100 || core::url::has_control_character(normal) ||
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
  // Only the rows that differ are written: every membership row changes the kept folder
  // counts, and a change to one folder leaves the others' thousands of rows as they are.
  auto run = [&]() -> core::sqlite::Result<void> {
    auto upsert = db.prepare(
        "INSERT INTO folders(id,name,parent_id) VALUES(?1,?2,NULL) ON CONFLICT(id) DO UPDATE SET name=excluded.name");
    if (!upsert) return std::unexpected(upsert.error());
    Value ids = Value::array();
    for (const auto& f : registry.folders) {
      upsert->reset();
      upsert->bind(1, f.id).bind(2, f.name);
      if (auto r = upsert->run(); !r) return r;
      ids.push_back(f.id);
    }
    auto parent = db.prepare("UPDATE folders SET parent_id=?2 WHERE id=?1 AND parent_id IS NOT ?2");
    if (!parent) return std::unexpected(parent.error());
    for (const auto& f : registry.folders) {
      parent->reset();
      parent->bind(1, f.id).bind(2, f.parent_id);
      if (auto r = parent->run(); !r) return r;
    }
    std::map<std::string, std::string> current;
    auto rows = db.prepare("SELECT item_id,folder_id FROM item_folders");
    if (!rows) return std::unexpected(rows.error());
    for (;;) {
      auto row = rows->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) break;
      current.emplace(rows->column_text(0), rows->column_text(1));
    }
    rows = core::sqlite::Statement();
    auto leave = db.prepare("DELETE FROM item_folders WHERE item_id=?1");
    auto move = db.prepare("UPDATE item_folders SET folder_id=?2 WHERE item_id=?1");
    auto member = db.prepare(
        "INSERT INTO item_folders(item_id,folder_id,item_rowid,created_at) SELECT id,?2,rowid,created_at FROM "
        "items WHERE id=?1");
    if (!leave) return std::unexpected(leave.error());
    if (!move) return std::unexpected(move.error());
    if (!member) return std::unexpected(member.error());
    for (const auto& [item, folder] : current) {
      if (registry.memberships.contains(item)) continue;
      leave->reset();
      leave->bind(1, item);
      if (auto r = leave->run(); !r) return r;
    }
    for (const auto& [item, folder] : registry.memberships) {
      auto now = current.find(item);
      if (now != current.end() && now->second == folder) continue;
      auto& stmt = now == current.end() ? *member : *move;
      stmt.reset();
      stmt.bind(1, item).bind(2, folder);
      if (auto r = stmt.run(); !r) return r;
    }
    auto gone = db.prepare("DELETE FROM folders WHERE id NOT IN (SELECT value FROM json_each(?1))");
    if (!gone) return std::unexpected(gone.error());
    gone->bind(1, core::json::to_compact(ids));
    if (auto r = gone->run(); !r) return r;
    if (auto r = db.exec("DELETE FROM folder_counts WHERE folder_id NOT IN (SELECT id FROM folders)"); !r) return r;
    auto state = db.prepare("INSERT OR REPLACE INTO index_state(key,value) VALUES('folders_digest',?1)");
    if (!state) return std::unexpected(state.error());
    state->bind(1, fingerprint(registry));
    return state->run();
  };
  if (auto r = run(); !r) return failure(sqlite_error(r.error().message));
  return {};
}

Result<void> folders::verify_projection(core::sqlite::Database& db, const fs::path& root) {
  auto registry = read_registry(root);
  if (!registry) return std::unexpected(registry.error());
  using Row = std::tuple<std::string, std::string, std::optional<std::string>>;
  std::set<std::string> items;
  std::set<Row> folder_rows;
  std::map<std::string, std::string> member_rows;
  auto scan = [&](std::string_view sql, auto&& take) -> core::sqlite::Result<void> {
    auto stmt = db.prepare(sql);
    if (!stmt) return std::unexpected(stmt.error());
    for (;;) {
      auto row = stmt->step();
      if (!row) return std::unexpected(row.error());
      if (!*row) return {};
      take(*stmt);
    }
  };
  auto read = [&]() -> core::sqlite::Result<void> {
    if (auto r = scan("SELECT id FROM items", [&](auto& s) { items.insert(s.column_text(0)); }); !r) return r;
    if (auto r =
            scan("SELECT id,name,parent_id FROM folders",
                 [&](auto& s) { folder_rows.emplace(s.column_text(0), s.column_text(1), s.column_optional_text(2)); });
        !r) {
      return r;
    }
    return scan("SELECT item_id,folder_id FROM item_folders",
                [&](auto& s) { member_rows.emplace(s.column_text(0), s.column_text(1)); });
  };
  if (auto r = read(); !r) return failure(sqlite_error(r.error().message));
  std::set<Row> expected_folders;
  for (const auto& f : registry->folders) expected_folders.emplace(f.id, f.name, f.parent_id);
  std::map<std::string, std::string> expected_members;
  for (const auto& [item, folder] : registry->memberships) {
    if (items.contains(item)) expected_members.emplace(item, folder);
  }
  if (folder_rows != expected_folders || member_rows != expected_members) {
    return fail_invalid("Folder index differs from its metadata; rebuild the index");
  }
  return {};
}

Result<void> folders::forget_items(const fs::path& root, const std::vector<std::string>& item_ids) {
  auto registry = read_registry(root);
  if (!registry) return std::unexpected(registry.error());
  std::size_t dropped = 0;
  for (const auto& id : item_ids) dropped += registry->memberships.erase(id);
  if (dropped == 0) return {};
  auto path = checked_path(root, "metadata/folders.json");
  if (!path) return std::unexpected(path.error());
  return atomic_json(*path, to_json(*registry));
}

}  // namespace quorbit::library
