// Every window of the client as a screen reader walks it: each control a user can
// reach (buttons, toggles, switches, fields, menu buttons) has a name of its own, so
// none is read out as its widget type.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "AccessibleName.h"
#include "ArchiveParts.h"
#include "AccessibleNames.h"
#include "SettingsWorld.h"
#include "TestHelpers.h"
#include "ToolWindowsFixture.h"
#include "base/MainQueue.h"
#include "core/Todo.h"
#include "fakes/FakeDialogs.h"
#include "fakes/RecordingDesktop.h"
#include "features/calendar/DesktopCalendarModel.h"
#include "features/calendar/ServiceClock.h"
#include "features/mirror/MirrorStore.h"
#include "TextContrast.h"
#include "WidgetFind.h"
#include "ui/calendar/DesktopCalendarWindow.h"
#include "ui/capture/QuickCapturePanel.h"
#include "ui/editing/QuickArchiveView.h"
#include "ui/components/LawSelectableChip.h"
#include "ui/components/LightAppearance.h"
#include "ui/components/WidgetHelpers.h"
#include "ui/mirror/MirrorSheet.h"
#include "ui/palette/CommandPaletteView.h"
#include "ui/palette/PaletteRow.h"
#include "ui/palette/ShortcutsSheet.h"
#include "ui/preview/QuickLookPreviewer.h"
#include "ui/todos/TodoSheet.h"
#include "ui/tray/MenuBarView.h"

namespace quorvel::test {
namespace {

namespace fs = std::filesystem;

class AccessibleNamesTest : public ToolWindowsFixture {
 protected:
  void SetUp() override {
    ToolWindowsFixture::SetUp();
    settings = std::make_unique<SettingsWorld>(home.defaults(), model,
                                               VolumeParts{.dialogs = &dialogs, .desktop = &desktop});
    registerSettingsView(manager.contents(), settings->services());
    registerTodoSheet(manager.contents(), viewState);
    registerShortcutsSheet(manager.contents());
    registerCommandPalette(manager.contents(), {}, [] {});
    registerMirrorSheet(manager.contents(), *settings->mirror);
  }
  void TearDown() override {
    capture.reset();
    manager.reset();
    settings.reset();
    ToolWindowsFixture::TearDown();
  }

  // Walks `window` once it is on screen.
  void walk(Gtk::Window& window) {
    drainMainLoop();
    std::string title = window.get_title();
    ASSERT_GT(controlCount(window), 0) << title;
    auto found = unnamedControls(window, title);
    if (window.get_titlebar()) {
      auto bar = unnamedControls(*window.get_titlebar(), title);
      found.insert(found.end(), bar.begin(), bar.end());
    }
    walked.push_back(title);
    for (auto& c : found) unnamed[title].push_back(std::move(c));
  }

  // The texts of the main window and every tool window drawn under `least`, by window.
  std::string textsBelow(double least) {
    std::string below;
    auto check = [&](Gtk::Window& window, const std::string& what) {
      runMainLoopUntil([] { return false; }, 300);
      auto texts = drawnTexts(window);
      EXPECT_GT(texts.size(), 3u) << what;
      if (auto found = test::textsBelow(texts, least); !found.empty()) below += "【" + what + "】\n" + found;
    };
    // The to-do sheet with cards, each with its day badge on its kind's tint.
    auto lists = decodeDeadlines(
        R"({"overdue":[{"content":"提交补充证据材料","date":"2026-12-11","days":-3,"client":"张三",)"
        R"("proc":"（2026）京0105民初1234号","proc_id":88}],"today":[],"soon":[],"verify":[],"hearings":[]})");
    EXPECT_TRUE(lists);
    if (lists) model->account().publishDeadlinesLater(*lists);
    // The palette's kind chips with their counts.
    model->account().cacheNodes(R"({"ok":true,"contracts":[{"id":7,"no":"HT-2026-007","clients":2,"procs":3}],)"
                                R"("clients":[{"id":11,"name":"张三","contract":"HT-2026-007","procs":2}]})");
    drainMainLoop();
    main->set_default_size(1280, 720);
    check(*main, "主窗口");
    const std::pair<Published<bool>*, const char*> tools[] = {{&viewState->showSettings, "settings"},
                                                              {&viewState->showTodo, "todo"},
                                                              {&viewState->showPalette, "palette"},
                                                              {&viewState->showShortcuts, "shortcuts"},
                                                              {&viewState->showMirror, "mirror"}};
    for (const auto& [flag, name] : tools) {
      flag->set(true);
      Gtk::Window* w = shown(name);
      EXPECT_NE(w, nullptr) << name;
      if (w) check(*w, name);
      if (w && std::string(name) == "todo") {
        EXPECT_FALSE(shownLabelsStartingWith(*w, "超期 3 天").empty()) << "a card with its day badge";
      }
      flag->set(false);
    }
    capture.setModel(model);
    capture.show("核对证据");
    if (waitUntil([&] { return capture.panel() && capture.panel()->get_mapped(); }, 3000))
      check(*capture.panel(), "quick capture");
    // Quick archive, its target from the to-do list chosen; the desktop calendar.
    ArchiveParts parts{home};
    Gtk::Window archive;
    archive.set_title("快速归档到案件卷宗");
    archive.set_default_size(640, 620);
    archive.set_child(*Gtk::make_managed<QuickArchiveView>(parts.services(), model, std::vector<fs::path>{}, "", false,
                                                           [] {}));
    archive.present();
    if (waitUntil([&] { return archive.get_mapped(); }, 3000)) check(archive, "quick archive");
    EXPECT_FALSE(shownLabelsStartingWith(archive, "张三").empty()) << "the chosen target's client";
    archive.set_visible(false);
    // The desktop calendar with a card of every kind today, each with its kind's badge.
    DesktopCalendarModel::Services feed;
    feed.fetchLiveEvents = [](bool) -> Task<std::vector<ICSEvent>> {
      std::vector<ICSEvent> events;
      int hour = 8;
      for (const char* uid : {"hearing-101", "deadline-102", "routine-103", "overdue-104", "note-105"}) {
        ICSEvent e;
        e.uid = uid;
        e.summary = std::string("核对证据 ") + uid;
        e.startDate = ServiceClock::midnight(ServiceClock::day(std::chrono::system_clock::now())) +
                      std::chrono::hours(hour++);
        e.endDate = e.startDate;
        events.push_back(std::move(e));
      }
      co_return events;
    };
    feed.after = [](unsigned, std::function<void()>) {};
    DesktopCalendarModel deskModel(std::move(feed));
    DesktopCalendarWindow calendar(home.defaults(), deskModel);
    calendar.show();
    if (waitUntil([&] { return calendar.window() && calendar.window()->get_mapped() && deskModel.events->size() == 5; },
                  5000))
      check(*calendar.window(), "desktop calendar");
    else
      ADD_FAILURE() << "the desktop calendar did not come with its cards";
    calendar.hide();
    return below;
  }

  FakeDialogs dialogs;
  RecordingDesktop desktop;
  std::unique_ptr<SettingsWorld> settings;
  QuickCapturePanel capture;
  std::vector<std::string> walked;
  std::map<std::string, std::vector<UnnamedControl>> unnamed;
};

TEST_F(AccessibleNamesTest, NoWindowHasAControlWithoutAName) {
  main->set_title("墨衡台");
  walk(*main);

  struct Tool {
    Published<bool>* flag;
    const char* name;
  };
  const Tool tools[] = {{&viewState->showSettings, "settings"},   {&viewState->showTodo, "todo"},
                        {&viewState->showPalette, "palette"},     {&viewState->showShortcuts, "shortcuts"},
                        {&viewState->showMirror, "mirror"}};
  for (const auto& t : tools) {
    SCOPED_TRACE(t.name);
    t.flag->set(true);
    Gtk::Window* w = shown(t.name);
    ASSERT_NE(w, nullptr);
    walk(*w);
    t.flag->set(false);
  }

  auto& calendar = settings->integration.desktopCalendar;
  calendar.show();
  ASSERT_TRUE(waitUntil([&] { return calendar.window() && calendar.window()->get_mapped(); }, 3000));
  walk(*calendar.window());
  calendar.hide();

  capture.setModel(model);
  capture.show("核对证据");
  ASSERT_NE(capture.panel(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return capture.panel()->get_mapped(); }, 3000));
  walk(*capture.panel());

  MenuBarView tray(model, viewState);
  tray.showNear(700, 4);
  ASSERT_TRUE(waitUntil([&] { return tray.window().get_mapped(); }, 3000));
  walk(tray.window());

  fs::path note = home.root() / "笔记.txt";
  std::ofstream(note) << "证据目录\n";
  QuickLookPreviewer preview(desktop);
  preview.preview(note);
  ASSERT_NE(preview.window(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return preview.window()->get_mapped(); }, 3000));
  walk(*preview.window());

  EXPECT_EQ(walked.size(), 10u);
  std::vector<UnnamedControl> failing;
  for (auto& [title, controls] : unnamed) failing.insert(failing.end(), controls.begin(), controls.end());
  EXPECT_TRUE(failing.empty()) << describe(failing);
}

// The widgets under `root` that `pick` takes.
std::vector<Gtk::Widget*> widgetsWhere(Gtk::Widget& root, const std::function<bool(Gtk::Widget&)>& pick) {
  std::vector<Gtk::Widget*> out;
  forEachWidget(root, [&](Gtk::Widget& w) {
    if (w.get_visible() && pick(w)) out.push_back(&w);
  });
  return out;
}
std::vector<Gtk::Widget*> withClass(Gtk::Widget& root, const char* cls) {
  return widgetsWhere(root, [cls](Gtk::Widget& w) { return w.has_css_class(cls); });
}
std::vector<Gtk::Widget*> chips(Gtk::Widget& root) {
  return widgetsWhere(root, [](Gtk::Widget& w) { return dynamic_cast<LawSelectableChip*>(&w) != nullptr; });
}

// Each option is read as a radio button, checked exactly where `chosen` says; returns
// how many are.
int expectOptions(const std::vector<Gtk::Widget*>& options, const std::function<bool(Gtk::Widget&)>& chosen) {
  int checked = 0;
  for (Gtk::Widget* w : options) {
    EXPECT_TRUE(readsAs(*w, GTK_ACCESSIBLE_ROLE_RADIO, chosen(*w))) << G_OBJECT_TYPE_NAME(w->gobj());
    checked += chosen(*w) ? 1 : 0;
  }
  return checked;
}
bool activeChip(Gtk::Widget& w) { return static_cast<LawSelectableChip&>(w).active(); }
bool hasActiveClass(Gtk::Widget& w) { return w.has_css_class("law-active"); }

// The one bare text field under `root`: read as a search field with its name, its hint
// said after it.
void expectSearchField(Gtk::Widget& root, const std::string& name, const std::string& hint, bool focused) {
  auto fields = widgetsWhere(root, [](Gtk::Widget& w) { return GTK_IS_TEXT(w.gobj()); });
  ASSERT_EQ(fields.size(), 1u);
  Gtk::Widget& field = *fields[0];
  EXPECT_TRUE(readsAs(field, GTK_ACCESSIBLE_ROLE_SEARCH_BOX));
  EXPECT_TRUE(hasAccessibleName(field, name));
  char* error =
      gtk_test_accessible_check_property(GTK_ACCESSIBLE(field.gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, hint.c_str());
  EXPECT_EQ(error, nullptr) << (error ? error : "");
  g_free(error);
  if (focused) {
    EXPECT_TRUE(field.has_focus());
  }
}

// The fields a user types into to find things are read as named search fields; every
// option of a group says whether it is the chosen one, and the state follows a choice.
TEST_F(AccessibleNamesTest, SearchFieldsAreNamedAndOptionsSayWhichIsChosen) {
  viewState->showPalette.set(true);
  Gtk::Window* palette = shown("palette");
  ASSERT_NE(palette, nullptr);
  drainMainLoop();
  expectSearchField(*palette, "全局搜索", "搜索合同编号、客户名称、导航页面或功能…", true);
  auto pills = widgetsWhere(*palette, [](Gtk::Widget& w) { return dynamic_cast<PaletteCategoryPill*>(&w) != nullptr; });
  ASSERT_GE(pills.size(), 3u);
  EXPECT_EQ(expectOptions(pills, hasActiveClass), 1);
  press(dynamic_cast<Gtk::Button*>(pills[1]));
  drainMainLoop();
  EXPECT_TRUE(readsAs(*pills[1], GTK_ACCESSIBLE_ROLE_RADIO, true));
  EXPECT_EQ(expectOptions(pills, hasActiveClass), 1);
  viewState->showPalette.set(false);

  viewState->showTodo.set(true);
  Gtk::Window* todo = shown("todo");
  ASSERT_NE(todo, nullptr);
  expectSearchField(*todo, "筛选待办", "筛选客户/事项…", false);
  auto kinds = withClass(*todo, "law-todo-pill");
  ASSERT_GE(kinds.size(), 3u);
  EXPECT_EQ(expectOptions(kinds, hasActiveClass), 1);
  press(dynamic_cast<Gtk::Button*>(kinds.back()));
  drainMainLoop();
  EXPECT_TRUE(readsAs(*kinds.back(), GTK_ACCESSIBLE_ROLE_RADIO, true));
  EXPECT_EQ(expectOptions(kinds, hasActiveClass), 1);
  viewState->showTodo.set(false);

  // Idle lock and font size: one chosen in each row.
  viewState->showSettings.set(true);
  Gtk::Window* settingsWindow = shown("settings");
  ASSERT_NE(settingsWindow, nullptr);
  auto settingChips = chips(*settingsWindow);
  ASSERT_GE(settingChips.size(), 6u);
  EXPECT_EQ(expectOptions(settingChips, activeChip), 2);
  Gtk::Widget* idleOff = nullptr;
  for (auto* chip : settingChips)
    if (static_cast<Gtk::Button*>(chip)->get_label() == "关闭") idleOff = chip;
  ASSERT_NE(idleOff, nullptr);
  Gtk::Widget* fontChip = nullptr;
  for (auto* chip : settingChips)
    if (chip->get_parent() != idleOff->get_parent() && !activeChip(*chip)) fontChip = chip;
  ASSERT_NE(fontChip, nullptr);
  press(dynamic_cast<Gtk::Button*>(fontChip));
  drainMainLoop();
  EXPECT_TRUE(readsAs(*fontChip, GTK_ACCESSIBLE_ROLE_RADIO, true));
  EXPECT_EQ(expectOptions(settingChips, activeChip), 2);
  viewState->showSettings.set(false);

  // The desktop calendar: where it stands, the day, the list's scope and filter.
  auto& calendar = settings->integration.desktopCalendar;
  calendar.show();
  ASSERT_TRUE(waitUntil([&] { return calendar.window() && calendar.window()->get_mapped(); }, 3000));
  drainMainLoop();
  Gtk::Window& desk = *calendar.window();
  EXPECT_EQ(expectOptions(withClass(desk, "dc-mode"), [](Gtk::Widget& w) { return w.has_css_class("dc-active"); }), 1);
  auto days = withClass(desk, "dc-cell");
  ASSERT_GE(days.size(), 28u);
  EXPECT_EQ(expectOptions(days, [](Gtk::Widget& w) { return w.has_css_class("dc-selected"); }), 1);
  auto deskChips = chips(desk);
  ASSERT_GE(deskChips.size(), 4u);
  EXPECT_EQ(expectOptions(deskChips, activeChip), 2);
  calendar.hide();

  capture.setModel(model);
  capture.show("核对证据");
  ASSERT_NE(capture.panel(), nullptr);
  ASSERT_TRUE(waitUntil([&] { return capture.panel()->get_mapped(); }, 3000));
  auto captureChips = chips(*capture.panel());
  ASSERT_GE(captureChips.size(), 2u);
  EXPECT_EQ(expectOptions(captureChips, activeChip), 1);
}

// Settings opens with the focus on "完成", not on switching the account; the desktop
// calendar on the chosen day, not on its pin.
TEST_F(AccessibleNamesTest, ToolWindowsOpenWithTheFocusOnAHarmlessControl) {
  viewState->showSettings.set(true);
  Gtk::Window* settingsWindow = shown("settings");
  ASSERT_NE(settingsWindow, nullptr);
  drainMainLoop();
  auto* focused = dynamic_cast<Gtk::Button*>(settingsWindow->get_focus());
  ASSERT_NE(focused, nullptr);
  EXPECT_EQ(focused->get_label(), "完成");
  viewState->showSettings.set(false);

  auto& calendar = settings->integration.desktopCalendar;
  calendar.show();
  ASSERT_TRUE(waitUntil([&] { return calendar.window() && calendar.window()->get_mapped(); }, 3000));
  drainMainLoop();
  Gtk::Widget* day = calendar.window()->get_focus();
  ASSERT_NE(day, nullptr);
  EXPECT_TRUE(day->has_css_class("dc-selected")) << G_OBJECT_TYPE_NAME(day->gobj());
  calendar.hide();
}

// Under the default theme every text of the main window and the tool windows reads at
// 4.5:1 on what it is drawn on, and at 7:1 under high contrast (disabled controls
// exempt).
TEST_F(AccessibleNamesTest, EveryTextReadsAtFourAndAHalf) { EXPECT_EQ(textsBelow(4.5), ""); }

TEST_F(AccessibleNamesTest, EveryTextReadsAtSevenUnderHighContrast) {
  Gtk::Settings::get_default()->property_gtk_theme_name().set_value("HighContrast");
  drainMainLoop();
  ASSERT_TRUE(highContrastInEffect());
  EXPECT_EQ(textsBelow(kLawHighContrastRatio), "");
}

// The main window's page stack: each page named (a tab's page by its tab's whole
// title), and only the page on screen read; a tab's title change renames its page.
TEST_F(AccessibleNamesTest, StackPagesAreNamedAndOnlyTheShownOneIsRead) {
  installWindowButtonNames();
  model->newTab("/proceeding/118", "（2026）京0108民初3145号 远航物流运输合同纠纷 · 墨衡台");
  model->newTab("/calendar", "日历与待办");
  drainMainLoop();
  GtkStack* stack = nullptr;
  std::vector<GtkWidget*> todo = {GTK_WIDGET(main->gobj())};
  for (size_t i = 0; i < todo.size() && !stack; ++i) {
    if (GTK_IS_STACK(todo[i])) stack = GTK_STACK(todo[i]);
    for (GtkWidget* c = gtk_widget_get_first_child(todo[i]); c; c = gtk_widget_get_next_sibling(c)) todo.push_back(c);
  }
  ASSERT_NE(stack, nullptr);
  GListModel* pages = G_LIST_MODEL(gtk_stack_get_pages(stack));
  const guint count = g_list_model_get_n_items(pages);
  EXPECT_GE(count, 4u) << "two tabs, the empty page and the blank one";
  std::set<std::string> names;
  for (guint i = 0; i < count; ++i) {
    auto* page = static_cast<GtkStackPage*>(g_list_model_get_item(pages, i));
    const char* title = gtk_stack_page_get_title(page);
    ASSERT_NE(title, nullptr) << i;
    names.insert(title);
    char* error = gtk_test_accessible_check_property(GTK_ACCESSIBLE(page), GTK_ACCESSIBLE_PROPERTY_LABEL, title);
    EXPECT_EQ(error, nullptr) << (error ? error : "");
    g_free(error);
    GtkWidget* child = gtk_stack_page_get_child(page);
    EXPECT_EQ(reportsHidden(child), child != gtk_stack_get_visible_child(stack)) << title;
    g_object_unref(page);
  }
  g_object_unref(pages);
  EXPECT_TRUE(names.count("（2026）京0108民初3145号 远航物流运输合同纠纷 · 墨衡台") ||
              names.count("（2026）京0108民初3145号 远航物流运输合同纠纷"))
      << "a tab's page by its whole title";
  // Another tab shown: its page is read, the one before is not.
  model->activate(model->tabs()->front());
  drainMainLoop();
  GtkWidget* shown = gtk_stack_get_visible_child(stack);
  EXPECT_FALSE(reportsHidden(shown));
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(stack)); c; c = gtk_widget_get_next_sibling(c))
    if (c != shown) {
      EXPECT_TRUE(reportsHidden(c));
    }
}

// A button named by its words is said without a trailing "…", and by its words again
// once they change; the toolkit's own check mark is left out.
TEST(AccessibleNameHelpers, ButtonWordsAreSaidWholeAndCheckMarksAreLeftOut) {
  installWindowButtonNames();
  Gtk::Window window;
  Gtk::Box box(Gtk::Orientation::VERTICAL);
  Gtk::Button add("添加文件…");
  Gtk::CheckButton check("开机自动显示桌面日历");
  box.append(add);
  box.append(check);
  window.set_child(box);
  window.present();
  ASSERT_TRUE(waitUntil([&] { return add.get_mapped() && check.get_mapped(); }, 5000));
  EXPECT_TRUE(hasAccessibleLabel(add, "添加文件"));
  add.set_label("上传中…");
  EXPECT_TRUE(hasAccessibleLabel(add, "上传中"));
  add.set_label("立即归档上传");
  EXPECT_FALSE(gtk_test_accessible_has_property(GTK_ACCESSIBLE(add.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL))
      << "named by its words as they are";
  int marks = 0;
  for (GtkWidget* c = gtk_widget_get_first_child(GTK_WIDGET(check.gobj())); c; c = gtk_widget_get_next_sibling(c))
    if (g_str_equal(G_OBJECT_TYPE_NAME(c), "GtkBuiltinIcon")) {
      ++marks;
      EXPECT_TRUE(reportsHidden(c));
    }
  EXPECT_EQ(marks, 1);
  window.close();
}

// The helper every icon button is made with: the name is what a screen reader says
// and the tooltip; a menu button's inner button, which takes the focus, is named too.
TEST(AccessibleNameHelpers, IconButtonsAndMenuButtonsCarryTheirNames) {
  auto* icon = Gtk::make_managed<Gtk::Image>();
  Gtk::Box box;
  Gtk::Button* button = makeIconButton(*icon, "刷新合同与客户索引");
  box.append(*button);
  EXPECT_TRUE(hasAccessibleLabel(*button, "刷新合同与客户索引"));
  EXPECT_EQ(std::string(button->get_tooltip_text()), "刷新合同与客户索引");
  EXPECT_EQ(button->get_child(), icon);
  EXPECT_TRUE(unnamedControls(box, "test").empty());

  auto* menu = Gtk::make_managed<Gtk::MenuButton>();
  menu->set_icon_name("open-menu-symbolic");
  box.append(*menu);
  EXPECT_EQ(unnamedControls(box, "test").size(), 1u) << describe(unnamedControls(box, "test"));
  nameIconControl(*menu, "主菜单");
  EXPECT_TRUE(unnamedControls(box, "test").empty()) << describe(unnamedControls(box, "test"));

  // Words only as a description are no name.
  auto* described = Gtk::make_managed<Gtk::Button>();
  described->set_child(*Gtk::make_managed<Gtk::Image>());
  gtk_accessible_update_property(GTK_ACCESSIBLE(described->gobj()), GTK_ACCESSIBLE_PROPERTY_DESCRIPTION, "关闭",
                                 -1);
  box.append(*described);
  auto found = unnamedControls(box, "test");
  ASSERT_EQ(found.size(), 1u);
  EXPECT_EQ(found[0].type, "gtkmm__GtkButton");
  // A button with words of its own is named by them.
  box.remove(*described);
  box.append(*Gtk::make_managed<Gtk::Button>("完成"));
  EXPECT_TRUE(unnamedControls(box, "test").empty()) << describe(unnamedControls(box, "test"));
}

// A spinner shown while something loads is read as loading, not by its class name.
TEST(AccessibleNameHelpers, ASpinnerSaysItIsLoading) {
  installWindowButtonNames();
  Gtk::Window window;
  auto* spinner = Gtk::make_managed<Gtk::Spinner>();
  spinner->set_visible(false);
  window.set_child(*spinner);
  window.present();
  drainMainLoop();
  spinner->set_visible(true);
  spinner->set_spinning(true);
  ASSERT_TRUE(waitUntil([&] { return spinner->get_mapped(); }, 5000));
  EXPECT_TRUE(hasAccessibleLabel(*spinner, "正在载入"));
  window.close();
}

}  // namespace
}  // namespace quorvel::test
