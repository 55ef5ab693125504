// Folder operations of the open library: every change reads the registry, changes it,
// validates it, writes it whole and re-projects it under the dirty marker (folders.h).
#include <fmt/format.h>

#include <algorithm>
#include <set>

#include "core/url/url.h"
#include "library/library.h"
#include "library/validate.h"

namespace quorbit::library {
namespace {

namespace reg = ::quorbit::library::folders;

StoredFolder* find_folder(FolderRegistry& registry, std::string_view id) {
  for (auto& f : registry.folders) {
    if (f.id == id) return &f;
  }
  return nullptr;
}

}  // namespace

Result<void> Library::publish_folders(const FolderRegistry& registry) {
  if (auto r = reg::validate_registry(registry); !r) return r;
  if (auto r = mark_dirty(root()); !r) return r;
  if (auto r = atomic_json(root() / "metadata/folders.json", to_json(registry)); !r) return r;
  auto& db = catalog();
  if (auto r = db.exec("BEGIN DEFERRED"); !r) return failure(index_recovery(db_error(r.error()).message));
  if (auto r = reg::project(db, registry); !r) {
    (void)db.exec("ROLLBACK");
    return failure(index_recovery(r.error().message));
  }
  if (auto r = db.exec("COMMIT"); !r) {
    (void)db.exec("ROLLBACK");
    return failure(index_recovery(db_error(r.error()).message));
  }
  if (auto r = clear_dirty(); !r) return failure(index_recovery(r.error().message));
  return {};
}

Result<std::vector<Folder>> Library::folders() {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto stmt = catalog().prepare(
      "SELECT f.id,f.name,f.parent_id,COALESCE(c.n,0) FROM folders f LEFT JOIN folder_counts c ON c.folder_id=f.id "
      "AND c.in_trash=0 ORDER BY f.name COLLATE NOCASE,f.id");
  if (!stmt) return failure(db_error(stmt.error()));
  std::vector<Folder> out;
  for (;;) {
    auto row = stmt->step();
    if (!row) return failure(db_error(row.error()));
    if (!*row) break;
    out.push_back(Folder{stmt->column_text(0), stmt->column_text(1), stmt->column_optional_text(2),
                         static_cast<std::uint64_t>(stmt->column_int(3))});
  }
  return out;
}

Result<Folder> Library::folder(std::string_view id) {
  auto all = folders();
  if (!all) return std::unexpected(all.error());
  for (auto& f : *all) {
    if (f.id == id) return f;
  }
  return fail_invalid("Folder was not found");
}

Result<Folder> Library::create_folder(std::string_view name, const std::optional<std::string>& parent_id) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto normal = reg::normalized_name(name);
  if (!normal) return std::unexpected(normal.error());
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  std::string id = new_id();
  registry->folders.push_back(StoredFolder{id, *normal, parent_id});
  if (auto r = publish_folders(*registry); !r) return std::unexpected(r.error());
  return folder(id);
}

Result<Folder> Library::rename_folder(std::string_view id, std::string_view name) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = valid_id(id); !r) return std::unexpected(r.error());
  auto normal = reg::normalized_name(name);
  if (!normal) return std::unexpected(normal.error());
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  StoredFolder* found = find_folder(*registry, id);
  if (!found) return fail_invalid("Folder was not found");
  found->name = *normal;
  if (auto r = publish_folders(*registry); !r) return std::unexpected(r.error());
  return folder(id);
}

Result<Folder> Library::move_folder(std::string_view id, const std::optional<std::string>& parent_id) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  if (auto r = valid_id(id); !r) return std::unexpected(r.error());
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  StoredFolder* found = find_folder(*registry, id);
  if (!found) return fail_invalid("Folder was not found");
  found->parent_id = parent_id;
  if (auto r = publish_folders(*registry); !r) return std::unexpected(r.error());
  return folder(id);
}

Result<void> Library::delete_folder(std::string_view id) {
  if (auto r = ensure_index(); !r) return r;
  if (auto r = valid_id(id); !r) return r;
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  if (!find_folder(*registry, id)) return fail_invalid("Folder was not found");
  std::set<std::string> gone{std::string(id)};
  for (const auto& f : registry->folders) {
    if (f.parent_id == id) gone.insert(f.id);
  }
  std::erase_if(registry->folders, [&](const StoredFolder& f) { return gone.contains(f.id); });
  std::erase_if(registry->memberships, [&](const auto& m) { return gone.contains(m.second); });
  return publish_folders(*registry);
}

Result<void> Library::move_items(const std::vector<std::string>& ids, const std::optional<std::string>& folder_id) {
  if (auto r = ensure_index(); !r) return r;
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  if (folder_id) {
    if (auto r = valid_id(*folder_id); !r) return r;
    if (!find_folder(*registry, *folder_id)) return fail_invalid("Destination folder was not found");
  }
  std::set<std::string> unique(ids.begin(), ids.end());
  for (const auto& id : unique) {
    auto item = get(id);
    if (!item) return std::unexpected(item.error());
    if (item->trashed_at) return fail_invalid("Restore captures from Trash before moving them");
  }
  if (unique.empty()) return {};
  for (const auto& id : unique) {
    if (folder_id) {
      registry->memberships[id] = *folder_id;
    } else {
      registry->memberships.erase(id);
    }
  }
  return publish_folders(*registry);
}

Result<std::vector<Folder>> Library::create_import_folders(const std::vector<std::string>& names,
                                                           const std::optional<std::string>& parent_id) {
  if (auto r = ensure_index(); !r) return std::unexpected(r.error());
  auto registry = reg::read_registry(root());
  if (!registry) return std::unexpected(registry.error());
  std::set<std::string> taken;
  for (const auto& f : registry->folders) {
    if (f.parent_id == parent_id) taken.insert(tag_key(f.name));
  }
  std::vector<Folder> made;
  for (const auto& requested : names) {
    // Control characters and slashes become spaces; runs of white space become one.
    std::string cleaned;
    for (char c : display_tag(requested)) {
      auto u = static_cast<unsigned char>(c);
      cleaned += (u <= 0x1F || u == 0x7F || c == '/' || c == '\\') ? ' ' : c;
    }
    if (core::url::has_control_character(cleaned)) {
      std::string plain;
      for (std::size_t i = 0; i < cleaned.size(); ++i) {
        if (static_cast<unsigned char>(cleaned[i]) == 0xC2 && i + 1 < cleaned.size() &&
            static_cast<unsigned char>(cleaned[i + 1]) >= 0x80 && static_cast<unsigned char>(cleaned[i + 1]) <= 0x9F) {
          plain += ' ';
          ++i;
        } else {
          plain += cleaned[i];
        }
      }
      cleaned = plain;
    }
    std::string base;
    std::string word;
    auto flush = [&] {
      if (word.empty()) return;
      if (!base.empty()) base += ' ';
      base += word;
      word.clear();
    };
    for (std::size_t i = 0; i < cleaned.size();) {
      std::size_t len = 1;
      auto c = static_cast<unsigned char>(cleaned[i]);
      if (c >= 0xF0) {
        len = 4;
      } else if (c >= 0xE0) {
        len = 3;
      } else if (c >= 0xC0) {
        len = 2;
      }
      std::string_view piece = std::string_view(cleaned).substr(i, len);
      if (has_non_space(piece)) {
        word += piece;
      } else {
        flush();
      }
      i += len;
    }
    flush();
    if (base.empty()) base = "Imported images";
    std::string candidate;
    for (int n = 1;; ++n) {
      std::string suffix = n == 1 ? std::string() : fmt::format(" ({})", n);
      std::string stem = trim_unicode(char_prefix(base, 100 - suffix.size()));
      candidate = stem + suffix;
      if (taken.insert(tag_key(candidate)).second) break;
    }
    std::string id = new_id();
    registry->folders.push_back(StoredFolder{id, candidate, parent_id});
    made.push_back(Folder{id, candidate, parent_id, 0});
  }
  if (!made.empty()) {
    if (auto r = publish_folders(*registry); !r) return std::unexpected(r.error());
  }
  return made;
}

}  // namespace quorbit::library
