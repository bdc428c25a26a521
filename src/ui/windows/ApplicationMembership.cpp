#include "ui/windows/ApplicationMembership.h"

namespace quorvel {

void rejoinApplication(GtkWindow* window, GtkApplication* app) {
  if (gtk_window_get_application(window)) return;
  gtk_application_add_window(app, window);
  // Leaving the application disabled the window's own actions; a change of one of
  // the settings they follow enables them again.
  const gboolean deletable = gtk_window_get_deletable(window);
  gtk_window_set_deletable(window, !deletable);
  gtk_window_set_deletable(window, deletable);
}

}  // namespace quorvel
