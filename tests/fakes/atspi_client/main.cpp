// A GTK 3 window with a known accessibility tree, for the AT-SPI tests:
//
//   window "Quorbit test window" at (100, 100), 600 x 400
//     "Save" button
//     entry with accessible id "urlbar" showing --address (default "example.test")
//     password entry holding "hunter2"
//     group (panel) "Group title" holding the label "Inside the group"
//     a blank label and a label of 601 characters
//     a label placed outside the window ("Outside the window")
//     a web document whose DocURL is --doc-url (none when empty), holding "Page text"
//
// SIGUSR1 changes the window title to "Changed title". Prints "ready" once shown.
#include <glib-unix.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cstdio>
#include <cstring>
#include <string>

namespace {

std::string doc_url = "https://example.test/page";
std::string address = "example.test";

// The web document's accessible: a container that reports the document-web role and a
// "DocURL" document attribute, as browsers' page documents do.
struct TestDocAccessible {
  GtkContainerAccessible parent;
};
struct TestDocAccessibleClass {
  GtkContainerAccessibleClass parent_class;
};

const gchar* doc_attribute(AtkDocument*, const gchar* name) {
  if (std::strcmp(name, "DocURL") == 0 && !doc_url.empty()) return doc_url.c_str();
  return nullptr;
}

void doc_interface_init(AtkDocumentIface* iface) { iface->get_document_attribute_value = doc_attribute; }

AtkRole doc_role(AtkObject*) { return ATK_ROLE_DOCUMENT_WEB; }

G_DEFINE_TYPE_WITH_CODE(TestDocAccessible, test_doc_accessible, GTK_TYPE_CONTAINER_ACCESSIBLE,
                        G_IMPLEMENT_INTERFACE(ATK_TYPE_DOCUMENT, doc_interface_init))

static void test_doc_accessible_init(TestDocAccessible*) {}

static void test_doc_accessible_class_init(TestDocAccessibleClass* klass) {
  ATK_OBJECT_CLASS(klass)->get_role = doc_role;
}

struct TestDoc {
  GtkBox parent;
};
struct TestDocClass {
  GtkBoxClass parent_class;
};

G_DEFINE_TYPE(TestDoc, test_doc, GTK_TYPE_BOX)

static void test_doc_init(TestDoc*) {}

static void test_doc_class_init(TestDocClass* klass) {
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), test_doc_accessible_get_type());
}

gboolean change_title(gpointer window) {
  gtk_window_set_title(GTK_WINDOW(window), "Changed title");
  return G_SOURCE_CONTINUE;
}

gboolean announce(gpointer) {
  std::puts("ready");
  std::fflush(stdout);
  return G_SOURCE_REMOVE;
}

}  // namespace

int main(int argc, char** argv) {
  gtk_init(&argc, &argv);
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    if (arg.rfind("--doc-url=", 0) == 0) doc_url = arg.substr(10);
    if (arg.rfind("--address=", 0) == 0) address = arg.substr(10);
  }

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_title(GTK_WINDOW(window), "Quorbit test window");
  gtk_window_set_default_size(GTK_WINDOW(window), 600, 400);
  gtk_window_move(GTK_WINDOW(window), 100, 100);
  gtk_window_set_resizable(GTK_WINDOW(window), FALSE);
  g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);

  // A layout, unlike a fixed container, does not grow the window to hold the label put
  // outside it.
  GtkWidget* fixed = gtk_layout_new(nullptr, nullptr);
  gtk_widget_set_size_request(fixed, 600, 400);
  gtk_container_add(GTK_CONTAINER(window), fixed);

  GtkWidget* save = gtk_button_new_with_label("Save");
  gtk_layout_put(GTK_LAYOUT(fixed), save, 20, 20);

  GtkWidget* url = gtk_entry_new();
  gtk_entry_set_text(GTK_ENTRY(url), address.c_str());
  atk_object_set_accessible_id(gtk_widget_get_accessible(url), "urlbar");
  gtk_layout_put(GTK_LAYOUT(fixed), url, 120, 20);

  GtkWidget* password = gtk_entry_new();
  gtk_entry_set_visibility(GTK_ENTRY(password), FALSE);
  gtk_entry_set_text(GTK_ENTRY(password), "hunter2");
  gtk_layout_put(GTK_LAYOUT(fixed), password, 320, 20);

  // A titled group whose title is its accessible name only, not a label inside it.
  GtkWidget* group = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
  atk_object_set_name(gtk_widget_get_accessible(group), "Group title");
  atk_object_set_role(gtk_widget_get_accessible(group), ATK_ROLE_PANEL);
  gtk_box_pack_start(GTK_BOX(group), gtk_label_new("Inside the group"), FALSE, FALSE, 0);
  gtk_layout_put(GTK_LAYOUT(fixed), group, 20, 80);

  gtk_layout_put(GTK_LAYOUT(fixed), gtk_label_new("   "), 20, 160);
  gtk_layout_put(GTK_LAYOUT(fixed), gtk_label_new(std::string(601, 'x').c_str()), 20, 190);
  gtk_layout_put(GTK_LAYOUT(fixed), gtk_label_new("Outside the window"), 2000, 20);

  GtkWidget* doc = GTK_WIDGET(g_object_new(test_doc_get_type(), "orientation", GTK_ORIENTATION_VERTICAL, nullptr));
  gtk_box_pack_start(GTK_BOX(doc), gtk_label_new("Page text"), FALSE, FALSE, 0);
  gtk_layout_put(GTK_LAYOUT(fixed), doc, 20, 240);

  g_unix_signal_add(SIGUSR1, change_title, window);
  gtk_widget_show_all(window);
  g_timeout_add(200, announce, nullptr);
  gtk_main();
  return 0;
}
