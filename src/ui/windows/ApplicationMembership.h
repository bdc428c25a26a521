#pragma once
// A window back in its application. gtkmm takes a window out of its application
// whenever it is hidden, and showing it again does not put it back: the application's
// keys and actions would no longer reach it, and GTK leaves the window's own controls
// (minimise, maximise, close) disabled.
#include <gtk/gtk.h>

namespace quorvel {

// Adds the shown `window` to `app` again and enables its own controls.
void rejoinApplication(GtkWindow* window, GtkApplication* app);

}  // namespace quorvel
