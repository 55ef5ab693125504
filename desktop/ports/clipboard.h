#pragma once
// The clipboard history, offered by its state to the clipboard palette (ClipboardFeed) and
// to an import of another application's history (ClipboardStore).
#include <chrono>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <type_traits>

#include "clipboard/store/store.h"
#include "desktop/records/clipboard_history.h"
#include "desktop/window_shell/app.h"

namespace quorbit::desktop::ports {

struct ClipboardFeed {
  virtual ~ClipboardFeed() = default;
  // Records a copy made since the last poll before the palette lists the history: polls on
  // the blocking pool when the clipboard changed, waiting at most `timeout` for it.
  // Absent: nothing.
  virtual void catch_up(const window_shell::AppHandle& app, std::chrono::milliseconds timeout) = 0;
};

// Without the clipboard history's state there is no store to write into: an import answers
// "Clipboard history is unavailable." before asking anything here.
struct ClipboardStore {
  virtual ~ClipboardStore() = default;
  // Marks an import of another application's history as running (the monitor's writes
  // wait for it); false when one runs already.
  virtual bool claim_import() = 0;
  // Ends the import that claim_import marked.
  virtual void release_import() = 0;
  // Runs op(store) under the store lock; the unavailable sentence when the store is not
  // open yet.
  virtual std::expected<void, std::string> visit_store(const std::function<void(clipboard::Store&)>& op) = 0;
  // visit_store for an op that answers a value.
  template <class Op>
  auto with_store(Op&& op) -> std::expected<std::invoke_result_t<Op, clipboard::Store&>, std::string> {
    using Answer = std::invoke_result_t<Op, clipboard::Store&>;
    if constexpr (std::is_void_v<Answer>) {
      return visit_store(op);
    } else {
      std::optional<Answer> answer;
      if (auto visited = visit_store([&](clipboard::Store& store) { answer.emplace(op(store)); }); !visited)
        return std::unexpected(visited.error());
      return std::move(*answer);
    }
  }
  // The configuration made from the settings.
  virtual records::ClipboardConfig config() const = 0;
  // "clipboard-history-changed" {"revision"} to the history's windows.
  virtual void notify_changed(const window_shell::AppHandle& app, std::uint64_t revision) = 0;
  // A list thumbnail of a picture file, decoded under the history's limits; none when it
  // cannot be read.
  virtual std::optional<clipboard::Thumbnail> thumbnail_from_file(const std::filesystem::path& path) = 0;
  // A picture file as PNG, under the same limits; none when it cannot be read.
  virtual std::optional<records::ClipboardPng> png_from_file(const std::filesystem::path& path) = 0;
};

}  // namespace quorbit::desktop::ports
