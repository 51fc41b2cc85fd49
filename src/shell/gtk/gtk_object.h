// Ownership of GObject references.
#pragma once

#include <glib-object.h>

#include <memory>

namespace corvane::gtk {

struct GObjectUnref {
  void operator()(gpointer object) const {
    if (object)
      g_object_unref(object);
  }
};

// Holds one reference (taken over, not added).
template <typename T>
using GObjectPtr = std::unique_ptr<T, GObjectUnref>;

template <typename T>
GObjectPtr<T> adopt(T* object) {
  return GObjectPtr<T>(object);
}

}  // namespace corvane::gtk
