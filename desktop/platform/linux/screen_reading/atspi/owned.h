// Ownership of the objects libatspi hands out, for the AT-SPI files of this folder: a
// unique_ptr that drops its GObject reference, and the first accessible of a collection
// request's matches with the others released.
#pragma once

#include <atspi/atspi.h>

#include <memory>

namespace quorbit::platform::atspi {

// Drops the one reference the caller holds: libatspi returns accessibles, their
// interfaces, state sets and match rules with a reference that is ours to release.
struct Unref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using Owned = std::unique_ptr<T, Unref>;

// The first accessible of an array from atspi_collection_get_matches, which it takes:
// every other accessible in it and the array itself are released. Null for a null or
// empty array.
inline Owned<AtspiAccessible> first_match(GArray* found) {
  if (!found) return nullptr;
  Owned<AtspiAccessible> first;
  for (guint i = 0; i < found->len; ++i) {
    auto* a = g_array_index(found, AtspiAccessible*, i);
    if (i == 0)
      first.reset(a);
    else
      g_object_unref(a);
  }
  g_array_free(found, TRUE);
  return first;
}

}  // namespace quorbit::platform::atspi
