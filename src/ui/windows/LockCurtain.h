#pragma once
// While the workspace is locked no window of the process but the main window (with
// its cover) is on the screen or in the accessibility tree: tool windows, panels, the
// desktop calendar, previews, alerts. Those shown when the lock engages are hidden,
// and any that appears while it is on is hidden at once; unlocking shows again, where
// they stood, those their owners did not hide or close meanwhile. A screen reader
// lists every window the toolkit counts as shown, so a window only taken off the
// screen would still be read out.
#include <gtk/gtk.h>

#include <memory>
#include <vector>

#include "base/GLibPtr.h"
#include "base/Task.h"

namespace Gtk {
class Window;
}

namespace quorvel {

class PrivacyLock;

// How an owner hides its window. Under the lock, where the curtain already keeps the
// window hidden, the owner's wish still counts: it stays hidden after the unlock.
void hideWindow(Gtk::Window& window);

class LockCurtain {
 public:
  explicit LockCurtain(PrivacyLock& lock);
  // Leaves the windows as they are (the application is ending).
  ~LockCurtain();
  LockCurtain(const LockCurtain&) = delete;
  LockCurtain& operator=(const LockCurtain&) = delete;

  // Windows taken off and not put back yet.
  size_t heldCount() const { return held_.size(); }

 private:
  struct Held;
  void watch(GtkWindow* window);
  void lockChanged();
  Held& entryFor(GtkWindow* window);
  void takeOff(GtkWindow* window, bool appearedWhileLocked);
  void hideHeld(GtkWindow* window);
  void putBack();
  static void onMapped(GtkWidget* widget, gpointer self);
  static gboolean onCloseRequest(GtkWindow* window, gpointer self);
  static void onToplevelsChanged(GListModel* list, guint position, guint removed, guint added, gpointer self);

  PrivacyLock& lock_;
  ScopedConnection lockChanged_;
  GListModel* toplevels_ = nullptr;  // GTK's own list, not ours to free
  SignalHandler toplevelsChanged_;
  std::vector<SignalHandler> handlers_;  // two per watched window
  std::vector<std::unique_ptr<Held>> held_;
  bool locked_ = false;
  bool hiding_ = false;  // our own hide, not the owner's
  // Steps left for a later turn find out whether the curtain is still there.
  TaskScope scope_;
};

}  // namespace quorvel
