// A GTK 3 window with one field for the dictation tests and benchmark:
//
//   quorbit-fake-dictation-client --field entry|textview|password
//                                 [--text TEXT] [--select START END] [--class NAME]
//
// That GTK widget, holding TEXT, with START..END selected (characters). --class gives
// the window another WM_CLASS (the program's name), e.g. an entry in a terminal's class
// stands for a terminal whose text and selection are readable over the accessibility
// bus.
//
// Standard input takes "select START END" lines for the entry.
//
// Prints "ready" once the field has the keyboard, then "text <content>" whenever the
// content changes (a paste arrives as one change). Ends when standard input closes.
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

void say(const std::string& line) {
  std::fputs(line.c_str(), stdout);
  std::fputc('\n', stdout);
  std::fflush(stdout);
}

gboolean focused(GtkWidget*, GdkEvent*, gpointer) {
  static bool told = false;
  if (!told) say("ready");
  told = true;
  return FALSE;
}

void entry_changed(GtkEditable* field, gpointer) { say(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(field))); }

void view_changed(GtkTextBuffer* text, gpointer) {
  GtkTextIter start, end;
  gtk_text_buffer_get_bounds(text, &start, &end);
  gchar* content = gtk_text_buffer_get_text(text, &start, &end, FALSE);
  say(std::string("text ") + content);
  g_free(content);
}

GtkWidget* entry = nullptr;  // the entry or password field, for "select"

// Standard input: "select START END" selects those characters of the entry (the user
// changing the selection); its end ends the program.
gboolean input(gint fd, GIOCondition, gpointer) {
  char bytes[256];
  auto n = read(fd, bytes, sizeof bytes - 1);
  if (n <= 0) {
    gtk_main_quit();
    return G_SOURCE_REMOVE;
  }
  bytes[n] = '\0';
  int start = 0, end = 0;
  if (entry != nullptr && std::sscanf(bytes, "select %d %d", &start, &end) == 2)
    gtk_editable_select_region(GTK_EDITABLE(entry), start, end);
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind = "entry", text, name;
  int start = -1, end = -1;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--field") == 0 && i + 1 < argc)
      kind = argv[++i];
    else if (std::strcmp(argv[i], "--text") == 0 && i + 1 < argc)
      text = argv[++i];
    else if (std::strcmp(argv[i], "--select") == 0 && i + 2 < argc) {
      start = std::atoi(argv[++i]);
      end = std::atoi(argv[++i]);
    } else if (std::strcmp(argv[i], "--class") == 0 && i + 1 < argc) {
      name = argv[++i];
    }
  }
  if (name.empty()) name = "quorbit-fake-dictation-client";
  g_set_prgname(name.c_str());
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), ("Dictation " + kind).c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 160);
  GtkWidget* field = nullptr;
  if (kind == "textview") {
    field = gtk_text_view_new();
    GtkTextBuffer* content = gtk_text_view_get_buffer(GTK_TEXT_VIEW(field));
    gtk_text_buffer_set_text(content, text.c_str(), -1);
    if (start >= 0) {
      GtkTextIter a, b;
      gtk_text_buffer_get_iter_at_offset(content, &a, start);
      gtk_text_buffer_get_iter_at_offset(content, &b, end);
      gtk_text_buffer_select_range(content, &a, &b);
    }
    g_signal_connect(content, "changed", G_CALLBACK(view_changed), nullptr);
  } else {
    field = entry = gtk_entry_new();
    gtk_entry_set_text(GTK_ENTRY(field), text.c_str());
    if (kind == "password") gtk_entry_set_visibility(GTK_ENTRY(field), FALSE);
    g_signal_connect(field, "changed", G_CALLBACK(entry_changed), nullptr);
  }
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP), input, nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  if (kind != "textview" && start >= 0) gtk_editable_select_region(GTK_EDITABLE(field), start, end);
  gtk_main();
  return 0;
}
