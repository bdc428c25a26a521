#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "ui/model/FloatingWindows.h"
#include "platform/WindowFrameRules.h"

using namespace quorvel;

// The rectangle text read back: the form written, spaces anywhere, nothing else.
TEST(WindowFrameRules, ReadsRectangleText) {
  struct Case {
    const char* text;
    std::optional<Rect> rect;
  };
  const Case cases[] = {
      {"{{120, 80}, {1280, 820}}", Rect{120, 80, 1280, 820}},
      {"{{120,80},{1280,820}}", Rect{120, 80, 1280, 820}},
      {"  {{ -1920 , 0 },\t{ 1280.5 , 820 }}\n", Rect{-1920, 0, 1280.5, 820}},
      {"{{1e3, 2}, {3, 4}}", Rect{1000, 2, 3, 4}},
      {"", std::nullopt},
      {"garbage", std::nullopt},
      {"{120, 80, 1280, 820}", std::nullopt},
      {"{{120, 80}, {1280}}", std::nullopt},
      {"{{120, 80}, {1280, 820}", std::nullopt},
      {"{{120, 80}, {1280, 820}} x", std::nullopt},
      {"{{120, 80}, {1280, 820}}{", std::nullopt},
      {"{{nan, 0}, {1280, 820}}", std::nullopt},
      {"{{0, 0}, {inf, 820}}", std::nullopt},
      {"{{1e999, 0}, {1280, 820}}", std::nullopt},
      {"{{0x10, 0}, {1280, 820}}", std::nullopt},
      {"{{a, b}, {c, d}}", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(rectFromText(c.text), c.rect) << c.text;
}

TEST(WindowFrameRules, WritesRectangleTextThatReadsBack) {
  EXPECT_EQ(rectText({120, 80, 1280, 820}), "{{120, 80}, {1280, 820}}");
  EXPECT_EQ(rectText({-1920, -0.0, 1280.5, 820}), "{{-1920, 0}, {1280.5, 820}}");
  for (Rect r : {Rect{0.1, 1.0 / 3, 1e6, 7}, Rect{-32768, 32767, 960, 640}})
    EXPECT_EQ(rectFromText(rectText(r)), r) << rectText(r);
}

// A frame is visible when it overlaps some screen in more than an edge.
TEST(WindowFrameRules, FrameVisibleOnAnyScreen) {
  const std::vector<Rect> screens = {{0, 0, 1600, 1000}, {1600, 0, 1920, 1080}};
  struct Case {
    Rect frame;
    bool visible;
  };
  const Case cases[] = {
      {{120, 80, 1280, 820}, true},
      {{-1000, 100, 1200, 800}, true},   // mostly off the left edge
      {{3000, 900, 1280, 820}, true},    // corner on the second screen
      {{100, 1010, 800, 600}, false},    // below the first screen, beside the taller second
      {{1700, 1010, 800, 600}, true},    // below the first, still on the second
      {{-1280, 0, 1280, 820}, false},    // touches the left edge only
      {{0, 1000, 800, 600}, false},      // touches the bottom edge only
      {{3520, 0, 800, 600}, false},      // right of the second screen
      {{5000, 5000, 1280, 820}, false},
      {{100, 100, 0, 820}, false},       // no area
  };
  for (const Case& c : cases) EXPECT_EQ(isFrameVisibleOnAnyScreen(c.frame, screens), c.visible) << rectText(c.frame);
  EXPECT_FALSE(isFrameVisibleOnAnyScreen({0, 0, 100, 100}, {}));
}

TEST(WindowFrameRules, CentresOnScreenKeepingTheCornerOnIt) {
  EXPECT_EQ(centredOn({0, 0, 1600, 1000}, 1280, 820), (Rect{160, 90, 1280, 820}));
  EXPECT_EQ(centredOn({0, 0, 1599, 1000}, 1280, 821), (Rect{159, 89, 1280, 821}));
  EXPECT_EQ(centredOn({100, 30, 1600, 1000}, 1280, 820), (Rect{260, 120, 1280, 820}));
  EXPECT_EQ(centredOn({100, 30, 1600, 1000}, 2000, 1200), (Rect{100, 30, 2000, 1200}));
}

// The main window at attachment: restore, centre, or leave it where it is.
TEST(WindowFrameRules, PlansTheMainWindowFrame) {
  const Rect current{0, 0, 1280, 820};
  const Rect centred{160, 90, 1280, 820};
  const std::vector<Rect> screens = {{0, 0, 1600, 1000}};
  struct Case {
    std::optional<std::string> stored;
    MainFramePlan::Kind kind;
    Rect frame;
  };
  const Case cases[] = {
      {std::nullopt, MainFramePlan::centre, centred},
      {"{{100, 50}, {1300, 900}}", MainFramePlan::restore, {100, 50, 1300, 900}},
      // Partly off the screen: moved wholly onto it.
      {"{{-200, 50}, {960, 640}}", MainFramePlan::restore, {0, 50, 960, 640}},
      {"{{100, 50}, {959, 900}}", MainFramePlan::leave, current},
      {"{{100, 50}, {1300, 639}}", MainFramePlan::leave, current},
      // A monitor that is gone: centred, not restored off-screen.
      {"{{5000, 5000}, {1300, 900}}", MainFramePlan::centre, centred},
      {"{{-1300, 0}, {1300, 900}}", MainFramePlan::centre, centred},
      {"garbage", MainFramePlan::leave, current},
      {"{{100, 50}, {1300, 900}", MainFramePlan::leave, current},
  };
  for (const Case& c : cases) {
    MainFramePlan plan = planMainWindowFrame(c.stored, current, screens);
    EXPECT_EQ(plan.kind, c.kind) << c.stored.value_or("(none)");
    EXPECT_EQ(plan.frame, c.frame) << c.stored.value_or("(none)");
  }
  // A frame larger than the screen (one stored in device pixels at scale 2) is cut to
  // it; a window larger than the screen is centred at the screen's size.
  EXPECT_EQ(planMainWindowFrame("{{40, 30}, {2416, 1440}}", current, screens).frame, (Rect{0, 0, 1600, 1000}));
  EXPECT_EQ(planMainWindowFrame(std::nullopt, {0, 0, 1800, 1100}, screens).frame, (Rect{0, 0, 1600, 1000}));
  // With no screen known there is nothing to centre on.
  EXPECT_EQ(planMainWindowFrame(std::nullopt, current, {}).kind, MainFramePlan::leave);
  EXPECT_EQ(planMainWindowFrame("{{100, 50}, {1300, 900}}", current, {}).kind, MainFramePlan::leave);
}

// A frame remembered on a larger screen no longer fits, and one covering the whole work
// area is a maximised window's: both come back maximised; a frame that fits comes back as
// saved, moved on if need be. The same where only sizes are kept.
TEST(WindowFrameRules, ARememberedFrameLargerThanTheWorkAreaIsMaximised) {
  const Rect current{0, 0, 1280, 820};
  const std::vector<Rect> small{{0, 32, 1280, 688}};
  const Insets bar{0, 0, 24, 0};
  struct Case {
    const char* stored;
    Rect frame;
    bool maximise;
  };
  const Case cases[] = {
      {"{{0, 0}, {1920, 1050}}", {0, 32, 1280, 664}, true},
      {"{{400, 200}, {1000, 700}}", {280, 32, 1000, 664}, true},
      {"{{100, 40}, {1000, 665}}", {100, 32, 1000, 664}, true},  // one pixel too tall with its title bar
      {"{{100, 40}, {1180, 664}}", {100, 32, 1180, 664}, false},  // fits once moved on
      {"{{100, 40}, {1100, 640}}", {100, 40, 1100, 640}, false},
      // The whole work area, as a maximised window leaves it.
      {"{{0, 32}, {1280, 664}}", {0, 32, 1280, 664}, true},
      {"{{100, 40}, {1280, 664}}", {0, 32, 1280, 664}, true},
  };
  for (const Case& c : cases) {
    const MainFramePlan plan = planMainWindowFrame(c.stored, current, small, bar);
    EXPECT_EQ(plan.kind, MainFramePlan::restore) << c.stored;
    EXPECT_EQ(plan.frame, c.frame) << c.stored << " came back as " << rectText(plan.frame);
    EXPECT_EQ(plan.maximise, c.maximise) << c.stored;
  }
  EXPECT_FALSE(planMainWindowFrame(std::nullopt, current, small, bar).maximise) << "a first start is the caller's";

  // Sizes only: cut to the main screen, the stored origin kept.
  const std::vector<Rect> monitors{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
  MainFramePlan sized = planMainWindowSize("{{-10, 5}, {1920, 1050}}", current, monitors);
  EXPECT_EQ(sized.kind, MainFramePlan::restore);
  EXPECT_EQ(sized.frame, (Rect{-10, 5, 1280, 720}));
  EXPECT_TRUE(sized.maximise);
  sized = planMainWindowSize("{{-10, 5}, {1200, 700}}", current, monitors);
  EXPECT_EQ(sized.frame, (Rect{-10, 5, 1200, 700}));
  EXPECT_FALSE(sized.maximise);
  EXPECT_TRUE(planMainWindowSize("{{0, 0}, {1280, 720}}", current, monitors).maximise);
  EXPECT_EQ(planMainWindowSize("{{0, 0}, {1920, 1050}}", current, {}).frame, (Rect{0, 0, 1920, 1050}));
  EXPECT_EQ(planMainWindowSize("{{0, 0}, {800, 600}}", current, monitors).kind, MainFramePlan::leave);
  EXPECT_EQ(planMainWindowSize(std::nullopt, current, monitors).kind, MainFramePlan::leave);
}

TEST(WindowFrameRules, TheBorderSideOrCornerUnderAPoint) {
  // A 400 × 600 window, a 6-pixel border, corners 18 pixels along each side.
  auto at = [](double x, double y) { return frameEdgeAt(x, y, 400, 600, 6, 18); };
  EXPECT_EQ(at(200, 300), FrameEdge::none);
  EXPECT_EQ(at(200, 0), FrameEdge::north);
  EXPECT_EQ(at(200, 5.9), FrameEdge::north);
  EXPECT_EQ(at(200, 6), FrameEdge::none);
  EXPECT_EQ(at(200, 599), FrameEdge::south);
  EXPECT_EQ(at(200, 594), FrameEdge::south);
  EXPECT_EQ(at(0, 300), FrameEdge::west);
  EXPECT_EQ(at(399, 300), FrameEdge::east);
  // A corner reaches along both sides further than the border is thick.
  EXPECT_EQ(at(0, 0), FrameEdge::northWest);
  EXPECT_EQ(at(17, 2), FrameEdge::northWest);
  EXPECT_EQ(at(2, 17), FrameEdge::northWest);
  EXPECT_EQ(at(18, 2), FrameEdge::north);
  EXPECT_EQ(at(397, 10), FrameEdge::northEast);
  EXPECT_EQ(at(3, 590), FrameEdge::southWest);
  EXPECT_EQ(at(397, 597), FrameEdge::southEast);
  EXPECT_EQ(at(385, 597), FrameEdge::southEast);
  // Inside the corner square but off the border is not the border.
  EXPECT_EQ(at(10, 10), FrameEdge::none);
  // Outside the window nothing is.
  EXPECT_EQ(at(-1, 300), FrameEdge::none);
  EXPECT_EQ(at(400, 300), FrameEdge::none);
  EXPECT_EQ(at(200, 600), FrameEdge::none);
}

TEST(FloatingWindows, NamesKeysAndTheFrameAToolWindowOpensAt) {
  using namespace quorvel;
  EXPECT_EQ(floatingIdentifier("todo"), "floating:todo");
  EXPECT_EQ(floatingShortName("floating:palette"), "palette");
  EXPECT_EQ(floatingShortName("desktop-calendar"), "desktop-calendar");
  EXPECT_EQ(floatingFrameKey("mirror"), "floating.frame.mirror");
  ASSERT_EQ(floatingWindowSpecs().size(), 5u);
  EXPECT_TRUE(floatingWindowSpec("palette")->pinnedByDefault);
  EXPECT_FALSE(floatingWindowSpec("todo")->pinnedByDefault);
  EXPECT_EQ(floatingWindowSpec("nothing"), nullptr);

  const std::vector<Rect> screens{{0, 0, 1600, 1000}};
  const auto& todo = *floatingWindowSpec("todo");
  const auto& palette = *floatingWindowSpec("palette");
  const Rect todoCentred{370, 210, 860, 580};
  struct Case {
    const FloatingWindowSpec* spec;
    std::optional<std::string> stored;
    Rect expected;
  };
  const Case cases[] = {
      {&todo, std::nullopt, todoCentred},
      {&todo, std::string("{{100, 120}, {900, 600}}"), {100, 120, 900, 600}},  // resizable: taken whole
      {&palette, std::string("{{100, 120}, {900, 600}}"), {100, 120, 600, 460}},  // fixed: origin only
      {&todo, std::string("{{100, 120}, {150, 600}}"), todoCentred},  // narrower than 200
      {&todo, std::string("{{100, 120}, {900, 170}}"), todoCentred},  // lower than 180
      {&todo, std::string("{{5000, 120}, {900, 600}}"), todoCentred},  // on no screen
      {&todo, std::string("not a frame"), todoCentred},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.stored.value_or("(none)"));
    EXPECT_EQ(planFloatingFrame(*c.spec, c.stored, screens), c.expected);
  }
}

// On a 1280 × 720 screen under a 32-pixel panel, a tool window fits below the panel
// with a title bar of up to 40 pixels above it: the settings window gives up height
// (not below its minimum), a remembered frame too large for the screen too, and one
// that would fit stays where it was left.
TEST(FloatingWindows, AToolWindowFitsAShortScreenWithItsTitleBar) {
  using namespace quorvel;
  const std::vector<Rect> screens{{0, 32, 1280, 688}};
  const auto& settings = *floatingWindowSpec("settings");
  const auto& todo = *floatingWindowSpec("todo");
  const auto& palette = *floatingWindowSpec("palette");
  auto fits = [&](const Rect& f) {
    return f.x >= 0 && f.y >= 32 && f.x + f.width <= 1280 && f.y + f.height + 40 <= 720;
  };
  const Rect fresh = planFloatingFrame(settings, std::nullopt, screens);
  EXPECT_TRUE(fits(fresh)) << rectText(fresh);
  EXPECT_EQ(fresh.width, 660);
  EXPECT_GE(fresh.height, settings.minHeight);
  // As an earlier client remembered it on a bare 720-pixel screen.
  const Rect remembered = planFloatingFrame(settings, std::string("{{310, 30}, {660, 660}}"), screens);
  EXPECT_TRUE(fits(remembered)) << rectText(remembered);
  EXPECT_EQ(remembered.x, 310);
  // From a taller screen, and hanging off the right edge.
  const Rect tall = planFloatingFrame(todo, std::string("{{900, 100}, {860, 900}}"), screens);
  EXPECT_TRUE(fits(tall)) << rectText(tall);
  EXPECT_EQ(tall.width, 860);
  // One that fits is left alone; one partly off the screen keeps its size and is
  // moved wholly onto it.
  EXPECT_EQ(planFloatingFrame(todo, std::string("{{100, 60}, {860, 580}}"), screens), (Rect{100, 60, 860, 580}));
  const Rect moved = planFloatingFrame(palette, std::string("{{900, 500}, {600, 460}}"), screens);
  EXPECT_EQ(moved.width, 600);
  EXPECT_EQ(moved.height, 460);
  EXPECT_LE(moved.x + moved.width, 1280) << rectText(moved);
  EXPECT_LE(moved.y + moved.height, 720) << rectText(moved);
}

// A tool window's remembered frame comes back only when it is one the window could
// really have had: readable, at least 200 × 180, on a screen; a fixed-size window
// takes only the origin.
TEST(WindowFrameRules, ARememberedToolWindowFrameComesBackOnlyWhenItCouldHaveBeenReal) {
  const std::vector<Rect> screens{{0, 0, 1600, 1000}};
  EXPECT_EQ(restorableToolFrame("{{700, 300}, {640, 480}}", screens), (Rect{700, 300, 640, 480}));
  EXPECT_EQ(restorableToolFrame("{{700, 300}, {640, 480}}", screens, 600, 460), (Rect{700, 300, 600, 460}));
  EXPECT_EQ(restorableToolFrame(std::nullopt, screens), std::nullopt);
  EXPECT_EQ(restorableToolFrame("{{700, 300}}", screens), std::nullopt);
  EXPECT_EQ(restorableToolFrame("{{700, 300}, {199, 480}}", screens), std::nullopt);
  EXPECT_EQ(restorableToolFrame("{{700, 300}, {640, 179}}", screens), std::nullopt);
  EXPECT_EQ(restorableToolFrame("{{5000, 300}, {640, 480}}", screens), std::nullopt);
  EXPECT_EQ(restorableToolFrame("{{700, 300}, {640, 480}}", {}), std::nullopt);
}

// A restored frame stands wholly on one work area: cut to its size, moved in as little
// as it takes, onto the screen it overlaps most or the nearest one.
TEST(WindowFrameRules, FitsAFrameWhollyOntoAScreen) {
  const std::vector<Rect> screens{{0, 30, 1280, 690}, {1280, 0, 1920, 1080}};
  struct Case {
    Rect frame, fitted;
  };
  const Case cases[] = {
      {{100, 100, 800, 500}, {100, 100, 800, 500}},        // already on the first: unchanged
      {{1000, 400, 800, 500}, {1280, 400, 800, 500}},      // mostly on the second: moved into it
      {{700, 400, 800, 500}, {480, 220, 800, 500}},        // mostly on the first: moved into it
      {{-700, -500, 860, 580}, {0, 30, 860, 580}},         // a corner showing, above and left
      {{1200, 650, 860, 580}, {1280, 500, 860, 580}},      // across both: onto the one it covers most
      {{3000, 2000, 392, 650}, {2808, 430, 392, 650}},     // off every screen: the nearest
      {{20, 40, 2416, 1440}, {1280, 0, 1920, 1080}},       // device pixels of scale 2: cut
      {{10, 10, 1538, 880}, {0, 30, 1280, 690}},           // larger than the first: cut to it
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(rectText(c.frame));
    Rect f = fitOnScreens(c.frame, screens);
    EXPECT_EQ(f, c.fitted) << rectText(f);
  }
  EXPECT_EQ(fitOnScreens({-50, -50, 300, 200}, {}), (Rect{-50, -50, 300, 200}));

  // A window manager's title bar and borders stand on the screen too: the frame's
  // origin is their corner, its size the content's.
  const Insets bar{1, 1, 24, 1};
  EXPECT_EQ(fitOnScreens({1100, 600, 860, 580}, {{0, 0, 1280, 720}}, bar), (Rect{418, 115, 860, 580}));
  EXPECT_EQ(fitOnScreens({0, 0, 1280, 720}, {{0, 0, 1280, 720}}, bar), (Rect{0, 0, 1278, 695}));
  EXPECT_EQ(planMainWindowFrame("{{100, 100}, {1300, 900}}", {0, 0, 1280, 820}, {{0, 0, 1600, 1000}}, {0, 0, 30, 0}).frame,
            (Rect{100, 70, 1300, 900}));
}

// A remembered tool-window frame near a corner or partly off the screen comes back
// wholly on it, no larger than it.
TEST(WindowFrameRules, ARememberedToolWindowFrameComesBackWhollyOnTheScreen) {
  const std::vector<Rect> screens{{0, 0, 1280, 720}};
  EXPECT_EQ(restorableToolFrame("{{900, 500}, {860, 580}}", screens), (Rect{420, 140, 860, 580}));
  EXPECT_EQ(restorableToolFrame("{{-800, -500}, {860, 580}}", screens), (Rect{0, 0, 860, 580}));
  EXPECT_EQ(restorableToolFrame("{{100, 40}, {1538, 880}}", screens), (Rect{0, 0, 1280, 720}));
  EXPECT_EQ(restorableToolFrame("{{1200, 700}, {640, 480}}", screens, 600, 460), (Rect{680, 260, 600, 460}));
  const auto& todo = *floatingWindowSpec("todo");
  EXPECT_EQ(planFloatingFrame(todo, std::string("{{1100, 600}, {860, 580}}"), screens), (Rect{420, 140, 860, 580}));
}

// Every window comes up over the window the user is in, and never runs off the work
// area: a conflict window over the main window, not in a corner of the screen; a
// window taller than the work area is cut to it (decoration included) and moved in.
TEST(WindowFrameRules, PlacedOverTheOwnerAndWhollyOnTheWorkArea) {
  const std::vector<Rect> screen{{0, 0, 1280, 720}};
  const Insets deco{1, 1, 22, 1};
  // Over the owner's frame, centred with the decoration counted.
  EXPECT_EQ(placedOver(Rect{100, 50, 900, 600}, 500, 300, screen, deco), (Rect{299, 188, 500, 300}));
  // No owner: centred on the main screen.
  EXPECT_EQ(placedOver(std::nullopt, 740, 540, screen, {}), (Rect{270, 90, 740, 540}));
  // Quick archive's 640 × 700 over a maximised window on a 720-pixel screen: cut to the
  // work area with its title bar, nothing below the screen's edge.
  const Rect archive = placedOver(Rect{0, 0, 1280, 720}, 640, 700, screen, deco);
  EXPECT_EQ(archive, (Rect{319, 0, 640, 697}));
  EXPECT_TRUE(withinWorkArea(archive, screen, deco));
  // An owner near the screen's corner: moved in, not hanging off it.
  const Rect corner = placedOver(Rect{1100, 600, 300, 200}, 740, 500, screen, deco);
  EXPECT_TRUE(withinWorkArea(corner, screen, deco)) << rectText(corner);
  EXPECT_EQ(corner.width, 740);
  // No screen known: centred over the owner, as it is.
  EXPECT_EQ(placedOver(Rect{0, 0, 1000, 800}, 400, 200, {}, {}), (Rect{300, 300, 400, 200}));
}

TEST(WindowFrameRules, WithinTheWorkAreaCountsTheDecoration) {
  const std::vector<Rect> screens{{0, 0, 1280, 720}, {1280, 0, 1920, 1080}};
  EXPECT_TRUE(withinWorkArea({0, 0, 1280, 720}, screens));
  EXPECT_FALSE(withinWorkArea({0, 0, 1280, 720}, screens, Insets{0, 0, 3, 0}));
  EXPECT_FALSE(withinWorkArea({0, 8, 321, 720}, screens));
  EXPECT_TRUE(withinWorkArea({1300, 100, 800, 900}, screens));
  EXPECT_FALSE(withinWorkArea({1000, 100, 800, 600}, screens)) << "across two screens is on neither";
  EXPECT_FALSE(withinWorkArea({0, 0, 10, 10}, {}));
}
