// What the native cards tell assistive technology through ATK (and AT-SPI): the column
// window's accessible lists each card after its own children; a card (a grouping) is
// named as describe says and holds one push button per card button, whose action runs
// the button's preview action on the card, and which says where it is on the screen.
#include <atk/atk.h>
#include <gtk/gtk-a11y.h>
#include <gtk/gtk.h>

#include <cmath>
#include <vector>

#include "desktop/preview/x11/card_view.h"
#include "desktop/preview/x11/cards.h"
#include "desktop/preview/x11/column_window.h"

namespace quorbit::desktop::preview::x11::cards {

using core::geometry::Rect;

// Declared ahead because column_window_class_init needs it, while its definition comes after the
// unnamed namespace.
GType column_accessible_type();

namespace {

// The AtkObject must stay the first member, since GObject treats a pointer to it and a pointer to
// this struct as the same. The card is remembered by id, not by pointer, because assistive
// technology can hold a button longer than the card exists; each use looks the card up again.
struct ButtonAccessible {
  AtkObject parent;
  char* card_id;
  guint index;
};
struct CardAccessible {
  AtkObject parent;
  // A pointer, because GObject hands out zeroed memory and runs no C++ constructor. It is null
  // until describe_accessible allocates the vector, so readers check it first.
  std::vector<AtkObject*>* buttons;  // owned references
};
// Used as the class struct of both the card and the button type, as neither adds class members of
// its own.
struct PlainClass {
  AtkObjectClass parent_class;
};

GtkWidget* column_widget() { return column_window(); }

// ---- buttons ----
gint button_n_actions(AtkAction*) { return 1; }
const gchar* button_action_name(AtkAction*, gint i) { return i == 0 ? "press" : nullptr; }
gboolean button_do_action(AtkAction* action, gint i) {
  auto* self = reinterpret_cast<ButtonAccessible*>(action);
  CardView* card = self->card_id ? find(self->card_id) : nullptr;
  // The card may have gone, or have fewer buttons than when this object was made. With two buttons
  // left, an object holding index 2 reports failure instead of reading past the end.
  if (i != 0 || !card || self->index >= card->buttons.size()) return FALSE;
  press_button(*card, self->index, gtk_get_current_event_time());
  return TRUE;
}
void button_action_init(gpointer iface, gpointer) {
  auto* action = static_cast<AtkActionIface*>(iface);
  action->get_n_actions = button_n_actions;
  action->get_name = button_action_name;
  action->do_action = button_do_action;
}
void button_finalize(GObject* object) {
  g_free(reinterpret_cast<ButtonAccessible*>(object)->card_id);
  // The parent is found from the object's own class, which works only while no other type derives
  // from this one; with a derived type the lookup would lead back to this same function.
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
AtkStateSet* button_ref_state_set(AtkObject* object);
void button_class_init(gpointer klass, gpointer) {
  G_OBJECT_CLASS(klass)->finalize = button_finalize;
  ATK_OBJECT_CLASS(klass)->ref_state_set = button_ref_state_set;
}

// Where a button is: its frame in the card, on the screen (or in the column window),
// where the pointer presses it once it is over the card and the strip shows.
void button_get_extents(AtkComponent* component, gint* x, gint* y, gint* width, gint* height, AtkCoordType type) {
  *x = *y = *width = *height = 0;
  auto* self = reinterpret_cast<ButtonAccessible*>(component);
  CardView* card = self->card_id ? find(self->card_id) : nullptr;
  if (!card || self->index >= card->buttons.size()) return;
  // Position and offset are added before rounding. A card at x 1600.4 with a button at 8.3 gives
  // 1608.7 and so 1609, where rounding each first would give 1608. If the card or button is gone,
  // the zeros set at the top stand.
  const Rect at = type == ATK_XY_SCREEN ? screen_frame(*card) : card->shown_frame(now());
  const Rect& b = card->buttons[self->index].frame;
  *x = gint(std::lround(at.x + b.x));
  *y = gint(std::lround(at.y + b.y));
  *width = gint(std::lround(b.width));
  *height = gint(std::lround(b.height));
}
void button_component_init(gpointer iface, gpointer) {
  static_cast<AtkComponentIface*>(iface)->get_extents = button_get_extents;
}
// Shown and usable while its card is.
AtkStateSet* button_ref_state_set(AtkObject* object) {
  // The caller owns the new set. It is returned empty once the card is closing or can no longer be
  // found, which tells a client that the button is neither shown nor usable.
  AtkStateSet* states = atk_state_set_new();
  auto* self = reinterpret_cast<ButtonAccessible*>(object);
  if (CardView* card = self->card_id ? find(self->card_id) : nullptr; card && !card->closing)
    for (AtkStateType state : {ATK_STATE_ENABLED, ATK_STATE_SENSITIVE, ATK_STATE_VISIBLE, ATK_STATE_SHOWING})
      atk_state_set_add_state(states, state);
  return states;
}

GType button_type() {
  // The static makes registration happen once, as a type name can be registered only once per
  // process. Both interfaces are added here, before any caller can create an instance.
  static GType type = [] {
    GType t = g_type_register_static_simple(ATK_TYPE_OBJECT, "QuorbitCardButtonAccessible", sizeof(PlainClass),
                                            button_class_init, sizeof(ButtonAccessible), nullptr, GTypeFlags(0));
    static const GInterfaceInfo action{button_action_init, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_ACTION, &action);
    static const GInterfaceInfo component{button_component_init, nullptr, nullptr};
    g_type_add_interface_static(t, ATK_TYPE_COMPONENT, &component);
    return t;
  }();
  return type;
}

// ---- cards ----
gint card_n_children(AtkObject* object) {
  auto* self = reinterpret_cast<CardAccessible*>(object);
  return self->buttons ? gint(self->buttons->size()) : 0;
}
// The caller receives a reference of its own to release, and the one held by the vector stays. An
// index outside the list gives null.
AtkObject* card_ref_child(AtkObject* object, gint i) {
  auto* self = reinterpret_cast<CardAccessible*>(object);
  if (!self->buttons || i < 0 || std::size_t(i) >= self->buttons->size()) return nullptr;
  return ATK_OBJECT(g_object_ref((*self->buttons)[std::size_t(i)]));
}
// Gives up the card's references and empties the list, so no stale pointer is left to hand out. A
// button that a client still holds lives on and finds its card by id.
void drop_buttons(CardAccessible* self) {
  if (!self->buttons) return;
  for (AtkObject* b : *self->buttons) g_object_unref(b);
  self->buttons->clear();
}
void card_finalize(GObject* object) {
  auto* self = reinterpret_cast<CardAccessible*>(object);
  // The vector holds plain pointers, so deleting it would not release the buttons; their
  // references have to go first.
  drop_buttons(self);
  delete self->buttons;
  G_OBJECT_CLASS(g_type_class_peek_parent(G_OBJECT_GET_CLASS(object)))->finalize(object);
}
void card_class_init(gpointer klass, gpointer) {
  auto* atk = ATK_OBJECT_CLASS(klass);
  atk->get_n_children = card_n_children;
  atk->ref_child = card_ref_child;
  G_OBJECT_CLASS(klass)->finalize = card_finalize;
}
GType card_type() {
  static GType type = g_type_register_static_simple(ATK_TYPE_OBJECT, "QuorbitCardAccessible", sizeof(PlainClass),
                                                    card_class_init, sizeof(CardAccessible), nullptr, GTypeFlags(0));
  return type;
}

// ---- the column window: its own children, then the cards ----
std::vector<AtkObject*> card_accessibles() {
  // Built afresh on each call, in the order of cards(), so it needs no upkeep as cards come and
  // go. Cards without an accessible are skipped, leaving no gaps in the indexes. The pointers are
  // borrowed: whoever hands one out must add a reference.
  std::vector<AtkObject*> out;
  for (const auto& facts : cards())
    if (CardView* card = find(facts.id); card && card->accessible) out.push_back(card->accessible);
  return out;
}
// Set when the accessible class is initialised, which happens before its first instance exists, so
// the two overrides below can rely on it.
AtkObjectClass* window_parent_class = nullptr;
gint column_n_children(AtkObject* object) {
  return window_parent_class->get_n_children(object) + gint(card_accessibles().size());
}
AtkObject* column_ref_child(AtkObject* object, gint i) {
  gint own = window_parent_class->get_n_children(object);
  // The window's own children come first. If it has one, index 0 is that child and index 2 is the
  // second card, list[1].
  if (i < own) return window_parent_class->ref_child(object, i);
  auto list = card_accessibles();
  if (std::size_t(i - own) >= list.size()) return nullptr;
  return ATK_OBJECT(g_object_ref(list[std::size_t(i - own)]));
}
void column_accessible_class_init(gpointer klass, gpointer) {
  window_parent_class = ATK_OBJECT_CLASS(g_type_class_peek_parent(klass));
  ATK_OBJECT_CLASS(klass)->get_n_children = column_n_children;
  ATK_OBJECT_CLASS(klass)->ref_child = column_ref_child;
}

// Null while there is no column window; callers then skip the parent and the change signals.
AtkObject* column_accessible() {
  GtkWidget* widget = column_widget();
  return widget ? gtk_widget_get_accessible(widget) : nullptr;
}

void column_window_class_init(gpointer klass, gpointer) {
  // GTK picks the accessible's type from the widget class, so it has to be set here, at class
  // level, for the column window to get the one that lists cards.
  gtk_widget_class_set_accessible_type(GTK_WIDGET_CLASS(klass), column_accessible_type());
}

// A subclass that adds nothing to its parent's instance, only a class initialiser.
GType subclass(GType parent, const char* name, GClassInitFunc class_init) {
  // The sizes are asked of the type system at run time, so the parent's struct layouts need not be
  // known here. This holds only as long as the subclass adds no members.
  GTypeQuery query;
  g_type_query(parent, &query);
  return g_type_register_static_simple(parent, name, query.class_size, class_init, query.instance_size, nullptr,
                                       GTypeFlags(0));
}

}  // namespace

GType column_window_type() {
  static GType type = subclass(GTK_TYPE_WINDOW, "QuorbitCardColumn", column_window_class_init);
  return type;
}

GType column_accessible_type() {
  static GType type = subclass(GTK_TYPE_WINDOW_ACCESSIBLE, "QuorbitCardColumnAccessible", column_accessible_class_init);
  return type;
}

// May be called again whenever a card changes: the card's accessible is kept, so clients holding
// it stay connected, while its name and buttons are redone from the current state.
void describe_accessible(CardView& card) {
  const bool fresh = !card.accessible;
  if (fresh) {
    card.accessible = ATK_OBJECT(g_object_new(card_type(), nullptr));
    reinterpret_cast<CardAccessible*>(card.accessible)->buttons = new std::vector<AtkObject*>();
    atk_object_set_role(card.accessible, ATK_ROLE_GROUPING);
  }
  AtkObject* parent = column_accessible();
  if (parent) atk_object_set_parent(card.accessible, parent);
  atk_object_set_name(card.accessible, describe(card).c_str());
  auto* self = reinterpret_cast<CardAccessible*>(card.accessible);
  // Buttons are rebuilt rather than updated, because each stores its index into card.buttons and a
  // changed list would leave old indexes pointing at other buttons.
  drop_buttons(self);
  for (guint i = 0; i < card.buttons.size(); ++i) {
    auto* button = reinterpret_cast<ButtonAccessible*>(g_object_new(button_type(), nullptr));
    button->card_id = g_strdup(card.id.c_str());
    button->index = i;
    AtkObject* object = ATK_OBJECT(button);
    atk_object_set_role(object, ATK_ROLE_PUSH_BUTTON);
    atk_object_set_name(object, card.buttons[i].button.label.c_str());
    atk_object_set_parent(object, card.accessible);
    // The vector takes over the reference that came from g_object_new, so none is added here;
    // drop_buttons releases it.
    self->buttons->push_back(object);
  }
  // Sent only for a newly made accessible, and last, so a client that looks at the card in
  // response finds its name and buttons in place.
  if (fresh && parent) g_signal_emit_by_name(parent, "children-changed::add", -1, card.accessible);
}

void forget_accessible(CardView& card) {
  if (!card.accessible) return;
  // The field is cleared before the signal, so a client that counts the column's children in
  // response no longer finds this card. The reference is released only after the signal, which
  // still passes the object. A second call finds the field null and returns.
  AtkObject* object = std::exchange(card.accessible, nullptr);
  if (AtkObject* parent = column_accessible()) g_signal_emit_by_name(parent, "children-changed::remove", -1, object);
  g_object_unref(object);
}

}  // namespace quorbit::desktop::preview::x11::cards
