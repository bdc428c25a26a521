#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AccessibleName.h"
#include "AccessibleNames.h"
#include "ClipboardRead.h"
#include "TestEnv.h"
#include "ui/model/WorkspaceViewState.h"
#include "TestHelpers.h"
#include "LabelShown.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "fakes/FakeWebPage.h"
#include "platform/UserDefaults.h"
#include "core/MenuCommands.h"
#include "ui/main/ContentView.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/main/MainWindow.h"
#include "ui/main/PrimaryMenu.h"
#include "ui/main/SidebarView.h"
#include "ui/main/TabKeys.h"
#include "ui/main/TabStrip.h"
#include "ui/main/WorkspaceTopBar.h"

using namespace quorvel;
using namespace quorvel::test;
using TabStripRules::ChipGlyph;
using TabStripRules::ChipMenuAction;

namespace {

// A click as the button reports it (activate() waits for a realized button).
void click(Gtk::Button& b) { g_signal_emit_by_name(b.gobj(), "clicked"); }

class TabStripTest : public ::testing::Test {
 protected:
  void SetUp() override {
    home.defaults().set("serverURL", "https://example.com");
    model = pages.model();
    setLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    setLogSink({});
    drainMainLoop();
  }
  // Chips in strip order, as the tab ids they show.
  std::vector<std::string> chipIDs(const TabStrip& s) {
    std::vector<std::string> ids;
    for (auto& c : s.chips()) ids.push_back(c->tab()->id());
    return ids;
  }
  std::vector<std::string> modelIDs() {
    std::vector<std::string> ids;
    for (auto& t : model->tabs().get()) ids.push_back(t->id());
    return ids;
  }
  // The chips' order in the row itself, before the new-tab button.
  std::vector<Gtk::Widget*> rowOrder(TabStrip& s) {
    std::vector<Gtk::Widget*> out;
    auto* row = s.chips().empty() ? nullptr : s.chips().front()->get_parent();
    for (auto* w = row ? row->get_first_child() : nullptr; w; w = w->get_next_sibling()) out.push_back(w);
    return out;
  }
  // The main window at `width` × `height`, the main menu in its bar, once laid out.
  std::unique_ptr<MainWindow> openMainWindow(FloatingWindowManager& toolWindows, int width, int height,
                                             std::vector<MenuCommand> commands = menuCommands()) {
    auto window = std::make_unique<MainWindow>(model, viewState, toolWindows, nullptr);
    window->content().topBar()->menuSlot().append(*Gtk::make_managed<PrimaryMenu>(std::move(commands)));
    window->set_default_size(width, height);
    window->present();
    EXPECT_TRUE(waitUntil([&] { return window->get_width() > width - 100; }, 5000));
    return window;
  }
  void addTabs(int n) {
    for (int i = 0; i < n; ++i) model->newTab("/t" + std::to_string(i), "T" + std::to_string(i));
  }

  TempHome home;
  FakePages pages{home.defaults()};
  std::shared_ptr<BrowserModel> model;
  std::shared_ptr<WorkspaceViewState> viewState = std::make_shared<WorkspaceViewState>(home.defaults());
  std::vector<std::string> logs;
};

}  // namespace

TEST_F(TabStripTest, NewAndCloseChangeOnlyTheirChips) {
  TabStrip strip(model);
  ASSERT_EQ(strip.chips().size(), 1u);
  TabChip* first = strip.chips()[0].get();
  EXPECT_TRUE(first->isActive());

  click(strip.newTabButton());
  click(strip.newTabButton());
  ASSERT_EQ(model->tabs()->size(), 3u);
  EXPECT_EQ(model->tabs().get()[2]->currentPath.get(), "/dashboard");
  EXPECT_EQ(model->tabs().get()[2]->title.get(), "个人工作台");
  EXPECT_EQ(chipIDs(strip), modelIDs());
  EXPECT_EQ(strip.chips()[0].get(), first);
  EXPECT_FALSE(first->isActive());
  EXPECT_TRUE(strip.chips()[2]->isActive());
  TabChip* last = strip.chips()[2].get();

  // The close button of the middle chip closes its tab; the others stay as they were.
  click(strip.chips()[1]->closeButton());
  ASSERT_EQ(model->tabs()->size(), 2u);
  EXPECT_EQ(chipIDs(strip), modelIDs());
  EXPECT_EQ(strip.chips()[0].get(), first);
  EXPECT_EQ(strip.chips()[1].get(), last);
  EXPECT_EQ(rowOrder(strip).size(), 2u);  // two chips; the new-tab button stays outside the scrolling row
  EXPECT_EQ(strip.get_last_child(), &strip.newTabButton());

  // Closing the active tab moves the active mark with the model.
  click(last->closeButton());
  EXPECT_TRUE(first->isActive());
}

TEST_F(TabStripTest, MenuClosesOthersAndToTheRight) {
  addTabs(4);  // dashboard, T0 … T3
  TabStrip strip(model);
  TabChip* t1 = strip.chipFor(model->tabs().get()[2]->id());
  TabChip* dash = strip.chips()[0].get();

  // Active tab: five entries without hibernating; any other: six.
  auto count = [](const Glib::RefPtr<Gio::Menu>& m) {
    int n = 0;
    for (int s = 0; s < m->get_n_items(); ++s) n += m->get_item_link(s, Gio::MenuModel::Link::SECTION)->get_n_items();
    return n;
  };
  EXPECT_EQ(count(strip.chips().back()->buildMenu()), 4);
  EXPECT_EQ(count(t1->buildMenu()), 5);

  t1->activate_action("chip.close-right");  // through the chip's own action, as the menu does
  ASSERT_EQ(model->tabs()->size(), 3u);
  EXPECT_EQ(chipIDs(strip), modelIDs());
  EXPECT_EQ(strip.chips()[2].get(), t1);
  EXPECT_TRUE(t1->isActive());  // the active tab was to its right

  t1->runMenuAction(ChipMenuAction::closeOthers);
  ASSERT_EQ(strip.chips().size(), 1u);
  EXPECT_EQ(strip.chips()[0].get(), t1);

  t1->runMenuAction(ChipMenuAction::close);
  EXPECT_TRUE(model->tabs()->empty());
  EXPECT_TRUE(strip.chips().empty());
  (void)dash;
}

TEST_F(TabStripTest, DropMovesTheDraggedTabBeforeTheTarget) {
  addTabs(3);  // dashboard, T0, T1, T2
  TabStrip strip(model);
  std::vector<TabChip*> before;
  for (auto& c : strip.chips()) before.push_back(c.get());
  TabChip* dragged = before[0];
  TabChip* target = before[3];

  EXPECT_TRUE(target->handleDrop({dragged->dragPayload()}));
  EXPECT_EQ(model->tabs().get()[2]->id(), dragged->tab()->id());
  EXPECT_EQ(chipIDs(strip), modelIDs());
  EXPECT_EQ((std::vector<TabChip*>{before[1], before[2], before[0], before[3]}),
            (std::vector<TabChip*>{strip.chips()[0].get(), strip.chips()[1].get(), strip.chips()[2].get(),
                                   strip.chips()[3].get()}));
  auto row = rowOrder(strip);
  ASSERT_EQ(row.size(), 4u);
  EXPECT_EQ(row[2], before[0]);
  EXPECT_EQ(strip.get_last_child(), &strip.newTabButton());

  // Text that is no tab id, or nothing at all, is refused and changes nothing.
  auto order = modelIDs();
  EXPECT_FALSE(target->handleDrop({"https://example.com/cases"}));
  EXPECT_FALSE(target->handleDrop({}));
  EXPECT_EQ(modelIDs(), order);
}

TEST_F(TabStripTest, CopyLinkPutsTheTabsAddressOnTheClipboard) {
  addTabs(2);
  TabStrip strip(model);
  TabChip* live = strip.chips()[1].get();
  fakeOf(live->tab())->url = "https://example.com/t0?x=1";
  live->runMenuAction(ChipMenuAction::copyLink);
  EXPECT_EQ(readClipboardText(), "https://example.com/t0?x=1");

  // A hibernated tab gives its kept address.
  TabChip* sleeping = strip.chips()[0].get();
  model->hibernate(sleeping->tab());
  sleeping->runMenuAction(ChipMenuAction::copyLink);
  EXPECT_EQ(readClipboardText(), "https://example.com/dashboard");

  // A tab with no address at all leaves the clipboard as it was.
  model->newTab("/x", "X");
  TabChip* fresh = strip.chips().back().get();
  fakeOf(fresh->tab())->url.reset();
  fresh->runMenuAction(ChipMenuAction::copyLink);
  EXPECT_EQ(readClipboardText(), "https://example.com/dashboard");
}

TEST_F(TabStripTest, HibernateFromTheMenuShowsTheMoonOnTheSameChip) {
  addTabs(2);
  TabStrip strip(model);
  TabChip* chip = strip.chips()[1].get();
  EXPECT_EQ(chip->glyph(), ChipGlyph::pathIcon);
  logs.clear();
  chip->activate_action("chip.hibernate");
  EXPECT_EQ(chip->tab()->webView(), nullptr);
  EXPECT_EQ(strip.chips()[1].get(), chip);
  EXPECT_EQ(chip->glyph(), ChipGlyph::moon);
  EXPECT_EQ(countContaining(logs, "[Quorvel][HIBERNATE] 休眠「T0」已释放，剩 2 个活跃"), 1);
  // Again on the sleeping tab: nothing, not even a line.
  chip->runMenuAction(ChipMenuAction::hibernate);
  EXPECT_EQ(countContaining(logs, "HIBERNATE"), 1);
  // Waking it through a click brings the page icon back.
  chip->signalSelect().emit();
  EXPECT_NE(chip->tab()->webView(), nullptr);
  EXPECT_EQ(chip->glyph(), ChipGlyph::pathIcon);
  EXPECT_TRUE(chip->isActive());
}

TEST_F(TabStripTest, ChipFollowsItsTabsFields) {
  TabStrip strip(model);
  TabChip* chip = strip.chips()[0].get();
  auto tab = chip->tab();
  tab->loadStarted();
  EXPECT_EQ(chip->glyph(), ChipGlyph::spinner);
  tab->loadStopped();
  tab->showAddress(*Url::parse("http://127.0.0.1:9/proceeding/88"), *Url::parse("http://127.0.0.1:9/"));
  EXPECT_EQ(chip->pathIcon().kind(), LawIconKind::clock);
  tab->showTitle("");
  EXPECT_EQ(chip->titleLabel().get_text(), "新标签");
  fakeOf(tab)->url.reset();
  EXPECT_EQ(chip->tooltipText(), "");
  fakeOf(tab)->url = "https://example.com/proceeding/88";
  EXPECT_EQ(chip->tooltipText(), "https://example.com/proceeding/88");
  tab->showTitle("庭审笔录");
  EXPECT_EQ(chip->titleLabel().get_text(), "庭审笔录");
}

TEST_F(TabStripTest, BackForwardReloadFollowAndActOnTheActiveTab) {
  WorkspaceTopBar bar(model, viewState);
  auto* page = fakeOf(model->activeTab());
  EXPECT_TRUE(bar.backButton().disabled());
  EXPECT_TRUE(bar.forwardButton().disabled());
  EXPECT_FALSE(bar.reloadButton().disabled());

  page->back = true;
  model->syncActiveState();
  EXPECT_FALSE(bar.backButton().disabled());
  EXPECT_TRUE(bar.forwardButton().disabled());
  click(bar.backButton());
  click(bar.reloadButton());
  EXPECT_EQ(page->backCount, 1);
  EXPECT_EQ(page->reloadCount, 1);

  page->forward = true;
  model->syncActiveState();
  click(bar.forwardButton());
  EXPECT_EQ(page->forwardCount, 1);
  EXPECT_EQ(bar.backButton().tip(), "后退 Ctrl+[");
}

TEST_F(TabStripTest, ToolButtonsSetTheirFlagsOrSayTheyAreMissing) {
  WorkspaceTopBar bar(model, viewState);
  EXPECT_FALSE(bar.overduePill().get_visible());
  model->account().applyBadges(R"({"overdue": 12})");
  EXPECT_TRUE(waitUntil([&] { return bar.overduePill().get_visible(); }, 2000));
  EXPECT_EQ(bar.overduePill().get_text(), "12");

  // Nobody opens the palette window in this build: the flag is set and the user told.
  click(bar.searchButton());
  EXPECT_TRUE(viewState->showPalette.get());
  EXPECT_EQ(countContaining(logs, "全局搜索暂不可用"), 1);
  // Where the window is there, the flag alone opens it.
  int opened = 0;
  auto conn = viewState->showTodo.changed().connect([&] { opened += viewState->showTodo.get(); });
  click(bar.todoButton());
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(countContaining(logs, "待办与开庭预警暂不可用"), 0);
  conn.disconnect();

  click(bar.lockButton());
  drainMainLoop();
  EXPECT_EQ(countContaining(logs, "隐私锁屏暂不可用"), 1);

  // Wired entry points are called instead.
  bool shown = false;
  int locks = 0;
  TopBarTools tools;
  tools.desktopCalendarHasWindow = [&] { return true; };
  tools.desktopCalendarVisible = [&] { return shown; };
  tools.showDesktopCalendar = [&] { shown = true; };
  tools.hideDesktopCalendar = [&] { shown = false; };
  tools.volumeMounted = [] { return true; };
  tools.lockWorkspace = [&] { ++locks; };
  WorkspaceTopBar wired(model, viewState, tools);
  EXPECT_TRUE(wired.volumeDotMounted());
  EXPECT_FALSE(bar.volumeDotMounted());
  click(wired.calendarButton());
  EXPECT_TRUE(shown);
  EXPECT_TRUE(wired.calendarDotShown());
  click(wired.calendarButton());
  EXPECT_FALSE(shown);
  EXPECT_FALSE(wired.calendarDotShown());
  click(wired.lockButton());
  EXPECT_EQ(locks, 1);
}

TEST_F(TabStripTest, SidebarToggleAndEveryControlIsNamedAndDrawn) {
  WorkspaceTopBar bar(model, viewState);
  std::vector<bool> toggled;
  bar.signalSidebarToggled().connect([&](bool shown) { toggled.push_back(shown); });
  EXPECT_EQ(bar.sidebarButton().tip(), "隐藏侧栏");
  EXPECT_FALSE(bar.sidebarGapShown());
  click(bar.sidebarButton());
  EXPECT_EQ(toggled, std::vector<bool>{false});
  EXPECT_EQ(bar.sidebarButton().tip(), "显示侧栏");
  EXPECT_TRUE(bar.sidebarGapShown());

  std::vector<Gtk::Button*> controls = {&bar.sidebarButton(), &bar.backButton(), &bar.forwardButton(),
                                        &bar.reloadButton(), &bar.tabStrip().newTabButton(), &bar.searchButton(),
                                        &bar.todoButton(), &bar.calendarButton(), &bar.volumeButton(),
                                        &bar.quickArchiveButton(), &bar.recognitionButton(), &bar.lockButton(),
                                        &bar.tabStrip().chips()[0]->closeButton()};
  auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
  for (auto* b : controls) {
    EXPECT_FALSE(b->get_tooltip_text().empty());
    EXPECT_EQ(b->get_tooltip_text().raw().find("⌘"), std::string::npos) << b->get_tooltip_text();
    // No glyph is blank: a freedesktop icon must be in the theme.
    if (auto* image = dynamic_cast<Gtk::Image*>(b->get_child()))
      EXPECT_TRUE(theme->has_icon(image->get_icon_name())) << image->get_icon_name();
  }
  EXPECT_EQ(bar.lockButton().tip(), "隐私锁屏 Ctrl+Alt+L");
}

TEST_F(TabStripTest, TabKeysCloseAndSelectOnTheWindow) {
  addTabs(3);  // dashboard, T0, T1, T2; T2 active
  Gtk::Window window;
  auto keys = installTabKeys(window, model);
  auto press = [&](guint keyval, GdkModifierType state) {
    gboolean handled = FALSE;
    g_signal_emit_by_name(keys->gobj(), "key-pressed", keyval, 0u, state, &handled);
    return handled == TRUE;
  };
  EXPECT_TRUE(press(GDK_KEY_1, GDK_CONTROL_MASK));
  EXPECT_EQ(model->activeTab(), model->tabs().get()[0]);
  EXPECT_TRUE(press(GDK_KEY_9, GDK_CONTROL_MASK));  // beyond the last tab: taken, nothing changes
  EXPECT_EQ(model->activeTab(), model->tabs().get()[0]);
  EXPECT_TRUE(press(GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_EQ(model->tabs()->size(), 3u);
  EXPECT_FALSE(press(GDK_KEY_W, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_FALSE(press(GDK_KEY_KP_1, GDK_CONTROL_MASK));
  EXPECT_FALSE(press(GDK_KEY_w, GdkModifierType(GDK_CONTROL_MASK | GDK_LOCK_MASK)));
  EXPECT_EQ(model->tabs()->size(), 3u);
}

namespace {
// A widget's rectangle in its window's coordinates.
graphene_rect_t boundsIn(Gtk::Widget& w, Gtk::Window& window) {
  graphene_rect_t r;
  if (!gtk_widget_compute_bounds(w.gobj(), GTK_WIDGET(window.gobj()), &r)) graphene_rect_init(&r, 0, 0, 0, 0);
  return r;
}
}  // namespace

// At the default window size, with the main menu and every tool button in the bar,
// many tabs shrink to their smallest and the strip scrolls; whichever tab is activated
// is scrolled fully into the strip's room, its close button clear of the tool buttons
// (folded into one at this width), and the mouse wheel scrolls the strip sideways.
TEST_F(TabStripTest, AtTheDefaultSizeTheActiveTabIsAlwaysWhollyInView) {
  // Long titles: a chip shows a case number from its case type on, which alone is short.
  for (int i = 0; i < 11; ++i)
    model->newTab("/proceeding/" + std::to_string(100 + i), "（2026）京0105民初" + std::to_string(1200 + i) + "号张三诉李四合同纠纷");
  FloatingWindowManager toolWindows(home.defaults());
  MainWindow window(model, viewState, toolWindows, nullptr);
  ContentView& content = window.content();
  ASSERT_TRUE(content.topBar());
  WorkspaceTopBar& bar = *content.topBar();
  bar.menuSlot().append(*Gtk::make_managed<PrimaryMenu>(menuCommands()));
  window.present();
  // 1280 × 820 less the frame's shadow, as the client opens.
  ASSERT_TRUE(waitUntil([&] { return window.get_width() > 0; }, 5000));
  EXPECT_LE(window.get_width(), 1280);
  EXPECT_GE(window.get_width(), 1260);
  TabStrip& strip = bar.tabStrip();

  // Wholly inside the strip's room, and the first tool button starts after it.
  auto inView = [&](TabChip& chip) {
    Gtk::Widget& firstTool = bar.toolsFolded() ? static_cast<Gtk::Widget&>(bar.moreToolsButton()) : bar.searchButton();
    const auto room = boundsIn(strip.scroller(), window), close = boundsIn(chip.closeButton(), window),
               whole = boundsIn(chip, window), search = boundsIn(firstTool, window);
    return close.size.width > 0 && whole.origin.x >= room.origin.x - 0.5 &&
           whole.origin.x + whole.size.width <= room.origin.x + room.size.width + 0.5 &&
           close.origin.x + close.size.width <= search.origin.x;
  };
  auto activeChip = [&]() -> TabChip& { return *strip.chipFor(*model->activeID().get()); };
  for (int at : {11, 0, 6, 11, 1}) {
    SCOPED_TRACE(at);
    model->selectTab(at);
    EXPECT_TRUE(waitUntil([&] { return inView(activeChip()); }, 3000))
        << boundsIn(activeChip(), window).origin.x << " room " << boundsIn(strip.scroller(), window).origin.x << "+"
        << boundsIn(strip.scroller(), window).size.width;
  }

  // Each chip gave way to its smallest before the strip scrolled, none below it (a case
  // number's chip keeps the number whole, so it is wider than a short title's).
  int minimum = 0, natural = 0, baseline = 0;
  // (The first tab's short title fits a chip at its smallest; the others are long.)
  TabChip& longTitled = *strip.chips()[1];
  longTitled.measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
  EXPECT_LT(minimum, natural) << "a long title can give way";
  for (auto& chip : strip.chips()) {
    int least = 0, ideal = 0, unused = 0;
    chip->measure(Gtk::Orientation::HORIZONTAL, -1, least, ideal, unused, unused);
    EXPECT_EQ(boundsIn(*chip, window).size.width, least) << chip->tab()->title.get();
  }
  auto adj = strip.get_hadjustment();
  EXPECT_GT(adj->get_upper(), adj->get_page_size()) << "the strip scrolls";
  EXPECT_GE(adj->get_page_size(), minimum) << "room for one chip at least";

  // The wheel turns the strip (the window stands at the screen's origin).
  const double before = adj->get_value();
  const auto room = boundsIn(strip.scroller(), window);
  const std::string at = std::to_string(static_cast<int>(room.origin.x + room.size.width / 2)) + " " +
                         std::to_string(static_cast<int>(room.origin.y + room.size.height / 2));
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_EQ(std::system(("xdotool mousemove " + at + " click 5 click 5").c_str()), 0);
  EXPECT_TRUE(waitUntil([&] { return adj->get_value() > before; }, 3000)) << before;
}

// On a 1280 × 720 screen with six long-titled tabs, the tool buttons give up their room
// before the strip does: at least four chips show whole, each title between its
// smallest and largest width, the new-tab button is on screen beside them, a faded
// edge with an arrow says where more chips lie, and the last tab, once activated, is
// scrolled into view. Every tool stays reachable, by name, from the folded menu.
TEST_F(TabStripTest, AtA1280WideWindowFourChipsAndTheNewTabButtonShow) {
  for (int i = 0; i < 5; ++i) model->newTab("/proceeding/" + std::to_string(100 + i), "（2026）京0105民初" + std::to_string(1200 + i) + "号买卖合同纠纷");
  model->selectTab(0);
  FloatingWindowManager toolWindows(home.defaults());
  auto opened = openMainWindow(toolWindows, 1280, 720);
  MainWindow& window = *opened;
  WorkspaceTopBar& bar = *window.content().topBar();
  EXPECT_LE(window.get_width(), 1280);
  EXPECT_GE(window.get_width(), 1260);
  TabStrip& strip = bar.tabStrip();
  ASSERT_EQ(strip.chips().size(), 6u);

  // The part of the strip that shows chips, in window coordinates.
  auto wholeInView = [&](Gtk::Widget& w) {
    const auto room = boundsIn(strip.scroller(), window), b = boundsIn(w, window);
    return b.size.width > 0 && b.origin.x >= room.origin.x - 0.5 &&
           b.origin.x + b.size.width <= room.origin.x + room.size.width + 0.5;
  };
  auto chipsInView = [&] {
    int n = 0;
    for (auto& chip : strip.chips()) n += wholeInView(*chip) ? 1 : 0;
    return n;
  };
  EXPECT_TRUE(waitUntil([&] { return chipsInView() >= 4; }, 3000)) << chipsInView() << " chips in view";
  for (auto& chip : strip.chips()) {
    if (!wholeInView(*chip)) continue;
    const double title = boundsIn(chip->titleLabel(), window).size.width;
    EXPECT_GE(title, 56) << chip->titleLabel().get_text();
    EXPECT_LE(title, 150) << chip->titleLabel().get_text();
  }

  // The new-tab button is shown after the visible chips, within the strip's own room
  // (not scrolled beyond it) and inside the window.
  TopIconBtn& plus = strip.newTabButton();
  EXPECT_TRUE(plus.get_mapped());
  const auto plusBounds = boundsIn(plus, window), room = boundsIn(strip.scroller(), window),
             whole = boundsIn(strip, window);
  EXPECT_GT(plusBounds.size.width, 0);
  EXPECT_GE(plusBounds.origin.x, room.origin.x + room.size.width - 0.5);
  EXPECT_LE(plusBounds.origin.x + plusBounds.size.width, whole.origin.x + whole.size.width + 0.5);
  EXPECT_LE(plusBounds.origin.x + plusBounds.size.width, window.get_width());

  // More chips lie after the visible ones, and the strip says so at its end.
  EXPECT_TRUE(waitUntil([&] { return strip.fadesEnd() && !strip.fadesStart(); }, 3000));

  // The last tab, once activated, is scrolled wholly into view; now the start fades.
  model->selectTab(5);
  EXPECT_TRUE(waitUntil([&] { return wholeInView(*strip.chips()[5]); }, 3000))
      << boundsIn(*strip.chips()[5], window).origin.x << " room " << room.origin.x << "+" << room.size.width;
  EXPECT_TRUE(waitUntil([&] { return strip.fadesStart() && !strip.fadesEnd(); }, 3000));
  EXPECT_TRUE(plus.get_mapped());

  // The tool buttons folded into one named button; its menu reaches every tool.
  EXPECT_TRUE(bar.toolsFolded());
  EXPECT_TRUE(bar.moreToolsButton().get_mapped());
  EXPECT_TRUE(hasAccessibleLabel(bar.moreToolsButton(), "更多工具"));
  EXPECT_FALSE(reportsHidden(bar.moreToolsButton().get_parent()->gobj()));
  EXPECT_TRUE(reportsHidden(bar.searchButton().get_parent()->gobj())) << "folded-away tools are not read";
  EXPECT_LE(boundsIn(bar.moreToolsButton(), window).origin.x + boundsIn(bar.moreToolsButton(), window).size.width,
            window.get_width());
  EXPECT_EQ(bar.toolMenuTitles(), (std::vector<std::string>{"全局搜索", "我的待办", "桌面交互日历", "本地卷宗镜像",
                                                           "快速归档 / 扫描导入", "屏幕框选 OCR", "隐私锁屏"}));
  EXPECT_FALSE(viewState->showTodo.get());
  bar.chooseFoldedTool(1);
  EXPECT_TRUE(viewState->showTodo.get());

  // The keyboard reaches the folded menu's button, never a folded-away tool button.
  const std::vector<Gtk::Widget*> folded = {&bar.searchButton(), &bar.todoButton(), &bar.calendarButton(),
                                            &bar.volumeButton(), &bar.quickArchiveButton(),
                                            &bar.recognitionButton(), &bar.lockButton()};
  bool reachedMore = false;
  for (int i = 0; i < 80; ++i) {
    window.child_focus(Gtk::DirectionType::TAB_FORWARD);
    Gtk::Widget* focus = window.get_focus();
    if (!focus) continue;
    for (auto* w : folded) EXPECT_FALSE(focus == w || focus->is_ancestor(*w)) << G_OBJECT_TYPE_NAME(focus->gobj());
    reachedMore = reachedMore || focus == &bar.moreToolsButton();
  }
  EXPECT_TRUE(reachedMore);
}

// A chip cuts its title only when it has no room left: at 1280 × 720 with six tabs
// of short and long titles, a title shown whole or ellipsized fills its chip, leaving
// no blank beside it (a short title is never cut while its chip stands half empty).
TEST_F(TabStripTest, AChipCutsItsTitleOnlyWhenItHasNoRoomLeft) {
  model->newTab("/cases", "案件管理");
  for (int i = 0; i < 4; ++i)
    model->newTab("/proceeding/" + std::to_string(100 + i), "（2026）京0105民初" + std::to_string(1200 + i) + "号买卖合同纠纷");
  model->selectTab(0);
  FloatingWindowManager toolWindows(home.defaults());
  auto opened = openMainWindow(toolWindows, 1280, 720);
  MainWindow& window = *opened;
  TabStrip& strip = window.content().topBar()->tabStrip();
  ASSERT_EQ(strip.chips().size(), 6u);
  drainMainLoop();
  for (auto& chip : strip.chips()) {
    Gtk::Label& title = chip->titleLabel();
    const std::string text = title.get_text();
    SCOPED_TRACE(text);
    const auto titleBox = boundsIn(title, window), chipBox = boundsIn(*chip, window),
               closeBox = boundsIn(chip->closeButton(), window);
    // The title's own text at full length, in the label's font.
    int textWidth = 0, textHeight = 0;
    title.create_pango_layout(text)->get_pixel_size(textWidth, textHeight);
    const bool cut = pango_layout_is_ellipsized(title.get_layout()->gobj());
    // Blank between the title's text and the close button.
    const double shownText = cut ? titleBox.size.width : std::min<double>(textWidth, titleBox.size.width);
    const double blank = closeBox.origin.x - (titleBox.origin.x + shownText);
    EXPECT_LE(blank, 12) << "chip " << chipBox.size.width << " title " << titleBox.size.width << " text " << textWidth;
    if (cut) EXPECT_GT(textWidth, titleBox.size.width) << "cut although it fits";
  }
}

// Where the room allows, with few tabs, the tool buttons keep their labels.
TEST_F(TabStripTest, AWideWindowWithFewTabsKeepsTheLabelledToolButtons) {
  model->newTab("/proceeding/100", "（2026）京0105民初1200号");
  FloatingWindowManager toolWindows(home.defaults());
  auto window = openMainWindow(toolWindows, 1600, 900);
  WorkspaceTopBar& bar = *window->content().topBar();
  EXPECT_TRUE(waitUntil([&] { return bar.searchButton().get_mapped(); }, 3000));
  EXPECT_FALSE(bar.toolsFolded());
  EXPECT_FALSE(bar.moreToolsButton().get_mapped());
  // The folded group's ⋮ is not drawn, and not read either.
  EXPECT_TRUE(reportsHidden(bar.moreToolsButton().get_parent()->gobj()));
  EXPECT_FALSE(reportsHidden(bar.searchButton().get_parent()->gobj()));
  EXPECT_TRUE(bar.tabStrip().newTabButton().get_mapped());
  EXPECT_FALSE(bar.tabStrip().fadesStart());
  EXPECT_FALSE(bar.tabStrip().fadesEnd());
}

// On a 1280 × 720 screen the main menu, with every entry the client gives it, opens
// whole below the top bar and clear of a 32-pixel panel: its natural height leaves
// both, and no entry needs scrolling to be reached.
TEST_F(TabStripTest, TheMainMenuFitsA720PixelScreenWithoutScrolling) {
  auto commands = menuCommands();
  commands.push_back(MenuCommand{"status-panel", "状态面板", "", {}, true});
  commands.push_back(MenuCommand{"quit", "退出墨衡台", "⌘Q", {"<Control>q"}});
  FloatingWindowManager toolWindows(home.defaults());
  auto window = openMainWindow(toolWindows, 1280, 720, commands);
  auto* menu = dynamic_cast<PrimaryMenu*>(window->content().topBar()->menuSlot().get_first_child());
  ASSERT_TRUE(menu);
  const auto titles = menu->entryTitles();
  EXPECT_EQ(std::count(titles.begin(), titles.end(), "退出墨衡台"), 1);

  menu->popup();
  ASSERT_TRUE(menu->get_popover());
  Gtk::Popover& popover = *menu->get_popover();
  ASSERT_TRUE(waitUntil([&] { return popover.get_mapped() && popover.get_height() > 0; }, 3000));
  const int budget = 720 - 32 - 42;  // the screen less a panel and the top bar
  int minimum = 0, natural = 0, baseline = 0;
  popover.measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, baseline);
  EXPECT_LE(natural, budget);
  EXPECT_LE(popover.get_height(), budget);
  auto* scroller = dynamic_cast<Gtk::ScrolledWindow*>(popover.get_child());
  ASSERT_TRUE(scroller);
  auto adj = scroller->get_vadjustment();
  EXPECT_TRUE(waitUntil([&] { return adj->get_page_size() > 0; }, 3000));
  EXPECT_LE(adj->get_upper() - adj->get_lower(), adj->get_page_size() + 0.5)
      << "the list is " << adj->get_upper() << " high in " << adj->get_page_size();
  // Still wholly on a 1280-wide screen.
  int wMin = 0, wNat = 0;
  popover.measure(Gtk::Orientation::HORIZONTAL, -1, wMin, wNat, baseline, baseline);
  EXPECT_LE(wNat, 1280);
  menu->popdown();
}

// On a 1280 × 720 screen under a 32-pixel panel the main window fits the 688 pixels
// left, with the sidebar's settings button and the top bar's menu inside it.
TEST_F(TabStripTest, TheMainWindowFitsA720PixelScreenUnderAPanel) {
  FloatingWindowManager toolWindows(home.defaults());
  auto window = openMainWindow(toolWindows, 1280, 688);
  EXPECT_TRUE(waitUntil([&] { return window->get_height() > 0 && window->get_height() <= 688; }, 3000))
      << window->get_height();
  ASSERT_TRUE(window->content().sidebar());
  Gtk::Button& gear = window->content().sidebar()->settingsButton();
  EXPECT_TRUE(waitUntil([&] {
    const auto b = boundsIn(gear, *window);
    return gear.get_mapped() && b.size.height > 0 && b.origin.y + b.size.height <= window->get_height();
  }, 3000)) << boundsIn(gear, *window).origin.y;
  Gtk::Widget* menu = window->content().topBar()->menuSlot().get_first_child();
  ASSERT_TRUE(menu);
  EXPECT_TRUE(menu->get_mapped());
}


// Six proceedings of one court on a 1280 × 720 window: every chip in view reads apart
// from the others, every cut title ends in the same ellipsis (one font draws it, active,
// hovered or not, whether the cut falls after a digit or a Chinese character), and the
// chip beside the end's arrow shows its title fading out under the edge.
TEST_F(TabStripTest, ChipsOfOneCourtReadApartWithOneEllipsisAndAVisibleFade) {
  for (int i = 0; i < 5; ++i)
    model->newTab("/proceeding/" + std::to_string(100 + i),
                  "（2026）京0105民初" + std::to_string(1200 + i) + "号张三诉李四买卖合同纠纷");
  model->selectTab(1);
  FloatingWindowManager toolWindows(home.defaults());
  auto opened = openMainWindow(toolWindows, 1280, 720);
  MainWindow& window = *opened;
  TabStrip& strip = window.content().topBar()->tabStrip();
  ASSERT_EQ(strip.chips().size(), 6u);
  ASSERT_TRUE(waitUntil([&] { return strip.fadesEnd(); }, 3000));
  drainMainLoop();

  const auto room = boundsIn(strip.scroller(), window);
  std::vector<std::string> texts;
  std::set<std::string> ellipsisFonts;
  int cut = 0;
  for (auto& chip : strip.chips()) {
    const auto b = boundsIn(*chip, window);
    if (b.origin.x < room.origin.x - 0.5 || b.origin.x + b.size.width > room.origin.x + room.size.width + 0.5) continue;
    const Shown shown = shownText(chip->titleLabel());
    texts.push_back(shown.text);
    if (!shown.ellipsisFont.empty()) ++cut, ellipsisFonts.insert(shown.ellipsisFont);
    // The case number's end stays whole, on the active chip (beside its close button) too.
    const std::string kept = TabStripRules::chipText(chip->tab()->title.get()).kept;
    if (!kept.empty()) EXPECT_EQ(shown.text.rfind(kept, 0), 0u) << shown.text << (chip->isActive() ? " (active)" : "");
  }
  ASSERT_GE(texts.size(), 3u);
  EXPECT_EQ(std::set<std::string>(texts.begin(), texts.end()).size(), texts.size())
      << "chips in view read alike: " << ::testing::PrintToString(texts);
  EXPECT_GE(cut, 2);
  EXPECT_EQ(ellipsisFonts.size(), 1u) << ::testing::PrintToString(ellipsisFonts);

  // Under the end's fading part (beyond the arrow's own room) lies a chip's title.
  const auto fade = boundsIn(strip.endFade(), window);
  const double fadingFrom = fade.origin.x, fadingTo = fade.origin.x + fade.size.width - TabStrip::kFadeArrowRoom;
  double underFade = 0;
  for (auto& chip : strip.chips()) {
    const auto t = boundsIn(chip->titleLabel(), window);
    underFade += std::max(0.0, std::min<double>(fadingTo, t.origin.x + t.size.width) - std::max<double>(fadingFrom, t.origin.x));
  }
  EXPECT_GE(underFade, 8) << "fade " << fade.origin.x << "+" << fade.size.width;
}
