// The command palette window: what it shows of its model (rows, pills, count, empty
// and loading states), its keys on its own window and nowhere else, clicks on a row
// and its new-tab button, and the running client driven from the keyboard against the
// test service.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <gdk/x11/gdkx.h>

#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "AccessibleName.h"
#include "ChildProcess.h"
#include "ScaleData.h"
#include "TestEnv.h"
#include "TestHelpers.h"
#include "TestService.h"
#include "WidgetFind.h"
#include "base/MainQueue.h"
#include "platform/UserDefaults.h"
#include "ui/floating/FloatingWindowManager.h"
#include "ui/palette/CommandPaletteView.h"
#include "ui/palette/PaletteRow.h"

namespace quorvel::test {
namespace {

const char* kNodes =
    R"({"ok":true,"contracts":[{"id":7,"no":"HT-2026-007","clients":2,"procs":3}],)"
    R"("clients":[{"id":11,"name":"张三","contract":"HT-2026-007","procs":2},)"
    R"({"id":12,"name":"李四有限公司","contract":"","procs":1}]})";

// Reads of the nodes: answered at once with `reply`, or held until the test answers.
struct Fetches {
  std::string reply = kNodes;
  bool hold = false;
  std::vector<bool> forces;
  std::deque<std::function<void(std::optional<std::string>)>> pending;
};

Task<std::string> fetchNodes(std::shared_ptr<Fetches> fetches, bool force) {
  fetches->forces.push_back(force);
  if (!fetches->hold) co_return fetches->reply;
  CallbackAwaiter<std::optional<std::string>> answered(
      [fetches](auto resolve) { fetches->pending.push_back(std::move(resolve)); });
  std::optional<std::string> bytes = co_await answered;
  if (!bytes) throw std::runtime_error("没有打开的页面（请先登录）");
  co_return *bytes;
}

unsigned long xidOf(Gtk::Window& w) { return gdk_x11_surface_get_xid(w.get_surface()->gobj()); }

class PaletteWindowTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The pointer rests where no window is: without a window manager the window under
    // it would take the focus.
    if (std::system("command -v xdotool >/dev/null 2>&1") == 0) {
      ASSERT_EQ(std::system("xdotool mousemove 1595 995"), 0);
    }
  }
  void TearDown() override {
    manager.reset();
    drainMainLoop();
  }

  CommandPalette::Services services() {
    CommandPalette::Services s;
    s.visibleNavItems = [this] { return nav; };
    auto f = fetches;
    s.fetchNodesCached = [f](bool force) { return fetchNodes(f, force); };
    s.showMainWindow = [this] { calls.push_back("showMainWindow"); };
    s.newTab = [this](const std::string& path, const std::string& title) {
      calls.push_back("newTab " + path + " " + title);
    };
    s.loadInActive = [this](const std::string& path) { calls.push_back("loadInActive " + path); };
    s.owner = owner;
    return s;
  }

  // Shows the tool window "palette" (made the first time) as the main window does.
  Gtk::Window& open() {
    manager.open(
        "palette",
        [this]() -> Gtk::Widget* {
          CommandPalette::Actions actions;
          actions.showTodo = [this] { calls.push_back("todo"); };
          view = Gtk::make_managed<CommandPaletteView>(services(), actions, [this] { manager.close("palette"); });
          return view;
        },
        {});
    Gtk::Window* w = manager.window("palette");
    EXPECT_TRUE(waitUntil([&] { return w->get_mapped() && !view->palette().loading.get(); }, 5000));
    return *w;
  }

  void focus(Gtk::Window& w) {
    ASSERT_EQ(std::system(("xdotool windowfocus --sync " + std::to_string(xidOf(w))).c_str()), 0);
    ASSERT_TRUE(waitUntil([&] { return w.is_active(); }, 5000)) << w.get_title();
  }
  void press(const std::string& keys) {
    ASSERT_EQ(std::system(("xdotool key --clearmodifiers " + keys).c_str()), 0) << keys;
    drainMainLoop();
  }
  // Clicks at a point of `widget` (its own coordinates).
  void clickAt(Gtk::Widget& widget, double x, double y) {
    auto* window = dynamic_cast<Gtk::Window*>(widget.get_root());
    ASSERT_NE(window, nullptr);
    double wx = 0, wy = 0, sx = 0, sy = 0;
    ASSERT_TRUE(widget.translate_coordinates(*window, x, y, wx, wy));
    gtk_native_get_surface_transform(GTK_NATIVE(window->gobj()), &sx, &sy);
    const std::string at = std::to_string(static_cast<int>(wx + sx)) + " " + std::to_string(static_cast<int>(wy + sy));
    ASSERT_EQ(std::system(("xdotool mousemove --sync --window " + std::to_string(xidOf(*window)) + " " + at).c_str()), 0);
    runMainLoopUntil([] { return false; }, 200);
    ASSERT_EQ(std::system("xdotool click 1"), 0);
  }

  TempHome home;
  FloatingWindowManager manager{home.defaults()};
  std::vector<NavItem> nav = {{"个人工作台", "square.grid.2x2", "/dashboard"}, {"全局案件中心", "folder.fill", "/cases"}};
  std::shared_ptr<Fetches> fetches = std::make_shared<Fetches>();
  std::vector<std::string> calls;
  CommandPaletteView* view = nullptr;
  AccountOwner* owner = nullptr;  // the palette follows its account when set
};

TEST_F(PaletteWindowTest, ShowsRowsPillsCountsAndItsEmptyAndLoadingStates) {
  Gtk::Window& w = open();
  EXPECT_EQ(fetches->forces, std::vector<bool>{false});  // loaded on show, the cache allowed
  EXPECT_TRUE(view->searchField().has_focus());
  ASSERT_EQ(view->rowCount(), 11);  // two pages, six actions, a contract, two clients
  EXPECT_EQ(view->countLabel().get_text(), "共 11 项");
  EXPECT_EQ(view->pill(CommandPalette::Category::contract).countText(), "1");
  EXPECT_EQ(view->pill(CommandPalette::Category::client).countText(), "2");
  EXPECT_EQ(view->pill(CommandPalette::Category::all).countText(), "");
  EXPECT_EQ(view->pill(CommandPalette::Category::action).countText(), "");
  EXPECT_TRUE(view->pill(CommandPalette::Category::all).active());
  EXPECT_FALSE(view->spinner().get_visible());
  EXPECT_FALSE(view->clearButton().get_visible());
  EXPECT_EQ(view->refreshButton().get_tooltip_text(), "刷新合同与客户索引");
  // The last row has a widget once the highlight brings it on screen.
  view->palette().selectPrevious();
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(10) != nullptr; }, 3000));
  EXPECT_TRUE(view->rowAt(10)->badge().has_css_class("law-cat-client"));
  EXPECT_EQ(view->rowAt(10)->badge().get_text(), "客户");
  view->palette().selectNext();
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr && view->rowAt(2) != nullptr; }, 3000));

  // The selected page row shows the accent and its new-tab button without a pointer;
  // an action never shows the button, selected or hovered.
  EXPECT_TRUE(view->rowAt(0)->accentBar().get_visible());
  EXPECT_TRUE(view->rowAt(0)->newTabButton().get_visible());
  EXPECT_EQ(view->rowAt(0)->newTabButton().get_tooltip_text(), "在新标签打开 (Ctrl+Enter)");
  EXPECT_FALSE(view->rowAt(1)->newTabButton().get_visible());
  view->palette().selectNext();
  view->palette().selectNext();
  EXPECT_FALSE(view->rowAt(0)->accentBar().get_visible());
  EXPECT_FALSE(view->rowAt(0)->newTabButton().get_visible());
  EXPECT_TRUE(view->rowAt(2)->accentBar().get_visible());
  EXPECT_FALSE(view->rowAt(2)->newTabButton().get_visible());
  view->rowAt(2)->setHovered(true);
  EXPECT_FALSE(view->rowAt(2)->newTabButton().get_visible());
  view->rowAt(1)->setHovered(true);
  EXPECT_TRUE(view->rowAt(1)->newTabButton().get_visible());
  EXPECT_TRUE(view->rowAt(1)->content().has_css_class("law-hover"));
  EXPECT_FALSE(view->rowAt(1)->accentBar().get_visible());

  // The footer's keys as a Linux keyboard names them.
  std::vector<std::string> keys;
  forEachWidget(view->footer(), [&](Gtk::Widget& wd) {
    if (wd.has_css_class("law-palette-key")) keys.push_back(dynamic_cast<Gtk::Label&>(wd).get_text());
  });
  EXPECT_EQ(keys, (std::vector<std::string>{"↑↓", "Enter", "Ctrl+Enter", "Esc"}));

  // No match: the query as typed, blanks included; the clear button empties it and
  // highlights the first row again.
  view->searchField().set_text("  无此条目");
  EXPECT_TRUE(view->emptyShown());
  EXPECT_EQ(view->emptyText(), "未找到与「  无此条目」匹配的结果");
  EXPECT_EQ(view->countLabel().get_text(), "共 0 项");
  EXPECT_TRUE(view->clearButton().get_visible());
  quorvel::test::press(&view->clearButton());
  EXPECT_EQ(view->palette().query.get(), "");
  EXPECT_EQ(std::string(view->searchField().get_text()), "");
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);
  EXPECT_FALSE(view->clearButton().get_visible());
  EXPECT_EQ(view->rowCount(), 11);

  // A pill: only its entries, the first highlighted.
  view->palette().selectNext();
  quorvel::test::press(&view->pill(CommandPalette::Category::client));
  EXPECT_TRUE(view->pill(CommandPalette::Category::client).active());
  EXPECT_FALSE(view->pill(CommandPalette::Category::all).active());
  ASSERT_EQ(view->rowCount(), 2);
  EXPECT_TRUE(view->rowAt(0)->isSelected());

  // The refresh button reads again past the cache; while it runs the spinner turns, a
  // failure stops it and changes nothing.
  fetches->hold = true;
  quorvel::test::press(&view->refreshButton());
  EXPECT_EQ(fetches->forces.back(), true);
  EXPECT_TRUE(view->spinner().get_visible());
  EXPECT_TRUE(view->spinner().get_spinning());
  fetches->pending.front()(std::nullopt);
  fetches->pending.pop_front();
  EXPECT_FALSE(view->spinner().get_visible());
  EXPECT_EQ(view->rowCount(), 2);
  EXPECT_EQ(view->pill(CommandPalette::Category::client).countText(), "2");
  // A reply without contracts: the contract pill has neither rows nor a count.
  quorvel::test::press(&view->refreshButton());
  fetches->pending.front()(std::string(R"({"ok":true,"contracts":[],"clients":[]})"));
  fetches->pending.pop_front();
  quorvel::test::press(&view->pill(CommandPalette::Category::contract));
  EXPECT_TRUE(view->emptyShown());
  EXPECT_EQ(view->emptyText(), "暂无可检索条目");
  EXPECT_EQ(view->pill(CommandPalette::Category::contract).countText(), "");
  EXPECT_TRUE(w.get_visible());
  EXPECT_TRUE(calls.empty());
}

// The keys go to the palette only from its own window and only while it is shown:
// Return in another window of the application (a form field) is that window's.
TEST_F(PaletteWindowTest, KeysActOnItsOwnWindowOnlyWhileItIsShown) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Gtk::Window main;
  main.set_title("主窗口");
  Gtk::Entry field;
  int submitted = 0;
  field.signal_activate().connect([&] { ++submitted; });
  main.set_child(field);
  main.present();
  ASSERT_TRUE(waitUntil([&] { return main.get_mapped(); }, 5000));

  Gtk::Window& w = open();
  EXPECT_EQ(view->keyWindow(), &w);
  focus(w);
  ASSERT_EQ(std::system("xdotool type --delay 40 'ht-2026'"), 0);
  ASSERT_TRUE(waitUntil([&] { return view->palette().query.get() == "ht-2026"; }, 3000)) << view->palette().query.get();
  ASSERT_EQ(view->rowCount(), 2);  // the contract, and the client on that contract
  press("Down");
  EXPECT_EQ(view->palette().selectedIndex.get(), 1);
  press("Down");
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);  // wrapped to the first
  press("Up");
  EXPECT_EQ(view->palette().selectedIndex.get(), 1);  // wrapped to the last
  EXPECT_TRUE(view->rowAt(1)->isSelected());
  press("Return");
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  EXPECT_EQ(calls, (std::vector<std::string>{"showMainWindow", "loadInActive /client_detail/11"}));
  EXPECT_EQ(view->keyWindow(), nullptr);

  // Shown again it starts empty: Ctrl+Return opens the first row in a new tab, never
  // the row chosen last time.
  calls.clear();
  open();
  focus(w);
  EXPECT_EQ(view->palette().query.get(), "");
  press("ctrl+Return");
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  EXPECT_EQ(calls, (std::vector<std::string>{"showMainWindow", "newTab /dashboard 个人工作台"}));

  // An empty list: the arrows are swallowed and change nothing; Escape closes without
  // carrying anything out.
  calls.clear();
  open();
  focus(w);
  view->searchField().set_text("无此条目");
  press("Down Up KP_Enter");
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);
  EXPECT_TRUE(w.get_visible());
  press("Escape");
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  EXPECT_TRUE(calls.empty());

  // Shown but another window focused: Return, the arrows and Escape are that window's.
  view->searchField().set_text("ht");
  open();
  // Without a window manager the toolkit's own focus request of the shown palette can
  // arrive late: the main window is focused until it keeps the focus.
  ASSERT_TRUE(waitUntil(
      [&] {
        focus(main);
        runMainLoopUntil([] { return false; }, 300);
        return main.is_active() && !w.is_active();
      },
      10000));
  press("Down Return Escape");
  EXPECT_TRUE(waitUntil([&] { return submitted == 1; }, 3000));
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);
  EXPECT_TRUE(w.get_visible());
  EXPECT_TRUE(calls.empty());
  // Hidden: the palette window keeps no hold on the keys.
  manager.close("palette");
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  focus(main);
  press("Return");
  EXPECT_TRUE(waitUntil([&] { return submitted == 2; }, 3000));
  EXPECT_TRUE(calls.empty());
}

TEST_F(PaletteWindowTest, AClickAnywhereOnARowOpensItAndItsNewTabButtonOnlyOpensANewTab) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  Gtk::Window& w = open();
  view->searchField().set_text("张三");
  ASSERT_EQ(view->rowCount(), 1);
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr; }, 3000));
  PaletteRow* row = view->rowAt(0);
  ASSERT_TRUE(waitUntil([&] { return row->get_width() > 0 && row->badge().get_width() > 0; }, 3000));
  // Between the texts and the badge: a gap of the row, no control.
  double bx = 0, by = 0;
  ASSERT_TRUE(row->badge().translate_coordinates(*row, 0, 0, bx, by));
  clickAt(*row, bx - 4, row->get_height() / 2.0);
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  EXPECT_EQ(calls, (std::vector<std::string>{"showMainWindow", "loadInActive /client_detail/11"}));

  calls.clear();
  open();
  // Each opening starts empty: the query is typed again.
  EXPECT_EQ(std::string(view->searchField().get_text()), "");
  view->searchField().set_text("张三");
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr && view->rowAt(0)->entry().id == "client:11"; }, 3000));
  row = view->rowAt(0);
  auto& button = row->newTabButton();
  ASSERT_TRUE(waitUntil([&] { return button.get_width() > 0; }, 3000));
  clickAt(button, button.get_width() / 2.0, button.get_height() / 2.0);
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  EXPECT_EQ(calls, (std::vector<std::string>{"showMainWindow", "newTab /client_detail/11 张三"}));
}

// A firm's volume: the list holds the 80 rows it may show and says how many matched,
// only the rows on screen have widgets, and a key splices the rows instead of making
// them again.
TEST_F(PaletteWindowTest, ThousandsOfContractsAndClientsListedByRowsOnScreenOnly) {
  fetches->reply = scaleNodesJson(3000, 3000);
  open();
  ASSERT_EQ(view->rowCount(), 80);
  EXPECT_EQ(view->countLabel().get_text(), "显示前 80 项（共 6008 项，输入关键词缩小范围）");
  ASSERT_TRUE(waitUntil([&] { return rowWidgetCount(view->list()) > 0; }, 3000));
  const int widgets = rowWidgetCount(view->list());
  EXPECT_LT(widgets, 40) << "rows off screen have widgets";
  // Over the contracts, a key: the rows it keeps keep their widgets, the others go in a
  // few splices of the same model.
  quorvel::test::press(&view->pill(CommandPalette::Category::contract));
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr && view->rowAt(0)->entry().id == "contract:1"; }, 3000));
  PaletteRow* first = view->rowAt(0);
  auto model = view->list().get_model();
  const std::size_t splices = view->listSplices();
  view->searchField().set_text("1");
  EXPECT_EQ(view->list().get_model(), model);
  EXPECT_GT(view->listSplices(), splices);
  EXPECT_LE(view->listSplices(), splices + 64);
  EXPECT_EQ(static_cast<std::size_t>(view->rowCount()), view->palette().entries().size());
  drainMainLoop();
  EXPECT_EQ(view->rowAt(0), first);
  EXPECT_EQ(first->entry().id, "contract:1");
  EXPECT_LE(rowWidgetCount(view->list()), widgets + 2);
  // The arrow keys move the highlight over rows that get their widgets when reached.
  for (int i = 0; i < 30; ++i) view->palette().selectNext();
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(30) != nullptr && view->rowAt(30)->isSelected(); }, 3000));
  EXPECT_EQ(view->rowAt(30)->entry().id, view->palette().entries()[30].id);
  // The pills say their words and counts to a screen reader; so do the row's button
  // and the icon buttons.
  EXPECT_TRUE(hasAccessibleName(view->pill(CommandPalette::Category::contract), "合同 3000"));
  EXPECT_TRUE(hasAccessibleName(view->pill(CommandPalette::Category::all), "全部"));
  EXPECT_TRUE(hasAccessibleName(view->rowAt(30)->newTabButton(), "在新标签打开"));
  EXPECT_TRUE(hasAccessibleName(view->refreshButton(), "刷新合同与客户索引"));
  EXPECT_TRUE(hasAccessibleName(view->clearButton(), "清除搜索"));
}

// Each opening starts empty: no query, the first pill, the first row highlighted, the
// list at its top; the entries are loaded again.
TEST_F(PaletteWindowTest, ReopensEmptyAfterAQueryAPillAndAHighlight) {
  fetches->reply = scaleNodesJson(300, 300);
  Gtk::Window& w = open();
  // Contracts the next opening lists too: the list must not keep its place by them.
  quorvel::test::press(&view->pill(CommandPalette::Category::contract));
  view->searchField().set_text("HT-0");
  for (int i = 0; i < 25; ++i) view->palette().selectNext();
  ASSERT_TRUE(waitUntil([&] { return view->scroller().get_vadjustment()->get_value() > 0; }, 3000));
  manager.close("palette");
  ASSERT_TRUE(waitUntil([&] { return !w.get_visible(); }, 3000));
  // Every place the list stands at from the reopening on: on a slow machine it is seen
  // at each of them for a while.
  auto adjustment = view->scroller().get_vadjustment();
  std::vector<double> stood;
  ScopedConnection watch(adjustment->signal_value_changed().connect([&] { stood.push_back(adjustment->get_value()); }));
  fetches->reply = scaleNodesJson(301, 300);
  open();
  EXPECT_EQ(std::string(view->searchField().get_text()), "");
  EXPECT_EQ(view->palette().query.get(), "");
  EXPECT_TRUE(view->pill(CommandPalette::Category::all).active());
  EXPECT_FALSE(view->pill(CommandPalette::Category::contract).active());
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);
  // At the top from the first frame the rows are laid out in, and still there frames later.
  int frames = 0;
  const guint counting = view->scroller().add_tick_callback([&](const Glib::RefPtr<Gdk::FrameClock>&) {
    if (view->rowAt(0) && view->rowAt(0)->get_height() > 0) ++frames;
    return true;
  });
  EXPECT_TRUE(waitUntil([&] { return frames >= 6; }, 5000));
  view->scroller().remove_tick_callback(counting);
  EXPECT_EQ(adjustment->get_value(), 0);
  std::string off;
  for (double value : stood)
    if (value != 0) off += " " + std::to_string(value);
  EXPECT_EQ(off, "") << "the reopened list left its top";
  EXPECT_EQ(fetches->forces.size(), 2u);
  EXPECT_EQ(view->pill(CommandPalette::Category::contract).countText(), "301");
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr; }, 3000));
  EXPECT_TRUE(view->rowAt(0)->isSelected());
  EXPECT_EQ(view->rowAt(0)->entry().id, "nav:/dashboard");
}

// On a slow machine the contracts and clients come some frames after the window is
// shown (the read is held here), while the highlight went down and back up: the rows
// they add above the middle of the list must not push the list off its top, where
// its highlighted first row is.
TEST_F(PaletteWindowTest, ReopensAtTheTopWhenTheEntriesComeAfterTheFirstFrames) {
  fetches->reply = scaleNodesJson(300, 300);
  open();
  quorvel::test::press(&view->pill(CommandPalette::Category::contract));
  for (int i = 0; i < 25; ++i) view->palette().selectNext();
  ASSERT_TRUE(waitUntil([&] { return view->scroller().get_vadjustment()->get_value() > 0; }, 3000));
  manager.close("palette");
  drainMainLoop();

  fetches->hold = true;
  manager.open("palette", []() -> Gtk::Widget* { return nullptr; }, {});
  Gtk::Window* w = manager.window("palette");
  ASSERT_TRUE(waitUntil([&] { return w->get_mapped() && !fetches->pending.empty(); }, 5000));
  auto adjustment = view->scroller().get_vadjustment();
  for (int i = 0; i < 10; ++i) view->palette().selectNext();
  ASSERT_TRUE(waitUntil([&] { return adjustment->get_value() > 0; }, 3000));
  for (int i = 0; i < 10; ++i) view->palette().selectPrevious();
  ASSERT_TRUE(waitUntil([&] { return adjustment->get_value() == 0; }, 3000));
  runMainLoopUntil([] { return false; }, 300);
  // The late read: one contract more, and the pages listed again with one more at the
  // top, so rows come above the middle of the list.
  nav.insert(nav.begin(), NavItem{"我的待办", "checklist", "/todo"});
  auto resolve = std::move(fetches->pending.front());
  fetches->pending.pop_front();
  resolve(scaleNodesJson(301, 300));
  ASSERT_TRUE(waitUntil([&] { return !view->palette().loading.get(); }, 3000));
  runMainLoopUntil([] { return false; }, 800);
  EXPECT_EQ(view->palette().selectedIndex.get(), 0);
  EXPECT_EQ(view->pill(CommandPalette::Category::contract).countText(), "301");
  EXPECT_EQ(adjustment->get_value(), 0) << "the list left its top";
  ASSERT_TRUE(waitUntil([&] { return view->rowAt(0) != nullptr; }, 3000));
  EXPECT_TRUE(view->rowAt(0)->isSelected());
}

// A read that fails or is refused is said in the window, never an empty list as if the
// firm had no contracts.
TEST_F(PaletteWindowTest, AFailedReadIsSaidInTheWindow) {
  fetches->reply = "<html>服务器回复超过上限</html>";
  open();
  EXPECT_TRUE(view->failureShown());
  EXPECT_EQ(view->failureText(), "合同与客户未能载入：服务器回复不是合同与客户列表");
  quorvel::test::press(&view->pill(CommandPalette::Category::contract));
  EXPECT_TRUE(view->emptyShown());
  EXPECT_EQ(view->emptyText(), "合同与客户未能载入：服务器回复不是合同与客户列表");
  // The next read works: the line goes.
  fetches->reply = kNodes;
  quorvel::test::press(&view->refreshButton());
  ASSERT_TRUE(waitUntil([&] { return !view->palette().loading.get(); }, 3000));
  EXPECT_FALSE(view->failureShown());
  EXPECT_EQ(view->rowCount(), 1);
}

// Shown across an account change, the palette offers the next account's contracts and
// clients as soon as they are read, the query typed before still applied; hidden, a
// change reads nothing until it is shown again.
TEST_F(PaletteWindowTest, ShownAcrossAnAccountChangeItListsTheNextAccountsContracts) {
  AccountOwner accounts{home.defaults()};
  accounts.signedInAs("墨衡律师事务所:张律师");
  owner = &accounts;
  Gtk::Window& w = open();
  view->searchField().set_text("HT");
  ASSERT_EQ(view->rowCount(), 2);  // the contract and its client
  EXPECT_EQ(fetches->forces.size(), 1u);

  fetches->reply = R"({"ok":true,"contracts":[{"id":201,"no":"HT-LI-201","clients":1,"procs":0}],"clients":[]})";
  accounts.signedInAs("墨衡律师事务所:李律师");
  ASSERT_TRUE(waitUntil([&] { return view->rowCount() == 1 && view->rowAt(0) != nullptr; }, 5000));
  EXPECT_EQ(view->rowAt(0)->entry().title, "HT-LI-201");
  EXPECT_EQ(view->countLabel().get_text(), "共 1 项");
  EXPECT_EQ(fetches->forces, (std::vector<bool>{false, false}));

  // A sign-out reads nothing; hidden, neither does a sign-in.
  accounts.signedOut();
  EXPECT_EQ(view->rowCount(), 0);
  manager.close("palette");
  ASSERT_TRUE(waitUntil([&] { return !w.get_mapped(); }, 3000));
  accounts.signedInAs("墨衡律师事务所:王律师");
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_EQ(fetches->forces.size(), 2u);
}

// The running client: Ctrl+K shows the palette with the service's contracts and
// clients, typing narrows it, Return and Ctrl+Return open pages, Escape closes it, and
// Return typed into a form of the main window's page afterwards is the page's own.
TEST(PaletteInTheClient, KeyboardOpensTheServicesContractsAndClientsAndLeavesThePageFormsAlone) {
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  TestService service;
  service.setSignsInByItself(true);
  // The second 华盛 client's page carries a form that fills the page.
  service.setRoute("/client_detail/22", [](const RecordedRequest&) {
    return Reply::html(
        "<!doctype html><html><head><meta charset=utf-8><title>华盛新材料</title></head><body style=margin:0>"
        "<form action=/form-sent method=get><input name=q autofocus "
        "style='width:100vw;height:100vh;font-size:40px;border:0'></form></body></html>");
  });
  service.start();
  TempHome home;
  auto err = home.root() / "stderr.txt";
  Child client({QUORVEL_APP_EXE, "--server-url", service.baseUrl()}, G_SUBPROCESS_FLAGS_STDOUT_SILENCE, err);
  ASSERT_TRUE(client.started());
  ASSERT_TRUE(waitForLine(err, "[Quorvel][HOTKEY] 已注册全局热键", 60000)) << readFile(err);
  ASSERT_TRUE(waitForLine(err, "[Quorvel][BADGE] 超期=", 30000)) << readFile(err);
  ASSERT_EQ(std::system("xdotool mousemove 1595 995"), 0);

  const std::string focusMain = "xdotool search --sync --onlyvisible --name '^墨衡台$' windowfocus --sync ";
  const std::string palette = "'^全局搜索 · Ctrl\\+K$'";
  auto paletteShown = [&] {
    return std::system(("xdotool search --onlyvisible --name " + palette + " >/dev/null").c_str()) == 0;
  };
  // A shortcut pressed while the active tab still loads its page can be lost in the
  // web view (every menu key alike): pressed again when the palette did not come.
  // xdotool's search walks every window and gives up ("BadWindow") when one goes while it
  // walks: asked again then.
  auto xdotool = [](const std::string& command) {
    for (int attempt = 0; attempt < 3; ++attempt)
      if (std::system(command.c_str()) == 0) return true;
    return false;
  };
  auto openPalette = [&] {
    bool shown = false;
    for (int attempt = 0; attempt < 3 && !shown; ++attempt) {
      ASSERT_TRUE(xdotool(focusMain + "key --clearmodifiers ctrl+k"));
      shown = waitUntil(paletteShown, 3000);
    }
    ASSERT_TRUE(shown) << readFile(err);
    ASSERT_TRUE(xdotool("xdotool search --onlyvisible --name " + palette + " windowfocus --sync"));
  };
  auto keys = [](const std::string& k) {
    ASSERT_EQ(std::system(("xdotool key --clearmodifiers --delay 120 " + k).c_str()), 0) << k;
  };

  // A contract by its number: Return opens it in the active tab.
  service.clearRequests();
  openPalette();
  ASSERT_TRUE(service.waitForRequest("/api/desktop/nodes", 10000)) << readFile(err);
  ASSERT_EQ(std::system("xdotool type --delay 60 'HT-2026-015'"), 0);
  keys("Return");
  auto contract = service.waitForRequest("/contract_detail/15", 15000);
  // On a loaded machine a Return that came before the list had loaded opened nothing,
  // and the palette still shows the query: pressed once more.
  if (!contract && paletteShown()) {
    keys("Return");
    contract = service.waitForRequest("/contract_detail/15", 15000);
  }
  ASSERT_TRUE(contract) << readFile(err);
  EXPECT_TRUE(service.isSignedIn(*contract));
  EXPECT_TRUE(waitUntil([&] { return !paletteShown(); }, 5000));

  // A client by name: "华盛" leaves its two clients; Down and Return open the second
  // in the active tab.
  service.clearRequests();
  openPalette();
  keys("ctrl+a");
  ASSERT_EQ(std::system("xdotool type --delay 120 '华盛'"), 0);
  waitUntil([] { return false; }, 800);  // the typed query filters the list first
  keys("Down Return");
  ASSERT_TRUE(service.waitForRequest("/client_detail/22", 15000)) << readFile(err);
  EXPECT_TRUE(service.requestsTo("/client_detail/21").empty());
  EXPECT_EQ(readFile(err).find("（共 2 个）"), std::string::npos) << "a new tab was opened";

  // Shown again it starts empty: the same query and highlight typed again, Ctrl+Return
  // opens it in a new tab.
  service.clearRequests();
  openPalette();
  ASSERT_EQ(std::system("xdotool type --delay 120 '华盛'"), 0);
  waitUntil([] { return false; }, 800);
  keys("Down ctrl+Return");
  ASSERT_TRUE(waitForLine(err, "（共 2 个）", 15000)) << readFile(err);
  ASSERT_TRUE(service.waitForRequest("/client_detail/22", 15000)) << readFile(err);

  // Escape closes it without opening anything.
  openPalette();
  keys("Escape");
  EXPECT_TRUE(waitUntil([&] { return !paletteShown(); }, 5000));

  // Return in the page's form field is the page's: the form is sent, and the palette
  // neither opens a page nor a tab.
  service.clearRequests();
  ASSERT_TRUE(xdotool(focusMain + "mousemove --window %1 700 450 click 1"));
  runMainLoopUntil([] { return false; }, 500);
  keys("Return");
  ASSERT_TRUE(service.waitForRequest("/form-sent", 15000)) << readFile(err);
  runMainLoopUntil([] { return false; }, 1000);
  EXPECT_TRUE(service.requestsTo("/client_detail/22").empty());
  EXPECT_EQ(readFile(err).find("（共 3 个）"), std::string::npos);
  EXPECT_FALSE(paletteShown());
}

}  // namespace
}  // namespace quorvel::test
