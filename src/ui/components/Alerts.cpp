#include "ui/components/Alerts.h"

#include <algorithm>
#include <optional>

#include <gtkmm/application.h>
#include <gtkmm/init.h>
#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/messagedialog.h>

#include "base/GLibPtr.h"
#include "base/GObjectPtr.h"
#include "base/Log.h"
#include "base/LogTags.h"
#include "base/MainQueue.h"
#include "base/Task.h"
#include "platform/OffscreenWindow.h"
#include "platform/WindowPlacement.h"
#include "ui/components/HandCursor.h"
#include "ui/components/LawButtons.h"
#include "ui/components/LawStyle.h"
#include "ui/theme/Theme.h"

namespace quorvel {
namespace {
constexpr const char* kHoldsNoAlertsKey = "quorvel-holds-no-alerts";

bool isAlert(Gtk::Window* w) { return dynamic_cast<Gtk::MessageDialog*>(w) != nullptr; }

std::optional<X11WindowPlacement> x11Placement(Gtk::Window& w) {
  auto surface = w.get_surface();
  X11Window x = surface ? x11WindowOf(surface->gobj()) : X11Window{};
  if (!x.display || !x.xid) return std::nullopt;
  return X11WindowPlacement(x.display, x.xid);
}

// Whether an alert may stand over `w`: a shown window of ours that stays where the
// user sees it. Not an alert, a window nobody sees (an off-screen render), one that
// hides itself, nor one kept below the others (the desktop calendar on the
// wallpaper): the main window coming back would cover the alert there.
bool canHoldAlert(Gtk::Window& w) {
  if (!w.get_visible() || isAlert(&w)) return false;
  GObject* object = G_OBJECT(w.gobj());
  if (g_object_get_data(object, kHoldsNoAlertsKey) || g_object_get_data(object, OffscreenWindow::kObjectDataKey))
    return false;
  auto placement = x11Placement(w);
  return !placement || !placement->keptBelow();
}

// A shown window that stands over `parent` as its transient (quick archive over the main
// window) would cover an alert given to `parent`: the alert goes over the newest such
// window instead, and over its own transients in turn, so it comes above them all.
Gtk::Window* topmostOver(Gtk::Window* parent) {
  auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  if (!app || !parent) return parent;
  // Newest first: the application lists its windows by their last focus or showing.
  const auto windows = app->get_windows();
  for (size_t depth = 0; depth < windows.size(); ++depth) {
    auto child = std::find_if(windows.begin(), windows.end(), [parent](Gtk::Window* w) {
      return w != parent && w->get_transient_for() == parent && canHoldAlert(*w);
    });
    if (child == windows.end()) break;
    parent = *child;
  }
  return parent;
}

// The application's focused window, when it can hold an alert.
Gtk::Window* focusedWindow() {
  auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default());
  if (!app) return nullptr;
  for (Gtk::Window* w : app->get_windows())
    if (w->is_active() && canHoldAlert(*w)) return w;
  return nullptr;
}

// An alert that came while no window could hold it stands on its own until the main
// window is on the screen again. Then it is shown anew as the main window's alert, so
// the window manager puts it above that window and gives it the keys, however late
// the window's own showing is done.
class OrphanAlert {
 public:
  OrphanAlert(Gtk::MessageDialog& dialog, std::function<Gtk::Window*()> mainWindow)
      : dialog_(dialog), mainWindow_(std::move(mainWindow)) {
    // A hidden window leaves the application and joins it again when shown; a main
    // window made anew joins it too.
    if (auto app = std::dynamic_pointer_cast<Gtk::Application>(Gio::Application::get_default()))
      added_ = ScopedConnection(app->signal_window_added().connect([this](Gtk::Window*) { follow(); }));
    follow();
  }
  OrphanAlert(const OrphanAlert&) = delete;
  OrphanAlert& operator=(const OrphanAlert&) = delete;

 private:
  void follow() {
    Gtk::Window* main = mainWindow_ ? mainWindow_() : nullptr;
    if (!main || main == followed()) return;
    followed_.set(main->gobj());
    mapped_ = ScopedConnection(main->signal_map().connect([this] { scope_.spawn(adoptOnceOnScreen()); }));
    if (main->get_mapped()) scope_.spawn(adoptOnceOnScreen());
  }
  Gtk::Window* followed() const {
    GtkWindow* w = followed_.get();
    return w ? Glib::wrap(w) : nullptr;
  }

  Task<void> adoptOnceOnScreen() {
    // Until the window manager has put the window on the screen; a window manager that
    // never does (none running) lets it go on after a while.
    for (int waited = 0; waited < 5000; waited += 20) {
      Gtk::Window* main = followed();
      if (!main || !main->get_mapped()) co_return;  // gone or hidden again: its next showing
      auto placement = x11Placement(*main);
      if (!placement || placement->onScreen()) break;
      co_await sleepFor(20);
    }
    Gtk::Window* main = followed();
    if (main && main->get_mapped()) adopt(*main);
  }

  void adopt(Gtk::Window& parent) {
    if (adopted_) return;
    adopted_ = true;
    mapped_.disconnect();
    added_.disconnect();
    const bool shown = dialog_.get_visible();
    // Shown anew, not only re-parented: a window manager stacks and focuses a new
    // transient by its parent, but may leave a window it already placed where it was.
    if (shown) dialog_.set_visible(false);
    dialog_.set_transient_for(parent);
    if (auto app = parent.get_application()) dialog_.set_application(app);
    if (shown) dialog_.present();
    logLine(tags::kWindow, "提示框「" + std::string(dialog_.property_text().get_value()) + "」随重新显示的窗口置于其上");
  }

  Gtk::MessageDialog& dialog_;
  std::function<Gtk::Window*()> mainWindow_;
  GWeakPtr<GtkWindow> followed_;
  bool adopted_ = false;
  ScopedConnection added_;
  ScopedConnection mapped_;
  TaskScope scope_;
};

std::string alertCss() {
  // The theme gives a title bar negative margins, which on the empty bar make a negative size.
  return "window.law-alert { background-color: " + LawTheme::surface.css() + "; }\n"
         "window.law-alert .law-alert-title { margin-top: 16px; font-size: 14px; font-weight: 700; color: " +
         LawTheme::textPrimary.css() + "; }\n"
         "window.law-alert .law-alert-text { font-size: 12.5px; color: " + LawTheme::textSecondary.css() + "; }\n"
         "window.law-alert .law-alert-bar { min-height: 0; margin: 0; padding: 0; background: none; border: none; "
         "box-shadow: none; }\n"
         "window.law-alert .message-area { min-width: 280px; padding: 20px 24px 10px; border-spacing: 8px; }\n"
         "window.law-alert .dialog-action-area { padding: 8px 20px 18px; border-spacing: 10px; }\n";
}

// The alert in the client's own look: the title once, as its heading (the window manager
// draws no title bar above it; the window keeps the title for screen readers), the text
// under it, the first button in the primary style and the others in the secondary one.
void styleAlert(Gtk::MessageDialog& dialog, const std::vector<Gtk::Button*>& buttons) {
  installLawStyle();
  addDisplayCssOnce("law-alert", alertCss);
  dialog.add_css_class("law-alert");
  auto* bar = Gtk::make_managed<Gtk::Box>();
  bar->add_css_class("law-alert-bar");
  dialog.set_titlebar(*bar);
  bool first = true;
  for (Gtk::Widget* w = dialog.get_message_area()->get_first_child(); w; w = w->get_next_sibling()) {
    if (!dynamic_cast<Gtk::Label*>(w)) continue;
    w->add_css_class(first ? "law-alert-title" : "law-alert-text");
    first = false;
  }
  for (size_t i = 0; i < buttons.size(); ++i) {
    if (i == 0) LawPrimaryButtonStyle{}.apply(*buttons[i]);
    else LawSecondaryButtonStyle{}.apply(*buttons[i]);
    lawHandCursor(*buttons[i]);
  }
}

// The shown window that holds the control.
Gtk::Window* windowOf(AlertOwner owner) {
  if (!owner.handle) return nullptr;
  auto* widget = static_cast<GtkWidget*>(const_cast<void*>(owner.handle));
  if (!GTK_IS_WIDGET(widget)) return nullptr;
  GtkRoot* root = gtk_widget_get_root(widget);
  if (!root || !GTK_IS_WINDOW(root) || !gtk_widget_get_visible(GTK_WIDGET(root))) return nullptr;
  return Glib::wrap(GTK_WINDOW(root));
}
}  // namespace

void setHoldsNoAlerts(Gtk::Window& window) {
  g_object_set_data(G_OBJECT(window.gobj()), kHoldsNoAlertsKey, GINT_TO_POINTER(1));
}

AlertOwner alertOwner(Gtk::Widget& control) { return AlertOwner{control.gobj()}; }

void alertFrom(Gtk::Widget& origin, Dialogs& dialogs, const std::string& title, const std::string& text,
               const std::vector<std::string>& buttons, std::function<void(int)> onAnswer) {
  dialogs.alertOver(alertOwner(origin), title, text, buttons, std::move(onAnswer));
}

GtkDialogs::GtkDialogs(std::function<Gtk::Window*()> mainWindow) : mainWindow_(std::move(mainWindow)) {}

// The owner's window, else the focused one, else the main window when it is shown; over
// whatever window stands on it as its transient.
Gtk::Window* GtkDialogs::parentFor(Gtk::Window* ownerWindow) const {
  if (ownerWindow && canHoldAlert(*ownerWindow)) return topmostOver(ownerWindow);
  if (Gtk::Window* focused = focusedWindow()) return topmostOver(focused);
  Gtk::Window* main = mainWindow_ ? mainWindow_() : nullptr;
  return main && main->get_visible() && canHoldAlert(*main) ? topmostOver(main) : nullptr;
}

void GtkDialogs::alert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
                       std::function<void(int)> onAnswer) {
  show(parentFor(nullptr), title, text, buttons, std::move(onAnswer));
}

void GtkDialogs::alertOver(AlertOwner owner, const std::string& title, const std::string& text,
                           const std::vector<std::string>& buttons, std::function<void(int)> onAnswer) {
  show(parentFor(windowOf(owner)), title, text, buttons, std::move(onAnswer));
}

void GtkDialogs::show(Gtk::Window* parent, const std::string& title, const std::string& text,
                      const std::vector<std::string>& buttons, std::function<void(int)> onAnswer) {
  if (!gate_->open(title, text)) {
    if (onAnswer) postToMain([onAnswer] { onAnswer(-1); });
    return;
  }
  // Safe to repeat; needed when GTK was started without a gtkmm application.
  Gtk::init_gtkmm_internals();
  auto* dialog = new Gtk::MessageDialog(title, false, Gtk::MessageType::INFO, Gtk::ButtonsType::NONE, true);
  // What a window manager's title bar and a screen reader call it.
  dialog->set_title(title);
  if (parent) {
    dialog->set_transient_for(*parent);
    // Application shortcuts reach only the application's windows.
    if (auto app = parent->get_application()) dialog->set_application(app);
  }
  if (!text.empty()) dialog->set_secondary_text(text);
  // No window to stand over yet: the main window takes it when it is back.
  std::shared_ptr<OrphanAlert> orphan = parent ? nullptr : std::make_shared<OrphanAlert>(*dialog, mainWindow_);
  std::vector<std::string> labels = buttons.empty() ? std::vector<std::string>{"好"} : buttons;
  std::vector<Gtk::Button*> made;
  for (size_t i = 0; i < labels.size(); ++i) made.push_back(dialog->add_button(labels[i], static_cast<int>(i)));
  styleAlert(*dialog, made);
  dialog->set_default_response(0);
  int count = static_cast<int>(labels.size());
  std::weak_ptr<AlertGate> gate = gate_;
  open_->push_back(dialog);
  dialog->signal_response().connect([dialog, onAnswer, count, gate, title, text, orphan,
                                     open = std::weak_ptr<std::vector<Gtk::MessageDialog*>>(open_)](int response) mutable {
    orphan.reset();
    if (auto g = gate.lock()) g->close(title, text);
    dialog->hide();
    // Another alert still waiting gets the keys: without a window manager, or with one
    // that falls back to the parent window, the keys would go nowhere it can be answered.
    // The newest alert still waiting, whether or not it has found its window yet; asked
    // at the server's current time, since the answer's own key is older than the focus
    // the closed alert gave back and the X server ignores a request that old.
    if (auto list = open.lock()) {
      std::erase(*list, dialog);
      for (auto it = list->rbegin(); it != list->rend(); ++it)
        if ((*it)->get_visible()) {
          (*it)->present(GDK_CURRENT_TIME);
          break;
        }
    }
    // The dialog is freed on a later turn, after its signal emission is over.
    postToMain([dialog] { delete dialog; });
    if (onAnswer) onAnswer(response >= 0 && response < count ? response : -1);
  });
  dialog->present();
}

void GtkDialogs::withdraw(const std::string& title, const std::string& text) {
  // A copy: each answer takes its dialog off the list.
  const std::vector<Gtk::MessageDialog*> shown = *open_;
  for (auto* dialog : shown)
    if (dialog->get_title().raw() == title && dialog->property_secondary_text().get_value().raw() == text)
      dialog->response(Gtk::ResponseType::DELETE_EVENT);
}

}  // namespace quorvel
