// The GTK backend's clipboard: the X11 CLIPBOARD selection through GTK. See clipboard.h.
#include <memory>

#include "desktop/window_shell/gtk/gtk_dialogs.h"
#include "desktop/window_shell/gtk/native_window.h"

namespace quorbit::desktop::window_shell {

namespace {

// Used inside work queued with on_gtk, as GTK calls belong on the GTK thread. The methods below
// return a future at once; waiting for it on the GTK thread itself would hold up the very work
// that fulfils it.
GtkClipboard* selection() { return gtk_clipboard_get(GDK_SELECTION_CLIPBOARD); }

// What a file list offers: its targets, in the order programs prefer them.
enum FileTarget : guint { uri_list, gnome_copied_files, plain_text };

// Kept on the heap for as long as the clipboard offers it, because pastes arrive long after
// write_files has returned.
struct FileList {
  std::vector<std::string> paths;
  std::string uris;  // "file://…" lines, CR LF separated
};

std::string file_uri(const std::string& path) {
  gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
  std::string out = uri ? uri : "";
  g_free(uri);
  return out;
}

void provide_files(GtkClipboard*, GtkSelectionData* data, guint target, gpointer owner) {
  const auto& list = *static_cast<FileList*>(owner);
  std::string text;
  if (target == uri_list) {
    text = list.uris;
  } else if (target == gnome_copied_files) {
    text = "copy";
    for (const auto& path : list.paths) {
      text += '\n';
      text += file_uri(path);
    }
  } else {
    for (const auto& path : list.paths) {
      if (!text.empty()) text += '\n';
      text += path;
    }
  }
  // GTK copies the bytes, so the local string may go afterwards. 8 is the bits per unit; the type
  // sent back is the target that was asked for, which lets both plain text names share one branch.
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(text.data()),
                         gint(text.size()));
}

// Answers a request for one of the offered targets; `info` is the target's index.
void provide_target(GtkClipboard*, GtkSelectionData* data, guint info, gpointer owner) {
  const auto& targets = *static_cast<std::vector<ClipboardTarget>*>(owner);
  if (info >= targets.size()) return;
  const auto& bytes = targets[info].data;
  gtk_selection_data_set(data, gtk_selection_data_get_target(data), 8, reinterpret_cast<const guchar*>(bytes.data()),
                         gint(bytes.size()));
}

// Carries a read's promise through GTK's C callback as its user data. The callback fulfils the
// promise and then deletes the record.
template <class T>
struct Pending {
  std::promise<T> promise;
};

}  // namespace

GtkSelectionClipboard::GtkSelectionClipboard(GtkBackend& backend) : backend_(backend) {}

std::future<std::optional<std::string>> GtkSelectionClipboard::read_text() {
  auto* pending = new Pending<std::optional<std::string>>;
  auto future = pending->promise.get_future();
  backend_.on_gtk([pending] {
    // Returns before the text is there: GTK calls back once the selection's owner has answered, so
    // the loop keeps running meanwhile. A null text means none could be had, and the caller gets
    // nullopt.
    gtk_clipboard_request_text(
        selection(),
        [](GtkClipboard*, const gchar* text, gpointer data) {
          auto* p = static_cast<Pending<std::optional<std::string>>*>(data);
          p->promise.set_value(text ? std::optional<std::string>(text) : std::nullopt);
          delete p;
        },
        pending);
  });
  return future;
}

std::future<std::optional<std::string>> GtkSelectionClipboard::read_png() {
  auto* pending = new Pending<std::optional<std::string>>;
  auto future = pending->promise.get_future();
  backend_.on_gtk([pending] {
    gtk_clipboard_request_image(
        selection(),
        [](GtkClipboard*, GdkPixbuf* image, gpointer data) {
          auto* p = static_cast<Pending<std::optional<std::string>>*>(data);
          std::optional<std::string> png;
          gchar* buffer = nullptr;
          gsize size = 0;
          // Encodes the decoded image anew, whatever format its owner offered. No image, or a
          // failed encoding, leaves `png` empty.
          if (image && gdk_pixbuf_save_to_buffer(image, &buffer, &size, "png", nullptr, nullptr)) {
            png.emplace(buffer, size);
            g_free(buffer);
          }
          p->promise.set_value(std::move(png));
          delete p;
        },
        pending);
  });
  return future;
}

std::future<std::vector<std::string>> GtkSelectionClipboard::read_files() {
  auto* pending = new Pending<std::vector<std::string>>;
  auto future = pending->promise.get_future();
  backend_.on_gtk([pending] {
    gtk_clipboard_request_uris(
        selection(),
        [](GtkClipboard*, gchar** uris, gpointer data) {
          auto* p = static_cast<Pending<std::vector<std::string>>*>(data);
          // GTK frees the array after this callback, so the paths are taken out of it here.
          p->promise.set_value(file_paths(uris));
          delete p;
        },
        pending);
  });
  return future;
}

std::future<bool> GtkSelectionClipboard::write_text(std::string text) {
  // After the return the queued work alone holds the promise: if it is destroyed unrun, the
  // waiting caller gets a broken promise.
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  backend_.on_gtk([promise, text = std::move(text)] {
    gtk_clipboard_set_text(selection(), text.c_str(), gint(text.size()));
    // Asks the desktop's clipboard manager to keep the text after the program exits.
    gtk_clipboard_store(selection());
    promise->set_value(true);
  });
  return future;
}

std::future<bool> GtkSelectionClipboard::write_png(std::string png) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  backend_.on_gtk([promise, png = std::move(png)] {
    GdkPixbufLoader* loader = gdk_pixbuf_loader_new_with_type("png", nullptr);
    // Closing completes the decoding and reports data that ends too early. A failed write has
    // already closed the loader.
    bool decoded = loader &&
                   gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(png.data()), png.size(), nullptr) &&
                   gdk_pixbuf_loader_close(loader, nullptr);
    GdkPixbuf* image = decoded ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
    if (image) gtk_clipboard_set_image(selection(), image);
    // The image belongs to the loader, so this must follow gtk_clipboard_set_image, which takes
    // its own reference. Below, the pointer is just compared with null.
    if (loader) g_object_unref(loader);
    promise->set_value(image != nullptr);
  });
  return future;
}

std::future<bool> GtkSelectionClipboard::write_files(std::vector<std::string> paths) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  backend_.on_gtk([promise, paths = std::move(paths)] {
    auto* list = new FileList{paths, {}};
    // A line ends in CR LF, the last one too, as text/uri-list requires.
    for (const auto& path : paths) list->uris += file_uri(path) + "\r\n";
    static const GtkTargetEntry targets[] = {
        {const_cast<gchar*>("text/uri-list"), 0, uri_list},
        {const_cast<gchar*>("x-special/gnome-copied-files"), 0, gnome_copied_files},
        {const_cast<gchar*>("UTF8_STRING"), 0, plain_text},
        {const_cast<gchar*>("text/plain;charset=utf-8"), 0, plain_text},
    };
    bool owned = gtk_clipboard_set_with_data(
        selection(), targets, G_N_ELEMENTS(targets), provide_files,
        [](GtkClipboard*, gpointer owner) { delete static_cast<FileList*>(owner); }, list);
    // GTK runs the clear function when other content replaces the list, but ignores it when the
    // offer fails, so the list is freed here in that case.
    if (!owned) delete list;
    promise->set_value(owned);
  });
  return future;
}

std::future<bool> GtkSelectionClipboard::write_targets(std::vector<ClipboardTarget> targets) {
  auto promise = std::make_shared<std::promise<bool>>();
  auto future = promise->get_future();
  backend_.on_gtk([promise, targets = std::move(targets)]() mutable {
    if (targets.empty()) {
      // Nothing to offer: give the selection up, which leaves the clipboard empty.
      gtk_clipboard_clear(selection());
      gdk_display_flush(gdk_display_get_default());
      promise->set_value(true);
      return;
    }
    // Moved to the heap before the entries are built, since their names point into these strings
    // and provide_target reads the data at later pastes.
    auto* offered = new std::vector<ClipboardTarget>(std::move(targets));
    std::vector<GtkTargetEntry> entries;
    // The index becomes the entry's info: with "text/html" and "image/png" offered, a request for
    // the second arrives as 1 and is answered from targets[1].
    for (guint i = 0; i < offered->size(); ++i)
      entries.push_back({const_cast<gchar*>((*offered)[i].name.c_str()), 0, i});
    bool owned = gtk_clipboard_set_with_data(
        selection(), entries.data(), guint(entries.size()), provide_target,
        [](GtkClipboard*, gpointer owner) { delete static_cast<std::vector<ClipboardTarget>*>(owner); }, offered);
    if (!owned) delete offered;
    // The ownership request must reach the server now: writers wait for its event.
    gdk_display_flush(gdk_display_get_default());
    promise->set_value(owned);
  });
  return future;
}

}  // namespace quorbit::desktop::window_shell
