// A GTK 3 window showing the test page (pattern.h) in a scrolled window with classic
// scroll bars, no animations and no kinetic scrolling, for the scrolling-capture tests.
//
//   quorbit-fake-scroll-page [--x X] [--y Y] [--width W] [--height H] [--title T]
//                            [--cover] [--webkit]
//
// The window is placed at (X, Y) with a client area of W × H (default 1100 × 700); the
// page's top left corner is the client area's top left corner. With --cover the program
// shows a small plain window instead (a window to raise over a selection); with --webkit
// the page is drawn by a web view (a canvas the page's script fills with the same
// pixels), scrolled without smooth scrolling. Prints
// "ready <window id in hex>" once the window is mapped and drawn. SIGUSR1 raises the
// window, SIGUSR2 lowers it below all others.
#include <gdk/gdkx.h>
#include <glib-unix.h>
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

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

// The page as a web document: the pattern drawn into a canvas by the page's own script.
const char* const web_page = R"(<!doctype html><html><body style="margin:0;overflow-x:hidden">
<canvas id="c" width="1000" height="6000" style="display:block"></canvas><script>
const c = document.getElementById("c"), g = c.getContext("2d"), img = g.createImageData(1000, 6000), d = img.data;
for (let y = 0, i = 0; y < 6000; ++y) for (let x = 0; x < 1000; ++x, i += 4) {
  let h = (Math.imul(x, 0x9E3779B1) ^ Math.imul(y + 1, 0x85EBCA77)) >>> 0;
  h = (h ^ (h >>> 15)) >>> 0; h = Math.imul(h, 0x2C1B3C6D) >>> 0; h = (h ^ (h >>> 12)) >>> 0;
  let b = (Math.imul(x >>> 2, 0x27D4EB2F) ^ Math.imul((y >>> 2) + 1, 0x165667B1)) >>> 0;
  b = (b ^ (b >>> 13)) >>> 0; b = Math.imul(b, 0x9E3779B1) >>> 0;
  d[i] = b >>> 24; d[i + 1] = (b >>> 16) & 255; d[i + 2] = (y & 3) | (h & 0xFC); d[i + 3] = 255;
}
g.putImageData(img, 0, 0);
requestAnimationFrame(() => requestAnimationFrame(() => { document.title = "drawn"; }));
</script></body></html>)";

gboolean tell_ready_once_drawn(GtkWidget* window, cairo_t*, gpointer) {
  static bool told = false;
  if (told) return FALSE;
  told = true;
  std::printf("ready %lx\n", GDK_WINDOW_XID(gtk_widget_get_window(window)));
  std::fflush(stdout);
  return FALSE;
}

// The page's script names its document "drawn" two animation frames after it filled its
// canvas, so the web view holds the picture; the window's next drawing shows it, and the
// page is ready then. On a busy machine that is later than any fixed delay after loading.
void on_title(WebKitWebView* view, GParamSpec*, gpointer) {
  const char* title = webkit_web_view_get_title(view);
  if (!title || std::strcmp(title, "drawn") != 0) return;
  GtkWidget* window = gtk_widget_get_toplevel(GTK_WIDGET(view));
  g_signal_connect_after(window, "draw", G_CALLBACK(tell_ready_once_drawn), nullptr);
  gtk_widget_queue_draw(window);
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
  bool cover = false, web = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto next = [&] { return i + 1 < argc ? std::string(argv[++i]) : std::string(); };
    if (a == "--x") x = std::atoi(next().c_str());
    if (a == "--y") y = std::atoi(next().c_str());
    if (a == "--width") width = std::atoi(next().c_str());
    if (a == "--height") height = std::atoi(next().c_str());
    if (a == "--title") title = next();
    if (a == "--cover") cover = true;
    if (a == "--webkit") web = true;
  }
  gtk_init(&argc, &argv);
  g_object_set(gtk_settings_get_default(), "gtk-enable-animations", FALSE, nullptr);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), title.c_str());
  gtk_window_set_default_size(GTK_WINDOW(window), width, height);
  gtk_window_move(GTK_WINDOW(window), x, y);
  if (web) {
    GtkWidget* view = webkit_web_view_new();
    WebKitSettings* settings = webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view));
    webkit_settings_set_enable_smooth_scrolling(settings, FALSE);
    g_signal_connect(view, "notify::title", G_CALLBACK(on_title), nullptr);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), web_page, "about:blank");
    gtk_container_add(GTK_CONTAINER(window), view);
  } else if (!cover) {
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
  if (!web) g_signal_connect_after(window, "draw", G_CALLBACK(on_drawn), nullptr);
  g_unix_signal_add(SIGUSR1, raise_window, window);
  g_unix_signal_add(SIGUSR2, lower_window, window);
  gtk_widget_show_all(window);
  gtk_main();
  return 0;
}
