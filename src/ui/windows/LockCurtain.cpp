#include "ui/windows/LockCurtain.h"

#include <gtkmm/window.h>

#include <optional>
#include <string>

#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/PrivacyLock.h"
#include "platform/OffscreenWindow.h"
#include "ui/windows/ApplicationMembership.h"
#include "ui/windows/MainWindowController.h"
#include "ui/windows/WindowFrame.h"

namespace quorvel {

namespace {
// Where a window stood and how it was kept, as the window manager knows it.
struct Standing {
  Rect frame;
  bool above = false;
  bool below = false;
  bool allWorkspaces = false;
  bool skipTaskbar = false;
};

constexpr const char* kHeldKey = "quorvel-curtain-held";
constexpr const char* kDismissedKey = "quorvel-curtain-dismissed";

Gtk::Window& wrapped(GtkWindow* window) { return *Glib::wrap(window); }

// The main window carries the cover; a window nobody sees (an off-screen render)
// serves work that goes on under the lock.
bool staysUp(GtkWindow* window) {
  if (g_object_get_data(G_OBJECT(window), OffscreenWindow::kObjectDataKey)) return true;
  return windowIdentifier(wrapped(window)) == kMainWindowIdentifier;
}

std::optional<Standing> standingOf(GtkWindow* window) {
  auto placement = placementFor(wrapped(window));
  if (!placement || !placement->canPosition()) return std::nullopt;
  Standing s;
  s.frame = placement->frame();
  s.above = placement->keptAbove();
  s.below = placement->keptBelow();
  s.allWorkspaces = placement->onAllWorkspaces();
  s.skipTaskbar = placement->skipsTaskbar();
  if (s.frame.width <= 0 || s.frame.height <= 0) return std::nullopt;
  return s;
}

// A window manager forgets the states of a window it saw withdrawn and places it
// anew: both come back as they were.
void restoreStanding(GtkWindow* window, const Standing& s) {
  auto placement = placementFor(wrapped(window));
  if (!placement || !placement->canPosition()) return;
  placement->setFrame(s.frame);
  placement->setKeepAbove(s.above);
  placement->setKeepBelow(s.below);
  placement->setOnAllWorkspaces(s.allWorkspaces);
  placement->setSkipTaskbar(s.skipTaskbar);
  // The cover was brought forward meanwhile: what stood above the main window does again.
  if (!s.below) placement->raise();
}

std::string nameOf(GtkWindow* window) {
  std::string id = windowIdentifier(wrapped(window));
  if (!id.empty()) return id;
  const char* title = gtk_window_get_title(window);
  return title && *title ? title : "无标题窗口";
}
}  // namespace

struct LockCurtain::Held {
  Held() { g_weak_ref_init(&window, nullptr); }
  ~Held() { g_weak_ref_clear(&window); }
  Held(const Held&) = delete;
  Held& operator=(const Held&) = delete;

  GWeakRef window;
  // A modal window would keep the input from the cover while it is on its way out.
  bool wasModal = false;
  std::optional<Standing> standing;
  // Hidden, a window leaves its application; it joins it again when it comes back.
  GtkApplication* application = nullptr;
};

void hideWindow(Gtk::Window& window) {
  GObject* object = G_OBJECT(window.gobj());
  if (g_object_get_data(object, kHeldKey)) g_object_set_data(object, kDismissedKey, GINT_TO_POINTER(1));
  window.set_visible(false);
}

LockCurtain::LockCurtain(PrivacyLock& lock) : lock_(lock), toplevels_(gtk_window_get_toplevels()) {
  const guint n = g_list_model_get_n_items(toplevels_);
  for (guint i = 0; i < n; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels_, i));
    watch(window);
    g_object_unref(window);
  }
  toplevelsChanged_ =
      SignalHandler(toplevels_, g_signal_connect(toplevels_, "items-changed", G_CALLBACK(onToplevelsChanged), this));
  lockChanged_ = ScopedConnection(lock_.isLocked.changed().connect([this] { lockChanged(); }));
  lockChanged();
}

LockCurtain::~LockCurtain() {
  scope_.end();
  // Before the held windows go: nothing reaches this object while it ends.
  toplevelsChanged_.disconnect();
  handlers_.clear();
}

void LockCurtain::watch(GtkWindow* window) {
  // After GTK's own handler: the window is mapped when this runs, and a modal one has
  // not yet taken the input.
  // Handlers of windows destroyed meanwhile are dropped first.
  std::erase_if(handlers_, [](const SignalHandler& h) { return !h.connected(); });
  handlers_.emplace_back(window, g_signal_connect_after(window, "map", G_CALLBACK(onMapped), this));
}

void LockCurtain::onToplevelsChanged(GListModel* list, guint position, guint, guint added, gpointer self) {
  for (guint i = position; i < position + added; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(list, i));
    static_cast<LockCurtain*>(self)->watch(window);
    g_object_unref(window);
  }
}

void LockCurtain::onMapped(GtkWidget* widget, gpointer data) {
  auto* self = static_cast<LockCurtain*>(data);
  auto* window = GTK_WINDOW(widget);
  if (!self->locked_ || self->hiding_ || staysUp(window)) return;
  self->takeOff(window, true);
}

void LockCurtain::lockChanged() {
  bool locked = lock_.isLocked.get();
  if (locked == locked_) return;  // locking again changes nothing here
  locked_ = locked;
  if (!locked) {
    putBack();
    return;
  }
  const guint n = g_list_model_get_n_items(toplevels_);
  std::vector<GtkWindow*> shown;
  for (guint i = 0; i < n; ++i) {
    auto* window = static_cast<GtkWindow*>(g_list_model_get_item(toplevels_, i));
    if (gtk_widget_get_visible(GTK_WIDGET(window)) && !staysUp(window)) shown.push_back(window);
    g_object_unref(window);  // the list keeps it
  }
  for (auto* window : shown) takeOff(window, false);
  if (!shown.empty()) logLine(tags::kLock, "锁定期间隐藏 " + std::to_string(shown.size()) + " 个窗口");
}

LockCurtain::Held& LockCurtain::entryFor(GtkWindow* window) {
  for (auto& h : held_) {
    GObject* w = static_cast<GObject*>(g_weak_ref_get(&h->window));
    if (w) g_object_unref(w);
    if (w == G_OBJECT(window)) return *h;
  }
  held_.push_back(std::make_unique<Held>());
  g_weak_ref_set(&held_.back()->window, window);
  return *held_.back();
}

void LockCurtain::takeOff(GtkWindow* window, bool appearedWhileLocked) {
  Held& entry = entryFor(window);
  // Its owner may have shown it again at another place meanwhile.
  if (gtk_widget_get_mapped(GTK_WIDGET(window))) entry.standing = standingOf(window);
  if (gtk_window_get_modal(window)) {
    entry.wasModal = true;
    gtk_window_set_modal(window, FALSE);
  }
  if (GtkApplication* app = gtk_window_get_application(window)) entry.application = app;
  // Shown by its owner again: that wish counts, not an earlier hide.
  g_object_set_data(G_OBJECT(window), kHeldKey, GINT_TO_POINTER(1));
  g_object_set_data(G_OBJECT(window), kDismissedKey, nullptr);
  if (appearedWhileLocked) {
    // Off the screen at once; hidden once its showing, still under way here, is done.
    gtk_widget_unmap(GTK_WIDGET(window));
    postToMain(scope_.guard([this, window = GObjectPtr<GtkWindow>::retain(window)] {
      if (locked_ && g_object_get_data(G_OBJECT(window.get()), kHeldKey)) hideHeld(window.get());
    }));
    logLine(tags::kLock, "工作区已锁定，「" + nameOf(window) + "」解锁后显示");
    return;
  }
  hideHeld(window);
}

void LockCurtain::hideHeld(GtkWindow* window) {
  hiding_ = true;
  gtk_widget_set_visible(GTK_WIDGET(window), FALSE);
  hiding_ = false;
}

void LockCurtain::putBack() {
  auto held = std::move(held_);
  held_.clear();
  size_t shown = 0;
  for (auto& h : held) {
    auto* window = static_cast<GtkWindow*>(g_weak_ref_get(&h->window));
    if (!window) continue;  // gone meanwhile
    GObject* object = G_OBJECT(window);
    const bool dismissed = g_object_get_data(object, kDismissedKey) != nullptr;
    g_object_set_data(object, kHeldKey, nullptr);
    g_object_set_data(object, kDismissedKey, nullptr);
    if (h->wasModal) gtk_window_set_modal(window, TRUE);
    // Hidden by its owner meanwhile: it stays hidden.
    if (!dismissed) {
      gtk_widget_set_visible(GTK_WIDGET(window), TRUE);
      if (!gtk_widget_get_mapped(GTK_WIDGET(window))) gtk_widget_map(GTK_WIDGET(window));
      if (h->application && !gtk_window_get_application(window)) rejoinApplication(window, h->application);
      if (h->standing) restoreStanding(window, *h->standing);
      ++shown;
    }
    g_object_unref(window);
  }
  if (shown) logLine(tags::kLock, "解锁后恢复 " + std::to_string(shown) + " 个窗口");
}

}  // namespace quorvel
