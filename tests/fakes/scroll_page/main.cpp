// A GTK 3 window showing the test page (pattern.h) in a scrolled window with classic
// scroll bars, no animations and no kinetic scrolling, for the scrolling-capture tests.
//
//   quorbit-fake-scroll-page [--x X] [--y Y] [--width W] [--height H] [--title T]
//                            [--cover]
//
// The window is placed at (X, Y) with a client area of W × H (default 1100 × 700); the
// page's top left corner is the client area's top left corner. With --cover the program
// shows a small plain window instead (a window to raise over a selection). Prints
// "ready <window id in hex>" once the window is mapped and drawn. SIGUSR1 raises the
// window, SIGUSR2 lowers it below all others.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/fakes/scroll_page/pattern.h"

namespace {

namespace page = quorbit::test_support::scroll_page;

GdkPixbuf* page_pixbuf() {
  auto pixels = page::rgba(0, 0, page::width, page::height);
  auto* data = static_cast<guchar*>(g_malloc(pixels.size()));
  std::memcpy(data, pixels.data(), pixels.size());
  return gdk_pixbuf_new_from_data(
      data, GDK_COLORSPACE_RGB, TRUE, 8, static_cast<int>(page::width), static_cast<int>(page::height),
      static_cast<int>(page::width * 4), [](guchar* p, gpointer) { g_free(p); }, nullptr);
}

gboolean on_drawn(GtkWidget* window, cairo_t*, gpointer) {
  static bool told = false;
  if (told) return FALSE;
  told = true;
  std::printf("ready %lx\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::fflush(stdout);
  return FALSE;
}

gboolean raise_window(gpointer w) {
  gtk_window_present(GTK_WINDOW(w));
  gdk_window_raise(gtk_widget_get_window(GTK_WIDGET(w)));
  return G_SOURCE_CONTINUE;
}

gboolean lower_window(gpointer w) {
  gdk_window_lower(gtk_widget_get_window(GTK_WIDGET(w)));
  return G_SOURCE_CONTINUE;
}

}  // namespace

int main(int argc, char** argv) {
  int x = 40, y = 40, width = 1100, height = 700;
  std::string title = "Scrolling test page";
  bool cover = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--x") x = std::atoi(next().c_str());
    if (a == "--y") y = std::atoi(next().c_str());
    if (a == "--width") width = std::atoi(next().c_str());
    if (a == "--height") height = std::atoi(next().c_str());
    if (a == "--title") title = next();
    if (a == "--cover") cover = true;
  }
  gtk_init(&argc, &argv);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  if (!cover) {
    GtkWidget* scrolled = gtk_scrolled_window_new(nullptr, nullptr);
    gtk_scrolled_window_set_overlay_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    gtk_scrolled_window_set_kinetic_scrolling(GTK_SCROLLED_WINDOW(scrolled), FALSE);
    gtk_scrolled_window_set_policy(GTK_SCROLLED_WINDOW(scrolled), GTK_POLICY_AUTOMATIC, GTK_POLICY_ALWAYS);
    GdkPixbuf* pixbuf = page_pixbuf();
    GtkWidget* image = gtk_image_new_from_pixbuf(pixbuf);
    g_object_unref(pixbuf);
    gtk_widget_set_halign(image, GTK_ALIGN_START);
    gtk_widget_set_valign(image, GTK_ALIGN_START);
    gtk_container_add(GTK_CONTAINER(scrolled), image);
    gtk_container_add(GTK_CONTAINER(window), scrolled);
  }
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
  g_signal_connect_after(window, "draw", G_CALLBACK(on_drawn), nullptr);
  g_unix_signal_add(SIGUSR1, raise_window, window);
  g_unix_signal_add(SIGUSR2, lower_window, window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
