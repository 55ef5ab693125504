// The back end's dialogs: a message, a confirmation, opening files, saving a file and
// choosing a folder. Pages cannot open them (the facility is refused by the page access
// list); commands do, through AppHandle::dialogs().
//
//   | call          | answer                                                 | dismissed    |
//   |---------------|--------------------------------------------------------|--------------|
//   | message       | when the person closed it                              | (same)       |
//   | confirm       | true for the accepting button                          | false        |
//   | open          | the chosen files, absolute paths                       | empty list   |
//   | save          | the chosen path                                        | nullopt      |
//   | choose_folder | the chosen folder                                      | nullopt      |
//   | choose_button | the index of the button pressed                        | nullopt      |
//
// A dialog belongs to the window whose label is given as its parent (modal to it); an
// empty label, or one without a window, gives a dialog of its own. Dialogs never run a
// nested loop: the call returns at once and the future is fulfilled later, on the main
// thread, when the person answers. So the future must never be waited for on the main
// thread: wait in a blocking task (a command's blocking step) or hand the answer on.
//
// Without a display (the headless shell) every dialog writes one line to standard error,
//   Dialog <kind> "<title>" for <parent>: <answer>
// and is dismissed, unless QUORBIT_DIALOG_ANSWERS names a file of scripted answers (for
// tests): each dialog takes the next line of that file, in order:
//   "cancel"          dismissed
//   "ok"              accepted (message, confirm), the first button (choose_button)
//   anything else     the path (save, choose_folder), the paths separated by tabs (open),
//                     or the label of the button pressed (choose_button; others dismiss)
// A file with no line left dismisses.
//
// Threading: every call may be made from any thread.
#pragma once

#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace quorbit::desktop::window_shell {

struct FileFilter {
  std::string name{};                     // shown to the person ("Images")
  std::vector<std::string> extensions{};  // without the dot ("png", "jpg")
};

struct DialogOptions {
  std::string parent{};  // label of the window the dialog belongs to; empty: none
  std::string title{};
  std::string message{};  // message and confirm: the text
  enum class Level { info, warning, error };
  Level level = Level::info;            // message and confirm: the icon
  std::string ok_label = "OK";          // confirm: the accepting button
  std::string cancel_label = "Cancel";  // confirm: the refusing button
  std::string directory{};              // file dialogs: the folder shown first; empty: the dialog's choice
  std::string file_name{};              // save: the proposed name
  std::vector<FileFilter> filters{};    // open and save; empty: every file
  bool multiple = false;                // open: more than one file may be chosen
};

class Dialogs {
 public:
  virtual ~Dialogs() = default;
  virtual std::future<void> message(DialogOptions options) = 0;
  virtual std::future<bool> confirm(DialogOptions options) = 0;
  virtual std::future<std::vector<std::string>> open(DialogOptions options) = 0;
  virtual std::future<std::optional<std::string>> save(DialogOptions options) = 0;
  virtual std::future<std::optional<std::string>> choose_folder(DialogOptions options) = 0;
  // A message with its own buttons, in the order given (the first is the default). A
  // back end without such a dialog asks confirm with the first and the last button.
  virtual std::future<std::optional<std::size_t>> choose_button(DialogOptions options,
                                                                std::vector<std::string> buttons);
};

// The dialogs of a shell without a display (see above).
class HeadlessDialogs final : public Dialogs {
 public:
  std::future<void> message(DialogOptions options) override;
  std::future<bool> confirm(DialogOptions options) override;
  std::future<std::vector<std::string>> open(DialogOptions options) override;
  std::future<std::optional<std::string>> save(DialogOptions options) override;
  std::future<std::optional<std::string>> choose_folder(DialogOptions options) override;
  std::future<std::optional<std::size_t>> choose_button(DialogOptions options,
                                                        std::vector<std::string> buttons) override;

 private:
  // The next scripted answer; nullopt: dismissed. Writes the dialog's line.
  std::optional<std::string> answer(std::string_view kind, const DialogOptions& options);
  std::mutex mutex_;      // guards file_ and used_
  std::string file_;      // the script being read
  std::size_t used_ = 0;  // its lines taken so far
};

}  // namespace quorbit::desktop::window_shell
