#include "ui/main/MainWindow.h"

#include "ui/main/ContentView.h"
#include "ui/windows/MainWindowController.h"

namespace quorvel {

MainWindow::MainWindow(std::shared_ptr<BrowserModel> browser, std::shared_ptr<WorkspaceViewState> view,
                       FloatingWindowManager& toolWindows, PrivacyLock* lock, TopBarTools tools)
    : browser_(std::move(browser)) {
  set_title("墨衡台");
  // Low enough to fit a 720-pixel screen under a panel (and the same at scale 2).
  set_size_request(1120, kMainWindowMinHeight);
  set_default_size(kMainWindowWidth, kMainWindowHeight);
  content_ = Gtk::make_managed<ContentView>(browser_, std::move(view), toolWindows, lock, std::move(tools));
  set_child(*content_);
  // Our top bar (with the window controls) is the title bar: no system one above it.
  auto* noTitlebar = Gtk::make_managed<Gtk::Box>();
  noTitlebar->set_visible(false);
  set_titlebar(*noTitlebar);
  // Closing hides the window (WindowMemory installs that with the frame memory).
  set_hide_on_close(true);
  setWindowIdentifier(*this, kMainWindowIdentifier);
}

}  // namespace quorvel
