/*
 * Tags windows with an identifier and a panel flag, both kept as GObject data, and picks the main
 * window out of every toplevel of the process. A found window is cached and trusted while it is
 * still listed and has content. Showing presents that window; with none found, showing calls the
 * re-create callback and looks again 250 ms later. Hiding saves the session and the frame before
 * it hides the window.
 */
#include "ui/windows/MainWindowController.h"

#include <gdkmm/toplevel.h>
#include <gtkmm/dialog.h>

#include <algorithm>

#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "core/BrowserModel.h"

namespace quorvel {
namespace {
constexpr const char* kIdentifierKey = "quorvel-window-identifier";
constexpr const char* kPanelKey = "quorvel-window-panel";

// Every window of the process, hidden ones included: gtkmm takes a window out of its
// application's list when it is hidden, and a hidden main window must still be found.
std::vector<Gtk::Window*> applicationWindows() { return Gtk::Window::list_toplevels(); }

// rfind starting at position 0 can only match at index 0, so this tests for a prefix without
// searching the rest of the string.
bool startsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// Dialogs and alerts belong to another window; a window without content shows nothing.
bool canBeMain(Gtk::Window& w) {
  return !dynamic_cast<Gtk::Dialog*>(&w) && !w.get_modal() && !w.get_transient_for() && w.get_child() &&
         !windowIsPanel(w);
}

bool isOtherKnownWindow(Gtk::Window& w) {
  std::string id = windowIdentifier(w);
  // Tool windows are known by their identifier prefix and the desktop calendar by its identifier.
  // Two more windows are known by their exact titles, for windows that carry no identifier.
  if (startsWith(id, "floating:") || id == "desktop-calendar") return true;
  std::string title = w.get_title();
  return title == "墨衡台 · 桌面日历" || title == "快速归档到案件卷宗";
}

bool isMinimized(Gtk::Window& w) {
  // A window that is not realised yet, or whose surface is not a toplevel, counts as not
  // minimised.
  auto toplevel = std::dynamic_pointer_cast<Gdk::Toplevel>(w.get_surface());
  return toplevel && (toplevel->get_state() & Gdk::Toplevel::State::MINIMIZED) == Gdk::Toplevel::State::MINIMIZED;
}
}  // namespace

void setWindowIdentifier(Gtk::Window& window, const std::string& identifier) {
  // The identifier is copied, and GLib frees the copy when the data is replaced or the window is
  // finalised.
  g_object_set_data_full(G_OBJECT(window.gobj()), kIdentifierKey, g_strdup(identifier.c_str()), g_free);
}

std::string windowIdentifier(const Gtk::Window& window) {
  auto* id = static_cast<const char*>(g_object_get_data(G_OBJECT(window.gobj()), kIdentifierKey));
  return id ? id : "";
}

void setWindowIsPanel(Gtk::Window& window, bool panel) {
  g_object_set_data(G_OBJECT(window.gobj()), kPanelKey, GINT_TO_POINTER(panel ? 1 : 0));
}

bool windowIsPanel(const Gtk::Window& window) {
  return GPOINTER_TO_INT(g_object_get_data(G_OBJECT(window.gobj()), kPanelKey)) != 0;
}

MainWindowController::MainWindowController(UserDefaults& defaults) : memory_(defaults, *this) {}

MainWindowController::~MainWindowController() = default;

Gtk::Window* MainWindowController::findMainWindow() {
  auto windows = applicationWindows();
  // The list check keeps the cache from returning a window that is no longer one of the process's
  // toplevels. A cached window without content is looked up again.
  if (Gtk::Window* cached = cached_.get();
      cached && cached->get_child() && std::find(windows.begin(), windows.end(), cached) != windows.end())
    return cached;
  for (Gtk::Window* w : windows)
    if (windowIdentifier(*w) == kMainWindowIdentifier && w->get_child()) {
      cached_.set(w);
      return w;
    }
  for (Gtk::Window* w : windows) {
    if (!canBeMain(*w) || isOtherKnownWindow(*w)) continue;
    cached_.set(w);
    return w;
  }
  return nullptr;
}

void MainWindowController::showMainWindow() {
  if (Gtk::Window* w = findMainWindow()) {
    if (isMinimized(*w)) w->unminimize();
    w->present();
    memory_.attach();
    return;
  }
  if (!openMainScene_) return;
  logLine(tags::kWindow, "主窗口不存在，通过 openWindow(id: main) 重建");
  openMainScene_();
  // The new window is looked for only after 250 ms. The guard drops the step if the controller is
  // destroyed first.
  postToMainAfter(250, scope_.guard([this] {
    memory_.attach();
    if (Gtk::Window* w = findMainWindow()) w->present();
  }));
}

void MainWindowController::whenShownAgain(std::function<void()> then) {
  Gtk::Window* w = findMainWindow();
  if (!w) return;
  // Even when the window is already mapped, `then` runs on a later turn and passes through the
  // same guard.
  auto later = [this, then = std::move(then)] { postToMain(scope_.guard(then)); };
  if (w->get_mapped()) return later();
  // The connection is shared with its own handler, so the first map disconnects it and `then` runs
  // only once.
  auto once = std::make_shared<sigc::connection>();
  *once = w->signal_map().connect([once, later] {
    once->disconnect();
    later();
  });
}

void MainWindowController::hideMainWindowInsteadOfClosing() {
  if (auto model = model_.lock()) model->saveSession();
  Gtk::Window* w = findMainWindow();
  if (!w) return;
  // The frame is read and stored while the window is still shown, before set_visible(false).
  memory_.storeFrame(*w);
  w->set_visible(false);
  logLine(tags::kWindow, "主窗口已隐藏至后台，点击托盘图标或再次启动墨衡台可随时恢复");
  if (onClosedToBackground_) onClosedToBackground_();
}

}  // namespace quorvel
