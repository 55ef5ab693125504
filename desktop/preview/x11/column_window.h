// The GType of the card column window's accessible object (card_accessible.cpp), which
// lists the cards among the window's children.
#pragma once

#include <glib-object.h>

namespace quorbit::desktop::preview::x11::cards {

GType column_accessible_type();
// The column window's own widget class: a GtkWindow whose accessible is the above.
GType column_window_type();

}  // namespace quorbit::desktop::preview::x11::cards
