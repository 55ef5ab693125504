// The back end's clipboard: text, PNG pictures and lists of files, read and written by
// commands through AppHandle::clipboard(). Pages cannot reach it (the facility is
// refused by the page access list).
//
// On X11 this is the CLIPBOARD selection, owned through GTK: text as UTF-8 text, a
// picture as image/png (other programs may ask for other image types, which GTK
// converts), files as text/uri-list and x-special/gnome-copied-files ("copy"), with the
// paths as text for programs that take only text. Without a display the clipboard is a
// value in memory, the same for every caller.
//
// Reads answer through a future that is fulfilled on the main thread when the owner of
// the selection has answered: never wait for it on the main thread. Writes run at once
// on the main thread (posted there from other threads); their future tells whether the
// clipboard took the content.
//
// Threading: every call may be made from any thread.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::desktop::window_shell {

// One form the clipboard offers: the X11 target name and its bytes.
struct ClipboardTarget {
  std::string name;  // "UTF8_STRING", "image/png", "text/uri-list", a marker type …
  std::string data;
};

class Clipboard {
 public:
  virtual ~Clipboard() = default;
  // The text on the clipboard; nullopt when it holds none.
  virtual std::future<std::optional<std::string>> read_text() = 0;
  // The picture on the clipboard as PNG bytes; nullopt when it holds none.
  virtual std::future<std::optional<std::string>> read_png() = 0;
  // The files on the clipboard, absolute paths; empty when it holds none.
  virtual std::future<std::vector<std::string>> read_files() = 0;
  virtual std::future<bool> write_text(std::string text) = 0;
  // png: the bytes of a PNG file; false when they do not decode.
  virtual std::future<bool> write_png(std::string png) = 0;
  virtual std::future<bool> write_files(std::vector<std::string> paths) = 0;
  // Offers exactly these targets, in this order, replacing the content. In memory the
  // clipboard keeps what it understands of them: text ("UTF8_STRING"), a picture
  // ("image/png") or files ("text/uri-list"). No targets empties the clipboard.
  virtual std::future<bool> write_targets(std::vector<ClipboardTarget> targets) = 0;
};

// The clipboard of a shell without a display: one value in memory.
class MemoryClipboard final : public Clipboard {
 public:
  std::future<std::optional<std::string>> read_text() override;
  std::future<std::optional<std::string>> read_png() override;
  std::future<std::vector<std::string>> read_files() override;
  std::future<bool> write_text(std::string text) override;
  std::future<bool> write_png(std::string png) override;
  std::future<bool> write_files(std::vector<std::string> paths) override;
  std::future<bool> write_targets(std::vector<ClipboardTarget> targets) override;

 private:
  std::mutex mutex_;  // guards the three below; one of them holds the content
  std::optional<std::string> text_;
  std::optional<std::string> png_;
  std::vector<std::string> files_;
};

}  // namespace quorbit::desktop::window_shell
