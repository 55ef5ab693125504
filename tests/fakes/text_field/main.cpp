// A GTK 3 window holding one text field, for the paste-back tests and benchmark:
//
//   quorbit-fake-text-field [--title TITLE]
//
// Prints "ready" once the field has the keyboard, then "text <content>" whenever the
// field's text changes (a paste arrives as one change). It ends when its standard input
// closes.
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

void changed(GtkEditable* field, gpointer) { say(std::string("text ") + gtk_entry_get_text(GTK_ENTRY(field))); }

// Standard input carries nothing; its end ends the program.
gboolean input(gint fd, GIOCondition, gpointer) {
  char buffer[256];
  if (read(fd, buffer, sizeof buffer) > 0) return G_SOURCE_CONTINUE;
  gtk_main_quit();
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  std::string title = "Quorbit text field";
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--title") == 0) title = argv[++i];
  g_set_prgname("quorbit-fake-text-field");
  gtk_init(&argc, &argv);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), 420, 80);
  GtkWidget* field = gtk_entry_new();
  gtk_container_add(GTK_CONTAINER(window), field);
  g_signal_connect(window, "focus-in-event", G_CALLBACK(focused), nullptr);
  g_signal_connect(field, "changed", G_CALLBACK(changed), nullptr);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_unix_fd_add(0, GIOCondition(G_IO_IN | G_IO_HUP), input, nullptr);
  gtk_widget_show_all(window);
  gtk_widget_grab_focus(field);
  gtk_main();
  return 0;
}
