// Where windows come up under a window manager: wholly on the work area, whatever size
// they ask for, and a window given an owner centred over that window.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include "TestHelpers.h"
#include "WindowManager.h"
#include "platform/WindowFrameRules.h"
#include "ui/windows/FrameKeeper.h"
#include "ui/windows/WindowFrame.h"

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

// A window asking for more height than the screen has (a status panel, quick archive
// on a 720-pixel screen) stands wholly on the work area, its title bar included.
TEST_F(WorkAreaTest, AWindowTallerThanTheScreenComesUpWhollyOnIt) {
  Gtk::Window tall;
  tall.set_title("快速归档");
  tall.set_default_size(600, 3000);
  tall.set_child(*Gtk::make_managed<Gtk::Label>("待归档文件（1）"));
  tall.present();
  std::unique_ptr<WindowPlacement> placement;
  const Rect f = settledFrame(tall, placement);
  ASSERT_TRUE(placement);
  const auto screens = placement->screenVisibleFrames();
  EXPECT_TRUE(withinWorkArea(f, screens, placement->decoration()))
      << rectText(f) << " on " << rectText(screens.at(0)) << " with a title bar of " << placement->decoration().top;
  EXPECT_GT(f.height, 200) << "cut to the work area, not to nothing";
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
