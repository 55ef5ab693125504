// The GTK backend's inside: one window as the backend keeps it, and the pieces that
// gtk_backend.cpp, gtk_schemes.cpp and gtk_ipc.cpp share. Not for use outside gtk/.
//
// Threading: main (GTK) thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/window_shell/gtk/gtk_backend.h"

namespace quorbit::desktop::window_shell {

inline constexpr std::string_view page_scheme = "quorbit";
inline constexpr std::string_view page_origin = "quorbit://localhost";
inline constexpr std::string_view video_scheme = "quorbit-video";
inline constexpr std::string_view refused_sentence = "This request did not come from a Quorbit window.";

struct GtkBackend::NativeWindow {
  GtkBackend* backend = nullptr;
  BackendHost* host = nullptr;
  std::string label;
  std::string url;  // page and query, relative to the front end's root
  GtkWidget* window = nullptr;
  WebKitWebView* view = nullptr;  // null while a hidden window has given its page up
  WebKitUserContentManager* content = nullptr;
  std::string page;                // the id of the page the view shows now; empty before the first
  std::uint64_t generation = 0;    // counts the documents the view committed
  int width = 0, height = 0;       // the last size reported as resized
  bool grab_focus_change = false;  // the last X focus event came from a keyboard grab or its end
  bool transparent = false;        // of its spec: the view's background
  bool resizable = true;           // of its spec: the view's size request
  bool rebuilds_page = false;      // gives its view up while hidden (Options::rebuilds_page)
  guint release_source = 0;        // the pending release of a hidden window's view
  // Brought forward (focus) while its page was still loading: it maps once the page has
  // loaded, so it never stands on screen without a page to click.
  bool show_on_load = false;
  bool committed = false;  // the document of the current load has arrived (its scripts may run)
  // The "text/uri-list" of the drag over the view, as the view read it to show the drag to
  // its page (which never sees file addresses), and the files of the last drop.
  std::string drag_uris;
  std::vector<std::string> dropped_files;
};

// The paths of the file addresses among `uris` (a null-terminated list, or null), in
// their order; other addresses are left out.
std::vector<std::string> file_paths(gchar** uris);

// Whether a web view shows a document of the page scheme.
bool shows_page_scheme(WebKitWebView* view);

// Installs the two schemes on the context (once per backend).
void install_schemes(GtkBackend& backend, WebKitWebContext* context, BackendHost& host,
                     const GtkBackend::Options& options);
// Connects the navigation policy of one view.
void install_navigation_policy(GtkBackend::NativeWindow& window, const GtkBackend::Options& options);
// Connects the script message handler of one view's content manager.
void install_ipc(GtkBackend::NativeWindow& window);

}  // namespace quorbit::desktop::window_shell
