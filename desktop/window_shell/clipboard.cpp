// The in-memory clipboard. See clipboard.h.
#include "desktop/window_shell/clipboard.h"

#include "desktop/window_shell/backend.h"
#include "desktop/window_shell/ready_future.h"

namespace quorbit::desktop::window_shell {

namespace {

// The PNG signature: what is written as a picture must at least claim to be one.
bool looks_like_png(std::string_view bytes) { return bytes.starts_with("\x89PNG\r\n\x1a\n"); }

}  // namespace

std::future<std::optional<std::string>> MemoryClipboard::read_text() {
  std::lock_guard lock(mutex_);
  // Text wins, even an empty string; files are the fallback, so "/a" and "/b" read as two lines.
  if (text_) return ready(text_);
  if (!files_.empty()) {
    std::string joined;
    for (const auto& path : files_) {
      if (!joined.empty()) joined += '\n';
      joined += path;
    }
    return ready(std::optional<std::string>(joined));
  }
  return ready(std::optional<std::string>());
}

std::future<std::optional<std::string>> MemoryClipboard::read_png() {
  std::lock_guard lock(mutex_);
  return ready(png_);
}

std::future<std::vector<std::string>> MemoryClipboard::read_files() {
  std::lock_guard lock(mutex_);
  return ready(files_);
}

std::future<bool> MemoryClipboard::write_text(std::string text) {
  std::lock_guard lock(mutex_);
  // A write sets its own form and clears the other two under one lock, so no reader sees old and
  // new content mixed.
  text_ = std::move(text);
  png_.reset();
  files_.clear();
  return ready(true);
}

std::future<bool> MemoryClipboard::write_png(std::string png) {
  // Checked before any change: a refused picture leaves the current content in place.
  if (!looks_like_png(png)) return ready(false);
  std::lock_guard lock(mutex_);
  png_ = std::move(png);
  text_.reset();
  files_.clear();
  return ready(true);
}

std::future<bool> MemoryClipboard::write_files(std::vector<std::string> paths) {
  std::lock_guard lock(mutex_);
  files_ = std::move(paths);
  text_.reset();
  png_.reset();
  return ready(true);
}

// Picks one form by fixed priority (picture, files, text), whatever order the targets come in, and
// hands it to the matching write method.
std::future<bool> MemoryClipboard::write_targets(std::vector<ClipboardTarget> targets) {
  if (targets.empty()) {
    // Locked only in this branch: the write methods called below lock mutex_ themselves, and a
    // std::mutex must not be locked twice by one thread.
    std::lock_guard lock(mutex_);
    text_.reset();
    png_.reset();
    files_.clear();
    return ready(true);
  }
  auto find = [&](std::string_view name) -> const std::string* {
    for (const auto& target : targets)
      if (target.name == name) return &target.data;
    return nullptr;
  };
  // A picture that write_png refuses ends the call with false; the other targets are not tried.
  if (const auto* png = find("image/png")) return write_png(*png);
  if (const auto* uris = find("text/uri-list")) {
    std::vector<std::string> paths;
    std::string_view rest = *uris;
    while (!rest.empty()) {
      auto end = rest.find('\n');
      auto line = rest.substr(0, end);
      if (line.ends_with('\r')) line.remove_suffix(1);
      if (line.starts_with("file://")) paths.emplace_back(line.substr(7));
      rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    return write_files(std::move(paths));
  }
  if (const auto* text = find("UTF8_STRING")) return write_text(*text);
  return ready(false);
}

Clipboard& Backend::clipboard() {
  // One instance for the process, shared by every backend that does not override this.
  static MemoryClipboard memory;
  return memory;
}

}  // namespace quorbit::desktop::window_shell
