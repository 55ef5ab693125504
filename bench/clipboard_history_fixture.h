// A clipboard history of many entries for the clipboard benchmarks: one in five a picture
// with its files, the others sentences of 10 to 210 words drawn from a small vocabulary,
// one in 97 pinned; written straight into the store's database.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>

#include "clipboard/store/store.h"
#include "core/ids/ids.h"
#include "core/sqlite/sqlite.h"

namespace quorbit::bench {

inline const char* const kClipboardWords[] = {"lorem",  "ipsum",   "dolor",   "sit",    "amet",   "commit",
                                              "branch", "review",  "deploy",  "kernel", "window", "tray",
                                              "screen", "meeting", "invoice", "Zürich"};

inline std::string sentence(std::mt19937& rng, std::size_t words) {
  std::string out;
  for (std::size_t i = 0; i < words; ++i) {
    if (i) out += ' ';
    out += kClipboardWords[rng() % std::size(kClipboardWords)];
  }
  return out;
}

// Creates the store in `dir` (emptied first) holding `count` entries, the newest copied
// at `now_ms` and each next one a second earlier.
inline void fill_history(const std::filesystem::path& dir, std::size_t count, std::int64_t now_ms) {
  namespace fs = std::filesystem;
  fs::remove_all(dir);
  { (void)clipboard::Store::open(dir); }
  auto db = core::sqlite::Database::open(dir / "history.sqlite3");
  (void)db->exec("BEGIN");
  auto st = db->prepare(
      "INSERT INTO entries (id, kind, facets, payload, preview, copied_at, secret, pinned, byte_count, image_width, "
      "image_height, thumbnail) VALUES (?1, ?2, '', ?3, ?4, ?5, 0, ?6, ?7, ?8, ?9, ?10)");
  std::mt19937 rng(42);
  std::string png(20'000, 'p');
  for (std::size_t i = 0; i < count; ++i) {
    std::string id = core::new_uuid();
    st->reset();
    st->bind(1, id)
        .bind(5, static_cast<std::int64_t>(now_ms - static_cast<std::int64_t>(i) * 1000))
        .bind(6, i % 97 == 0 ? 1 : 0);
    if (i % 5 == 0) {
      std::ofstream(dir / "Images" / (id + ".png"), std::ios::binary) << png;
      std::ofstream(dir / "Thumbnails" / (id + ".jpg"), std::ios::binary) << "thumb";
      st->bind(2, "image").bind_null(3).bind(4, "Image").bind(7, static_cast<std::int64_t>(png.size()));
      st->bind(8, 800).bind(9, 600).bind(10, id + ".jpg");
    } else {
      std::string text = sentence(rng, 10 + rng() % 200);
      st->bind(2, "text").bind(3, text).bind(4, text.substr(0, 220)).bind(7, static_cast<std::int64_t>(text.size()));
      st->bind_null(8).bind_null(9).bind_null(10);
    }
    (void)st->run();
  }
  *st = {};
  (void)db->exec("COMMIT");
}

}  // namespace quorbit::bench
