#pragma once
// The views that show the signed-in account, as the client shows them: the main
// window's root view (sidebar, top bar), the tray panel, and the to-do sheet in a
// window of its own. The windows go before the services.
#include <gtkmm.h>

#include <memory>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "base/MainQueue.h"
#include "ui/main/ContentView.h"
#include "ui/main/SidebarView.h"
#include "ui/todos/TodoSheet.h"
#include "ui/tray/MenuBarView.h"

namespace quorvel::test {

class WorkspaceViewsFixture : public ServiceTabFixture {
 protected:
  void TearDown() override {
    sheetWindow.reset();
    mainWindow.reset();
    tray.reset();
    drainMainLoop();
    ServiceTabFixture::TearDown();
  }

  // The main window's root view over `model` on the signed-in dashboard, its badges
  // read, and the tray panel.
  void openMainViews() {
    mainWindow = std::make_unique<Gtk::Window>();
    mainWindow->set_default_size(1280, 820);
    view = Gtk::make_managed<ContentView>(model, viewState, services->toolWindows(), nullptr);
    mainWindow->set_child(*view);
    mainWindow->present();
    ASSERT_TRUE(waitLoaded(model->activeTab(), "/dashboard"));
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->loaded && !model->account().badges->user.empty(); }, 10000));
    tray = std::make_unique<MenuBarView>(model, viewState);
  }

  // The sheet in a window of its own; showing it reads the lists.
  void openSheet() {
    sheetWindow = std::make_unique<Gtk::Window>();
    sheetWindow->set_title("待办测试");
    sheetWindow->set_default_size(860, 580);
    sheet = Gtk::make_managed<TodoSheet>(model, viewState, [] {});
    sheetWindow->set_child(*sheet);
    sheetWindow->present();
    ASSERT_TRUE(waitUntil([&] { return sheet->loading(); }, 5000));
    ASSERT_TRUE(waitUntil([&] { return !sheet->loading(); }, 15000));
    drainMainLoop();
  }

  SidebarView& sidebar() { return *view->sidebar(); }

  std::unique_ptr<Gtk::Window> mainWindow;
  std::unique_ptr<Gtk::Window> sheetWindow;
  std::unique_ptr<MenuBarView> tray;
  ContentView* view = nullptr;
  TodoSheet* sheet = nullptr;
};

}  // namespace quorvel::test
