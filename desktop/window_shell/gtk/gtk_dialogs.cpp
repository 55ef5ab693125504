// The GTK backend's dialogs and clipboard. See dialogs.h and clipboard.h.
//
// A dialog is built on the GTK thread, shown modal to its parent window and answered from
// its "response" signal: no nested loop runs. Its promise lives in a heap record that the
// signal handler fulfils and frees; a dialog dropped unshown (the loop ended) breaks the
// promise, so a waiting caller is told rather than left waiting.
#include <memory>
#include <set>

#include "desktop/window_shell/gtk/gtk_dialogs.h"
#include "desktop/window_shell/gtk/native_window.h"

namespace quorbit::desktop::window_shell {

namespace {

GtkMessageType message_type(DialogOptions::Level level) {
  switch (level) {
    case DialogOptions::Level::warning:
      return GTK_MESSAGE_WARNING;
    case DialogOptions::Level::error:
      return GTK_MESSAGE_ERROR;
    case DialogOptions::Level::info:
      break;
  }
  return GTK_MESSAGE_INFO;
}

// The dialogs on screen (GTK thread only), so that those still open when the loop ends
// can be closed: a caller waiting on one would otherwise wait for ever, and the program
// with it.
std::set<GtkWidget*>& open_dialogs() {
  static std::set<GtkWidget*> open;
  return open;
}

// Connects the response of a dialog to a function that gets the dialog and the response
// id; the dialog is destroyed after it.
template <class F>
void on_response(GtkWidget* dialog, F answer) {
  open_dialogs().insert(dialog);
  g_signal_connect(dialog, "destroy", G_CALLBACK(+[](GtkWidget* closed, gpointer) { open_dialogs().erase(closed); }),
                   nullptr);
  auto* held = new F(std::move(answer));
  g_signal_connect_data(
      dialog, "response", G_CALLBACK(+[](GtkDialog* d, gint response, gpointer data) {
        (*static_cast<F*>(data))(d, response);
        gtk_widget_destroy(GTK_WIDGET(d));
      }),
      held, [](gpointer data, GClosure*) { delete static_cast<F*>(data); }, GConnectFlags(0));
  gtk_widget_show(dialog);
  gtk_window_present(GTK_WINDOW(dialog));
}

// A message dialog with the title as its text and the message below it.
GtkWidget* message_dialog(GtkWindow* parent, const DialogOptions& options, GtkButtonsType buttons) {
  GtkWidget* dialog = gtk_message_dialog_new(parent, parent ? GTK_DIALOG_MODAL : GtkDialogFlags(0),
                                             message_type(options.level), buttons, "%s", options.title.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), options.title.c_str());  // also the window's name for the panel
  if (!options.message.empty())
    gtk_message_dialog_format_secondary_text(GTK_MESSAGE_DIALOG(dialog), "%s", options.message.c_str());
  return dialog;
}

std::vector<std::string> chosen_files(GtkFileChooser* chooser) {
  std::vector<std::string> paths;
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* f = files; f; f = f->next) {
    paths.emplace_back(static_cast<char*>(f->data));
    g_free(f->data);
  }
  g_slist_free(files);
  return paths;
}

GtkWidget* file_chooser(GtkWindow* parent, const DialogOptions& options, GtkFileChooserAction action,
                        const char* accept) {
  GtkWidget* dialog = gtk_file_chooser_dialog_new(options.title.c_str(), parent, action, "_Cancel", GTK_RESPONSE_CANCEL,
                                                  accept, GTK_RESPONSE_ACCEPT, nullptr);
  auto* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_window_set_modal(GTK_WINDOW(dialog), parent != nullptr);
  gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT);
  if (!options.directory.empty()) gtk_file_chooser_set_current_folder(chooser, options.directory.c_str());
  for (const auto& filter : options.filters) {
    GtkFileFilter* f = gtk_file_filter_new();
    gtk_file_filter_set_name(f, filter.name.c_str());
    for (const auto& ext : filter.extensions) gtk_file_filter_add_pattern(f, ("*." + ext).c_str());
    gtk_file_chooser_add_filter(chooser, f);
  }
  return dialog;
}

}  // namespace

void close_open_dialogs() {
  // Destroying a dialog frees its response handler and with it the answer's promise: the
  // waiting caller gets a broken promise instead of an answer.
  auto open = open_dialogs();
  for (GtkWidget* dialog : open) gtk_widget_destroy(dialog);
}

GtkDialogs::GtkDialogs(GtkBackend& backend) : backend_(backend) {}

std::future<void> GtkDialogs::message(DialogOptions options) {
  auto promise = std::make_shared<std::promise<void>>();
  auto future = promise->get_future();
  backend_.on_gtk([this, options = std::move(options), promise]() mutable {
    GtkWidget* dialog = message_dialog(backend_.native_window(options.parent), options, GTK_BUTTONS_OK);
    on_response(dialog, [promise](GtkDialog*, gint) { promise->set_value(); });
  });
  return future;
}

std::future<bool> GtkDialogs::confirm(DialogOptions options) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  backend_.on_gtk([this, options = std::move(options), promise]() mutable {
    GtkWidget* dialog = message_dialog(backend_.native_window(options.parent), options, GTK_BUTTONS_NONE);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.cancel_label.c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), options.ok_label.c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
    on_response(dialog, [promise](GtkDialog*, gint response) { promise->set_value(response == GTK_RESPONSE_OK); });
  });
  return future;
}

std::future<std::optional<std::size_t>> GtkDialogs::choose_button(DialogOptions options,
                                                                  std::vector<std::string> buttons) {
  auto promise = std::make_shared<std::promise<std::optional<std::size_t>>>();
  auto future = promise->get_future();
  backend_.on_gtk([this, options = std::move(options), buttons = std::move(buttons), promise]() mutable {
    GtkWidget* dialog = message_dialog(backend_.native_window(options.parent), options, GTK_BUTTONS_NONE);
    // Response ids are the buttons' indexes; closing the dialog answers a negative id.
    for (std::size_t i = 0; i < buttons.size(); ++i)
      gtk_dialog_add_button(GTK_DIALOG(dialog), buttons[i].c_str(), gint(i));
    if (!buttons.empty()) gtk_dialog_set_default_response(GTK_DIALOG(dialog), 0);
    on_response(dialog, [promise, count = buttons.size()](GtkDialog*, gint response) {
      promise->set_value(response >= 0 && std::size_t(response) < count ? std::optional<std::size_t>(response)
                                                                        : std::nullopt);
    });
  });
  return future;
}

std::future<std::vector<std::string>> GtkDialogs::open(DialogOptions options) {
  auto promise = std::make_shared<std::promise<std::vector<std::string>>>();
  auto future = promise->get_future();
  backend_.on_gtk([this, options = std::move(options), promise]() mutable {
    GtkWidget* dialog =
        file_chooser(backend_.native_window(options.parent), options, GTK_FILE_CHOOSER_ACTION_OPEN, "_Open");
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(dialog), options.multiple);
    on_response(dialog, [promise](GtkDialog* d, gint response) {
      promise->set_value(response == GTK_RESPONSE_ACCEPT ? chosen_files(GTK_FILE_CHOOSER(d))
                                                         : std::vector<std::string>{});
    });
  });
  return future;
}

std::future<std::optional<std::string>> GtkDialogs::save(DialogOptions options) {
  return choose(std::move(options), GTK_FILE_CHOOSER_ACTION_SAVE);
}

std::future<std::optional<std::string>> GtkDialogs::choose_folder(DialogOptions options) {
  return choose(std::move(options), GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER);
}

std::future<std::optional<std::string>> GtkDialogs::choose(DialogOptions options, GtkFileChooserAction action) {
  auto promise = std::make_shared<std::promise<std::optional<std::string>>>();
  auto future = promise->get_future();
  backend_.on_gtk([this, options = std::move(options), promise, action]() mutable {
    bool saving = action == GTK_FILE_CHOOSER_ACTION_SAVE;
    GtkWidget* dialog =
        file_chooser(backend_.native_window(options.parent), options, action, saving ? "_Save" : "_Select");
    if (saving) {
      gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(dialog), TRUE);
      if (!options.file_name.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), options.file_name.c_str());
    }
    on_response(dialog, [promise](GtkDialog* d, gint response) {
      std::optional<std::string> chosen;
      if (response == GTK_RESPONSE_ACCEPT) {
        auto files = chosen_files(GTK_FILE_CHOOSER(d));
        if (!files.empty()) chosen = files.front();
      }
      promise->set_value(std::move(chosen));
    });
  });
  return future;
}

}  // namespace quorbit::desktop::window_shell
