// The GTK backend's dialogs and clipboard (dialogs.h, clipboard.h): GTK's own dialogs
// and the CLIPBOARD selection. Calls may come from any thread; their GTK work runs on
// the GTK thread through GtkBackend::on_gtk.
#pragma once

#include "desktop/window_shell/clipboard.h"
#include "desktop/window_shell/dialogs.h"
#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::window_shell {

// Closes the dialogs still on screen once the loop has ended: their callers are told the
// dialog went away (a broken promise) rather than left waiting. GTK thread only.
void close_open_dialogs();

class GtkDialogs final : public Dialogs {
 public:
  explicit GtkDialogs(GtkBackend& backend);
  std::future<void> message(DialogOptions options) override;
  std::future<bool> confirm(DialogOptions options) override;
  std::future<std::vector<std::string>> open(DialogOptions options) override;
  std::future<std::optional<std::string>> save(DialogOptions options) override;
  std::future<std::optional<std::string>> choose_folder(DialogOptions options) override;
  std::future<std::optional<std::size_t>> choose_button(DialogOptions options,
                                                        std::vector<std::string> buttons) override;

 private:
  std::future<std::optional<std::string>> choose(DialogOptions options, GtkFileChooserAction action);
  GtkBackend& backend_;
};

class GtkSelectionClipboard final : public Clipboard {
 public:
  explicit GtkSelectionClipboard(GtkBackend& backend);
  std::future<std::optional<std::string>> read_text() override;
  std::future<std::optional<std::string>> read_png() override;
  std::future<std::vector<std::string>> read_files() override;
  std::future<bool> write_text(std::string text) override;
  std::future<bool> write_png(std::string png) override;
  std::future<bool> write_files(std::vector<std::string> paths) override;
  std::future<bool> write_targets(std::vector<ClipboardTarget> targets) override;

 private:
  GtkBackend& backend_;
};

}  // namespace quorbit::desktop::window_shell
