#pragma once
#include <gtkmm/messagedialog.h>
#include <gtkmm/widget.h>
#include <gtkmm/window.h>

#include <functional>
#include <memory>
#include <vector>

#include "core/Dialogs.h"

namespace quorvel {

// Alerts as message dialogs over a window of the application: the window of the
// control that asked (alertOver), else the focused one, else the main window. A
// dialog belongs to the application too, so its shortcuts (Ctrl+Q quits) work while
// it has the focus.
class GtkDialogs : public Dialogs {
 public:
  // `mainWindow` finds the main window, hidden ones too (nullptr when there is none).
  explicit GtkDialogs(std::function<Gtk::Window*()> mainWindow = {});

  void alert(const std::string& title, const std::string& text, const std::vector<std::string>& buttons,
             std::function<void(int)> onAnswer) override;
  void alertOver(AlertOwner owner, const std::string& title, const std::string& text,
                 const std::vector<std::string>& buttons, std::function<void(int)> onAnswer) override;
  void withdraw(const std::string& title, const std::string& text) override;

 private:
  Gtk::Window* parentFor(Gtk::Window* ownerWindow) const;
  void show(Gtk::Window* parent, const std::string& title, const std::string& text,
            const std::vector<std::string>& buttons, std::function<void(int)> onAnswer);
  std::function<Gtk::Window*()> mainWindow_;
  std::shared_ptr<AlertGate> gate_ = std::make_shared<AlertGate>();
  // Alerts shown and not yet answered, oldest first.
  std::shared_ptr<std::vector<Gtk::MessageDialog*>> open_ = std::make_shared<std::vector<Gtk::MessageDialog*>>();
};

// A window that hides itself (a panel gone at a click elsewhere, a progress window
// gone when its work ends) or a panel of the desktop (the desktop calendar) never holds
// an alert: the alert would stay behind it, or stand over what reads as another program.
void setHoldsNoAlerts(Gtk::Window& window);

// The owner handle of the window that holds `control`, for Dialogs::alertOver and ask.
// Valid while the control lives; the alert reads it at once.
AlertOwner alertOwner(Gtk::Widget& control);
// An alert over the window that holds `origin` (a question asked from a tool window
// stands over that window).
void alertFrom(Gtk::Widget& origin, Dialogs& dialogs, const std::string& title, const std::string& text,
               const std::vector<std::string>& buttons, std::function<void(int)> onAnswer);

}  // namespace quorvel
