// The tool windows under a window manager, which places every window it maps as if it
// were new: each comes back where and as large as the user left it, when it is shown
// again and after a restart, and what is stored is always a frame the window really
// had on the screen.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>

#include "ArchiveParts.h"
#include "TestEnv.h"
#include "IntegrationServices.h"
#include "LabelShown.h"
#include "TestHelpers.h"
#include "VolumeServices.h"
#include "base/Clock.h"
#include "core/AuditLog.h"
#include "core/FilePanels.h"
#include "features/editing/HotFolderWatcher.h"
#include "platform/Scanner.h"
#include "ui/windows/MainWindowController.h"
#include "ToolWindowsFixture.h"
#include "WindowManager.h"
#include "WidgetFind.h"
#include "base/MainQueue.h"
#include "fakes/RecordingDesktop.h"
#include "platform/UserDefaults.h"
#include "platform/WindowFrameRules.h"
#include "ui/capture/QuickCapturePanel.h"
#include "ui/editing/QuickArchiveView.h"
#include "ui/editing/QuickArchiveWindow.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/model/FloatingWindows.h"
#include "ui/preview/QuickLookPreviewer.h"
#include "ui/windows/FrameKeeper.h"
#include "ui/windows/WindowFrame.h"
#include "WindowKeys.h"  // Xlib last

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

bool settlesAt(WindowPlacement* placement, const Rect& f) {
  return placement && runMainLoopUntil([&] { return sameFrame(placement->frame(), f); }, 5000);
}

// The five tool windows; the window manager starts before the main window.
class ManagedToolWindowsTest : public ToolWindowsFixture {
 protected:
  void SetUp() override {
    wm = std::make_unique<WindowManager>();
    if (!wm->installed()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(wm->started()) << "openbox did not manage the screen";
    ToolWindowsFixture::SetUp();
  }
  void TearDown() override {
    ToolWindowsFixture::TearDown();
    wm.reset();
  }
  Published<bool>& flag(const std::string& name) {
    if (name == "settings") return viewState->showSettings;
    if (name == "todo") return viewState->showTodo;
    if (name == "palette") return viewState->showPalette;
    if (name == "shortcuts") return viewState->showShortcuts;
    return viewState->showMirror;
  }
  std::string stored(const std::string& name) {
    return home.defaults().string(floatingFrameKey(name)).value_or("");
  }
  std::unique_ptr<WindowManager> wm;
};

TEST_F(ManagedToolWindowsTest, EachToolWindowComesBackWhereAndAsLargeAsItWasLeft) {
  for (const auto& spec : floatingWindowSpecs()) {
    const std::string name = spec.name;
    SCOPED_TRACE(name);
    flag(name).set(true);
    ASSERT_NE(shown(name), nullptr);
    // The first opening is centred, not where the window manager puts new windows.
    auto screens = manager.placement(name)->screenVisibleFrames();
    ASSERT_FALSE(screens.empty());
    EXPECT_TRUE(settlesAt(manager.placement(name), centredOn(screens.front(), spec.width, spec.height)))
        << rectText(manager.placement(name)->frame());

    // Moved (and, where it may be, resized) by the user.
    const Rect moved{600, 200, spec.resizable ? spec.width + 40.0 : spec.width, spec.resizable ? spec.height + 20.0
                                                                                               : spec.height};
    manager.placement(name)->setFrame(moved);
    ASSERT_TRUE(settlesAt(manager.placement(name), moved)) << rectText(manager.placement(name)->frame());
    ASSERT_TRUE(waitUntil([&] { return stored(name) == rectText(moved); }, 3000)) << stored(name);

    // Hidden and shown again: the same place, and the stored frame is still that one.
    flag(name).set(false);
    drainMainLoop();
    EXPECT_EQ(stored(name), rectText(moved));
    flag(name).set(true);
    ASSERT_TRUE(waitUntil([&] { return manager.window(name)->get_mapped(); }, 3000));
    EXPECT_TRUE(settlesAt(manager.placement(name), moved)) << rectText(manager.placement(name)->frame());
    runMainLoopUntil([] { return false; }, 400);
    EXPECT_EQ(stored(name), rectText(moved));
    flag(name).set(false);
  }

  // A new start: new windows, placed from the stored frames.
  manager.reset();
  drainMainLoop();
  for (const auto& spec : floatingWindowSpecs()) {
    const std::string name = spec.name;
    SCOPED_TRACE(name);
    const Rect moved{600, 200, spec.resizable ? spec.width + 40.0 : spec.width, spec.resizable ? spec.height + 20.0
                                                                                               : spec.height};
    EXPECT_EQ(stored(name), rectText(moved));
    flag(name).set(true);
    ASSERT_NE(shown(name), nullptr);
    EXPECT_TRUE(settlesAt(manager.placement(name), moved)) << rectText(manager.placement(name)->frame());
    flag(name).set(false);
    drainMainLoop();
    EXPECT_EQ(stored(name), rectText(moved));
  }
}

// Left in a corner of the screen, or mostly off it, in an earlier run: the to-do sheet
// comes back at its size, wholly on the work area with its title bar.
TEST_F(ManagedToolWindowsTest, AToolWindowLeftInACornerComesBackWhollyOnTheScreen) {
  for (const char* stored : {"{{1300, 800}, {860, 580}}", "{{-800, -500}, {860, 580}}"}) {
    SCOPED_TRACE(stored);
    home.defaults().set(floatingFrameKey("todo"), stored);
    viewState->showTodo.set(true);
    ASSERT_NE(shown("todo"), nullptr);
    WindowPlacement* p = manager.placement("todo");
    const Rect area = p->screenVisibleFrames().at(0);
    auto whollyOnArea = [&] {
      Rect f = p->frame();
      Insets d = p->decoration();
      return f.x >= area.x && f.y >= area.y && f.x + d.left + f.width + d.right <= area.x + area.width &&
             f.y + d.top + f.height + d.bottom <= area.y + area.height;
    };
    EXPECT_TRUE(runMainLoopUntil(whollyOnArea, 5000)) << rectText(p->frame()) << " on " << rectText(area);
    EXPECT_TRUE(sameFrame({0, 0, p->frame().width, p->frame().height}, {0, 0, 860, 580})) << rectText(p->frame());
    viewState->showTodo.set(false);
    drainMainLoop();
    // The next start makes the window anew from the stored frame.
    manager.reset();
    drainMainLoop();
  }
}

TEST_F(ManagedToolWindowsTest, AWindowHiddenBeforeItWasPlacedStoresNoMadeUpFrame) {
  const Rect left{640, 220, 600, 460};
  home.defaults().set(floatingFrameKey("palette"), rectText(left));
  // Shown and hidden at once, before the window manager has placed it.
  viewState->showPalette.set(true);
  viewState->showPalette.set(false);
  drainMainLoop();
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(home.defaults().string(floatingFrameKey("palette")), rectText(left));
  viewState->showPalette.set(true);
  ASSERT_NE(shown("palette"), nullptr);
  EXPECT_TRUE(settlesAt(manager.placement("palette"), left)) << rectText(manager.placement("palette")->frame());
}

// The other tool windows: quick capture (a new panel each time) and the preview (one
// window, hidden and shown again).
class ManagedPanelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wm = std::make_unique<WindowManager>();
    if (!wm->installed()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(wm->started()) << "openbox did not manage the screen";
  }
  void TearDown() override {
    drainMainLoop();
    wm.reset();
  }
  std::unique_ptr<WindowManager> wm;
  TempHome home;
  RecordingDesktop desktop;
  FakePages pages{home.defaults()};
};

// The preview opens over the window it was asked from (not at the screen's corner),
// wholly on the work area; its title bar is a handle that moves it and its close
// button hides it.
TEST_F(ManagedPanelsTest, ThePreviewOpensOverItsOwnerMovesByItsTitleAndCloses) {
  if (!haveXdotool()) GTEST_SKIP() << "xdotool is not installed";
  Gtk::Window owner;
  owner.set_title("主窗口");
  owner.set_default_size(900, 600);
  owner.present();
  ASSERT_TRUE(waitUntil([&] { return owner.get_mapped(); }, 3000));
  auto ownerPlacement = placementFor(owner);
  ASSERT_TRUE(ownerPlacement);
  const Rect ownerAt{330, 90, 900, 600};
  ownerPlacement->setFrame(ownerAt);
  ASSERT_TRUE(settlesAt(ownerPlacement.get(), ownerAt));
  focus(owner);
  ASSERT_TRUE(waitUntil([&] { return owner.is_active(); }, 3000));

  fs::path note = home.root() / "笔记.txt";
  std::ofstream(note) << "证据目录\n";
  QuickLookPreviewer preview(desktop);
  preview.preview(note);
  Gtk::Window& window = *preview.window();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 3000));
  auto placement = placementFor(window);
  ASSERT_TRUE(placement);
  const Rect owned = outerFrame(*ownerPlacement);
  Rect at;
  ASSERT_TRUE(runMainLoopUntil([&] {
    at = outerFrame(*placement);
    return std::abs((at.x + at.width / 2) - (owned.x + owned.width / 2)) <= 2 && at.y >= 0;
  }, 5000)) << rectText(at);
  for (const Rect& screen : placement->screenVisibleFrames())
    EXPECT_LE(at.y + at.height, screen.y + screen.height + 1) << rectText(at);

  // Its title bar is the toolkit's window handle: a press and a drag on it move the window.
  ASSERT_NE(dynamic_cast<Gtk::WindowHandle*>(window.get_titlebar()), nullptr);

  Gtk::Button* close = findButton(window, "关闭");
  ASSERT_NE(close, nullptr);
  press(close);
  EXPECT_TRUE(waitUntil([&] { return !window.get_visible(); }, 3000));
}

TEST_F(ManagedPanelsTest, QuickCaptureAndThePreviewComeBackWhereTheyWereLeft) {
  auto model = pages.model();
  const Rect captureAt{300, 200, QuickCaptureView::kWidth, QuickCaptureView::kHeight};
  {
    QuickCapturePanel capture;
    capture.rememberFramesIn(home.defaults());
    capture.setModel(model);
    capture.show();
    ASSERT_TRUE(waitUntil([&] { return capture.panel()->get_mapped(); }, 3000));
    auto placement = placementFor(*capture.panel());
    runMainLoopUntil([] { return false; }, 300);
    placement->setFrame(captureAt);
    ASSERT_TRUE(settlesAt(placement.get(), captureAt));
    runMainLoopUntil([] { return false; }, 400);
    capture.hide();
    drainMainLoop();
    EXPECT_EQ(home.defaults().string(QuickCapturePanel::kFrameKey), rectText(captureAt));
    // Shown again: a fresh panel, at the same place.
    capture.show();
    ASSERT_TRUE(waitUntil([&] { return capture.panel()->get_mapped(); }, 3000));
    EXPECT_TRUE(settlesAt(placementFor(*capture.panel()).get(), captureAt));
  }
  {
    // After a restart.
    QuickCapturePanel capture;
    capture.rememberFramesIn(home.defaults());
    capture.setModel(model);
    capture.show();
    ASSERT_TRUE(waitUntil([&] { return capture.panel()->get_mapped(); }, 3000));
    EXPECT_TRUE(settlesAt(placementFor(*capture.panel()).get(), captureAt));
  }

  fs::path note = home.root() / "笔记.txt";
  std::ofstream(note) << "证据目录\n";
  const Rect previewAt{150, 120, 700, 640};
  {
    QuickLookPreviewer preview(desktop);
    preview.rememberFramesIn(home.defaults());
    preview.preview(note);
    ASSERT_TRUE(waitUntil([&] { return preview.window()->get_mapped(); }, 3000));
    auto placement = placementFor(*preview.window());
    runMainLoopUntil([] { return false; }, 300);
    placement->setFrame(previewAt);
    ASSERT_TRUE(settlesAt(placement.get(), previewAt));
    runMainLoopUntil([] { return false; }, 400);
    preview.window()->set_visible(false);
    drainMainLoop();
    EXPECT_EQ(home.defaults().string(QuickLookPreviewer::kFrameKey), rectText(previewAt));
    preview.preview(note);
    ASSERT_TRUE(waitUntil([&] { return preview.window()->get_mapped(); }, 3000));
    EXPECT_TRUE(settlesAt(placementFor(*preview.window()).get(), previewAt));
  }
  {
    QuickLookPreviewer preview(desktop);
    preview.rememberFramesIn(home.defaults());
    preview.preview(note);
    ASSERT_TRUE(waitUntil([&] { return preview.window()->get_mapped(); }, 3000));
    EXPECT_TRUE(settlesAt(placementFor(*preview.window()).get(), previewAt));
  }
}

// The desktop calendar, hidden and shown again from its button, the menu or its key.
TEST_F(ManagedPanelsTest, TheDesktopCalendarComesBackWhereItWasLeftWhenShownAgain) {
  auto model = pages.model();
  IntegrationServices services(home.defaults(), model, home.root() / "index.sqlite");
  auto& calendar = services.desktopCalendar;
  calendar.show();
  ASSERT_TRUE(waitUntil([&] { return calendar.window() && calendar.window()->get_mapped(); }, 3000));
  runMainLoopUntil([] { return false; }, 500);
  WindowPlacement* placement = calendar.windowPlacement();
  ASSERT_NE(placement, nullptr);
  const Rect left{300, 120, placement->frame().width, placement->frame().height};
  placement->setFrame(left);
  ASSERT_TRUE(settlesAt(placement, left));
  ASSERT_TRUE(waitUntil([&] { return home.defaults().string(kDesktopCalendarFrameKey) == rectText(left); }, 3000));
  calendar.hide();
  drainMainLoop();
  calendar.show();
  ASSERT_TRUE(waitUntil([&] { return calendar.window()->get_mapped(); }, 3000));
  EXPECT_TRUE(settlesAt(calendar.windowPlacement(), left)) << rectText(calendar.windowPlacement()->frame());
  runMainLoopUntil([] { return false; }, 600);
  EXPECT_EQ(home.defaults().string(kDesktopCalendarFrameKey), rectText(left));
}

// The quick-archive window: a new window each time it opens, at the place the last
// one was left, also after a restart.
class ManagedArchiveTest : public ManagedPanelsTest {
 protected:
  ArchiveParts parts{home};
};

TEST_F(ManagedArchiveTest, TheQuickArchiveWindowComesBackWhereItWasLeft) {
  auto model = pages.model();
  const Rect left{260, 140, 720, 680};
  for (int start = 0; start < 2; ++start) {
    SCOPED_TRACE(start);
    QuickArchiveWindow archive{parts.services(), parts.mainWindow};
    archive.rememberFramesIn(home.defaults());
    archive.setModel(model);
    archive.open({}, "拖拽文件或扫描文稿直传卷宗", false);
    ASSERT_TRUE(waitUntil([&] { return archive.window()->get_mapped(); }, 3000));
    if (start == 0) {
      // Opened the first time: the user puts it somewhere else and closes it.
      runMainLoopUntil([] { return false; }, 300);
      placementFor(*archive.window())->setFrame(left);
      ASSERT_TRUE(settlesAt(placementFor(*archive.window()).get(), left));
      runMainLoopUntil([] { return false; }, 400);
      archive.window()->set_visible(false);
      drainMainLoop();
      EXPECT_EQ(home.defaults().string(QuickArchiveWindow::kFrameKey), rectText(left));
      // Opened again: a fresh window, where the last one was.
      archive.open({}, "拖拽文件或扫描文稿直传卷宗", false);
      ASSERT_TRUE(waitUntil([&] { return archive.window()->get_mapped(); }, 3000));
    }
    EXPECT_TRUE(settlesAt(placementFor(*archive.window()).get(), left));
    archive.reset();
    drainMainLoop();
  }
}

// The quick-archive window over the main window and the tool windows.
class ManagedArchiveOverToolsTest : public ManagedToolWindowsTest {
 protected:
  void SetUp() override {
    ManagedToolWindowsTest::SetUp();
    if (IsSkipped()) return;
    setWindowIdentifier(*main, kMainWindowIdentifier);
    // A typed id is asked of a service that refuses at once: no request leaves the machine.
    home.defaults().set("serverURL", "http://127.0.0.1:1/");
    archive = std::make_unique<QuickArchiveWindow>(parts.services(), parts.mainWindow);
    archive->setModel(model);
    files = home.root() / "交来的文件";
    fs::create_directories(files);
  }
  void TearDown() override {
    archive.reset();
    drainMainLoop();
    ManagedToolWindowsTest::TearDown();
  }
  static bool above(Gtk::Window& upper, Gtk::Window& lower) {
    auto order = WindowManager::stacking();
    auto u = std::find(order.begin(), order.end(), xidOf(upper));
    auto l = std::find(order.begin(), order.end(), xidOf(lower));
    return u != order.end() && l != order.end() && u > l;
  }
  std::vector<fs::path> numbered(int count) {
    std::vector<fs::path> out;
    for (int i = count; i >= 1; --i) {
      out.push_back(files / ("第" + std::to_string(i) + "份.pdf"));
      std::ofstream(out.back()) << "%PDF";
    }
    return out;
  }
  // Frames drawn after the last change, so what is measured is laid out.
  void settle(Gtk::Widget& w) {
    int ticks = 0;
    const guint id = w.add_tick_callback([&ticks](const Glib::RefPtr<Gdk::FrameClock>&) { return ++ticks, true; });
    waitUntil([&] { return ticks >= 4; }, 5000);
    w.remove_tick_callback(id);
  }
  ArchiveParts parts{home};
  std::unique_ptr<QuickArchiveWindow> archive;
  fs::path files;
};

// It stands above the main window, also when the main window is raised, but a window
// opened after it (the to-do sheet) comes over it.
TEST_F(ManagedArchiveOverToolsTest, TheArchiveStaysAboveTheMainWindowOnlyAndTheToDoSheetComesOverIt) {
  archive->open(numbered(3), "", false);
  Gtk::Window& window = *archive->window();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped(); }, 3000));
  EXPECT_EQ(window.get_transient_for(), main.get());
  EXPECT_TRUE(waitUntil([&] { return above(window, *main); }, 3000));
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_FALSE(placementFor(window)->keptAbove()) << "kept above every window";

  flag("todo").set(true);
  Gtk::Window* todo = shown("todo");
  ASSERT_NE(todo, nullptr);
  EXPECT_TRUE(waitUntil([&] { return above(*todo, window); }, 3000)) << "the archive covers the to-do sheet";
  main->present();
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(waitUntil([&] { return above(window, *main); }, 3000)) << "the main window came over the archive";
  flag("todo").set(false);
}

// At its default size the file list shows five rows at least, and a typed id's line
// below takes nothing from it (also at scale 2, tests/CMakeLists.txt).
TEST_F(ManagedArchiveOverToolsTest, TheFileListShowsFiveRowsAndKeepsThemWhenATypedIdIsNamed) {
  archive->open(numbered(10), "", false);
  Gtk::Window& window = *archive->window();
  QuickArchiveView& view = *archive->view();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped() && view.fileScroller().get_height() > 0; }, 3000));
  settle(window);
  Gtk::Widget* row = view.fileList().get_first_child();
  ASSERT_NE(row, nullptr);
  const int rowHeight = row->get_height();
  ASSERT_GT(rowHeight, 0);
  const int listHeight = view.fileScroller().get_height();
  EXPECT_GE((listHeight + 5) / (rowHeight + 5), 5) << "list " << listHeight << " px, rows " << rowHeight << " px";
  EXPECT_LE(window.get_height(), placementFor(window)->screenVisibleFrames().front().height) << "taller than the screen";

  view.manualEntry().set_text("9999");
  ASSERT_FALSE(view.manualNote().get_text().empty());
  settle(window);
  EXPECT_EQ(view.fileScroller().get_height(), listHeight) << "the list moved when the id was named";
  ASSERT_TRUE(waitUntil([&] { return view.manualNote().get_text().raw().rfind("无法确认", 0) == 0; }, 10000))
      << view.manualNote().get_text().raw();
  settle(window);
  EXPECT_EQ(view.fileScroller().get_height(), listHeight);
  view.filterEntry().set_text("没有这个程序");
  settle(window);
  EXPECT_EQ(view.fileScroller().get_height(), listHeight) << "the list moved when the filter left no proceeding";
}

// The footer says where the files go whole, a long case title too: at the window's own
// size, also on a 1280 × 720 screen and at scale 2 (tests/CMakeLists.txt).
TEST_F(ManagedArchiveOverToolsTest, TheFooterShowsTheWholeDestination) {
  const std::string title = "（2026）京0105民初2871号 华盛精工机械有限公司诉青禾数码科技有限公司买卖合同纠纷";
  model->account().rememberProceeding(2871, title);
  archive->open(numbered(3), "", false);
  Gtk::Window& window = *archive->window();
  QuickArchiveView& view = *archive->view();
  ASSERT_TRUE(waitUntil([&] { return window.get_mapped() && view.targetList().get_height() > 0; }, 3000));
  ArchiveTargetRow* row = nullptr;
  for (auto* w = view.targetList().get_first_child(); w && !row; w = w->get_next_sibling())
    if (auto* r = dynamic_cast<ArchiveTargetRow*>(w); r && r->target().id == 2871) row = r;
  ASSERT_NE(row, nullptr);
  g_signal_emit_by_name(row->gobj(), "clicked");
  settle(window);

  Gtk::Label& status = view.statusLabel();
  const std::string said = "文件将上传到「" + title + "」的「00_手头材料」目录";
  ASSERT_EQ(status.get_text().raw(), said);
  EXPECT_EQ(shownText(status).text, said) << "cut to " << shownText(status).text;
  // Every line it lays out lies within what it was given.
  int width = 0, height = 0;
  pango_layout_get_pixel_size(status.get_layout()->gobj(), &width, &height);
  EXPECT_LE(width, status.get_width());
  EXPECT_LE(height, status.get_height());
  EXPECT_LE(window.get_height(), placementFor(window)->screenVisibleFrames().front().height) << "taller than the screen";
  // The upload button beside it keeps its words.
  auto* words = dynamic_cast<Gtk::Label*>(view.uploadButton().get_child());
  ASSERT_NE(words, nullptr);
  EXPECT_EQ(shownText(*words).text, "立即归档上传");
  pango_layout_get_pixel_size(words->get_layout()->gobj(), &width, &height);
  EXPECT_LE(width, words->get_width());
}

}  // namespace
}  // namespace quorvel::test
