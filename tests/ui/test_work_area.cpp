// Where windows come up under a window manager: wholly on the work area, whatever size
// they ask for, and a window given an owner centred over that window.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <functional>

#include "TestEnv.h"
#include "TestHelpers.h"
#include "WindowManager.h"
#include "platform/UserDefaults.h"
#include "platform/WindowFrameRules.h"
#include "ui/windows/FrameKeeper.h"
#include "ui/windows/MainWindowController.h"
#include "ui/windows/WindowFrame.h"
#include "ui/windows/WindowMemory.h"

using namespace quorvel;
using namespace quorvel::test;

namespace {

class WorkAreaTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!WindowManager::installed()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
    keepWindowsOnTheWorkArea();
  }
  // The window's frame once it has been shown and has stood still for a while.
  static Rect settledFrame(Gtk::Window& w, std::unique_ptr<WindowPlacement>& placement) {
    EXPECT_TRUE(waitUntil([&] { return w.get_mapped(); }, 5000));
    placement = placementFor(w);
    if (!placement) return {};
    EXPECT_TRUE(waitUntil([&] { return placement->onScreen() && placement->decorationKnown(); }, 5000));
    Rect last = placement->frame();
    // Still for 400 ms, within 5 s.
    for (int still = 0, waited = 0; still < 8 && waited < 100; ++waited) {
      runMainLoopUntil([] { return false; }, 50);
      const Rect now = placement->frame();
      still = sameFrame(now, last) ? still + 1 : 0;
      last = now;
    }
    return last;
  }
  WindowManager wm;
};

}  // namespace

// A window that puts itself where its title bar runs off the screen's edge (quick
// archive centred over a maximised window on a 720-pixel screen ran 3 pixels off) is
// brought wholly onto the work area, the title bar included.
TEST_F(WorkAreaTest, AWindowThatPlacesItselfOffTheEdgeIsBroughtOnTheWorkArea) {
  Gtk::Window archive;
  archive.set_title("快速归档");
  archive.set_default_size(600, 400);
  archive.set_child(*Gtk::make_managed<Gtk::Label>("待归档文件（1）"));
  std::unique_ptr<WindowPlacement> own;
  Rect asked;
  archive.signal_map().connect([&] {
    own = placementFor(archive);
    if (!own) return;
    const Rect screen = own->screenVisibleFrames().at(0);
    // Its content reaches the screen's bottom edge: the title bar above it does not fit.
    asked = Rect{screen.x + 100, screen.y + screen.height - 400, 600, 400};
    own->setFrame(asked);
  });
  archive.present();
  std::unique_ptr<WindowPlacement> placement;
  const Rect f = settledFrame(archive, placement);
  ASSERT_TRUE(placement);
  ASSERT_GT(placement->decoration().top, 0) << "the window manager draws a title bar";
  const auto screens = placement->screenVisibleFrames();
  EXPECT_TRUE(withinWorkArea(f, screens, placement->decoration()))
      << rectText(f) << " on " << rectText(screens.at(0)) << " with a title bar of " << placement->decoration().top;
  EXPECT_EQ(f.width, 600);
  EXPECT_NEAR(f.x, asked.x, 1) << "moved in no further than it takes";
  own.reset();
  placement.reset();
}

// A window given an owner (the conflict window, over the main window) comes up centred
// over it, not where the window manager would put a new window.
TEST_F(WorkAreaTest, AWindowWithAnOwnerComesUpCentredOverIt) {
  Gtk::Window owner;
  owner.set_title("墨衡台");
  owner.set_default_size(700, 500);
  owner.present();
  std::unique_ptr<WindowPlacement> ownerPlacement;
  settledFrame(owner, ownerPlacement);
  ASSERT_TRUE(ownerPlacement);
  // Away from where a window manager puts new windows.
  const auto screens = ownerPlacement->screenVisibleFrames();
  ASSERT_FALSE(screens.empty());
  const Rect ownerFrame{screens[0].x + screens[0].width - 760, screens[0].y + screens[0].height - 560, 700, 500};
  ownerPlacement->setFrame(ownerFrame);
  ASSERT_TRUE(waitUntil([&] { return sameFrame(ownerPlacement->frame(), ownerFrame); }, 5000))
      << rectText(ownerPlacement->frame());

  Gtk::Window conflict;
  conflict.set_title("文件冲突");
  conflict.set_default_size(300, 200);
  placeOverOwner(conflict, [&owner] { return &owner; });
  conflict.present();
  std::unique_ptr<WindowPlacement> placement;
  const Rect f = settledFrame(conflict, placement);
  ASSERT_TRUE(placement);
  const Insets d = placement->decoration();
  const double centreX = f.x + (f.width + d.left + d.right) / 2, centreY = f.y + (f.height + d.top + d.bottom) / 2;
  EXPECT_NEAR(centreX, ownerFrame.x + ownerFrame.width / 2 + (ownerPlacement->decoration().left + ownerPlacement->decoration().right) / 2, 2)
      << rectText(f) << " over " << rectText(ownerFrame);
  EXPECT_NEAR(centreY, ownerFrame.y + ownerFrame.height / 2 + (ownerPlacement->decoration().top + ownerPlacement->decoration().bottom) / 2, 2)
      << rectText(f) << " over " << rectText(ownerFrame);
  EXPECT_TRUE(withinWorkArea(f, screens, d));
  placement.reset();
  ownerPlacement.reset();
}

// The main window's first start (no frame remembered): centred at its own size where the
// work area holds it; where it does not (a 1280 × 720 screen, tests/CMakeLists.txt) it
// fills the work area maximised, not as a frame cut to the screen.
TEST_F(WorkAreaTest, AFirstStartFillsAWorkAreaTooSmallForTheWindowMaximised) {
  TempHome home;
  MainWindowController controller{home.defaults()};
  Gtk::Window main;
  main.set_title("墨衡台");
  main.set_default_size(kMainWindowWidth, kMainWindowHeight);
  main.set_child(*Gtk::make_managed<Gtk::Label>("工作台"));
  main.present();
  std::unique_ptr<WindowPlacement> placement;
  settledFrame(main, placement);
  ASSERT_TRUE(placement);
  const auto screens = placement->screenVisibleFrames();
  ASSERT_FALSE(screens.empty());
  const Insets d = placement->decoration();
  const bool roomy = kMainWindowWidth + d.left + d.right <= screens[0].width &&
                     kMainWindowHeight + d.top + d.bottom <= screens[0].height;

  controller.memory().attach(main);
  ASSERT_TRUE(waitUntil([&] { return controller.memory().observed() == &main; }, 5000));
  if (roomy) {
    runMainLoopUntil([] { return false; }, 600);
    EXPECT_FALSE(main.is_maximized());
    const Rect f = settledFrame(main, placement);
    EXPECT_EQ(f.width, kMainWindowWidth) << rectText(f);
    EXPECT_EQ(f.height, kMainWindowHeight) << rectText(f);
    EXPECT_TRUE(withinWorkArea(f, screens, d)) << rectText(f);
  } else {
    EXPECT_TRUE(waitUntil([&] { return main.is_maximized(); }, 5000)) << rectText(placement->frame());
  }
  controller.memory().detach();
  placement.reset();
}

// A later start on a smaller work area than the one the frame was remembered on (saved
// at 1920 × 1080, started at 1280 × 720): the window fills the work area maximised, not
// a frame as large as the old screen nor one cut to the new. A remembered frame that
// fits comes back as saved; one covering the whole work area (left maximised) maximised.
TEST_F(WorkAreaTest, ARememberedFrameTooLargeForTheWorkAreaComesBackMaximised) {
  TempHome home;
  MainWindowController controller{home.defaults()};
  auto start = [&](Gtk::Window& main, const std::function<std::string(const Rect&, const Insets&)>& remembered) {
    main.set_title("墨衡台");
    main.set_default_size(960, 640);
    main.set_child(*Gtk::make_managed<Gtk::Label>("工作台"));
    main.present();
    std::unique_ptr<WindowPlacement> placement;
    settledFrame(main, placement);
    EXPECT_TRUE(placement);
    if (!placement || placement->screenVisibleFrames().empty()) return placement;
    home.defaults().set(kMainWindowFrameKey,
                        remembered(placement->screenVisibleFrames().front(), placement->decoration()));
    controller.memory().attach(main);
    EXPECT_TRUE(waitUntil([&] { return controller.memory().observed() == &main; }, 5000));
    return placement;
  };

  {
    Gtk::Window main;
    auto placement =
        start(main, [](const Rect& s, const Insets&) { return rectText({s.x, s.y, s.width + 640, s.height + 360}); });
    ASSERT_TRUE(placement);
    EXPECT_TRUE(waitUntil([&] { return main.is_maximized(); }, 5000)) << rectText(placement->frame());
    const Rect f = settledFrame(main, placement);
    EXPECT_TRUE(withinWorkArea(f, placement->screenVisibleFrames(), placement->decoration())) << rectText(f);
    controller.memory().detach();
    placement.reset();
  }
  {
    Gtk::Window main;
    Rect saved;
    auto placement = start(main, [&](const Rect& s, const Insets&) {
      saved = Rect{s.x + 40, s.y + 30, 960, 640};
      return rectText(saved);
    });
    ASSERT_TRUE(placement);
    EXPECT_TRUE(waitUntil([&] { return sameFrame(placement->frame(), saved); }, 5000)) << rectText(placement->frame());
    runMainLoopUntil([] { return false; }, 600);
    EXPECT_FALSE(main.is_maximized());
    EXPECT_TRUE(sameFrame(settledFrame(main, placement), saved)) << rectText(placement->frame());
    controller.memory().detach();
    placement.reset();
  }
  {
    // Left maximised: the frame remembered is the whole work area.
    Gtk::Window main;
    auto placement = start(main, [](const Rect& s, const Insets& d) {
      return rectText({s.x, s.y, s.width - d.left - d.right, s.height - d.top - d.bottom});
    });
    ASSERT_TRUE(placement);
    EXPECT_TRUE(waitUntil([&] { return main.is_maximized(); }, 5000)) << rectText(placement->frame());
    controller.memory().detach();
    placement.reset();
  }
}
