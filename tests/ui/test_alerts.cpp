// Alerts as real dialogs: the same alert does not stack, and the application's
// shortcuts (Ctrl+Q quits) still work while an alert has the focus.
#include <gtest/gtest.h>
#include <gtkmm.h>

#include <gdk/x11/gdkx.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "AccessibilityTree.h"
#include "TestHelpers.h"
#include "WindowManager.h"
#include "base/GLibPtr.h"
#include "base/Log.h"
#include "base/MainQueue.h"
#include "platform/WindowPlacement.h"
#include "ui/components/Alerts.h"
#include "ui/components/WidgetHelpers.h"

using namespace quorvel;

namespace {

std::vector<Gtk::MessageDialog*> shownDialogs() {
  std::vector<Gtk::MessageDialog*> out;
  for (Gtk::Window* w : Gtk::Window::list_toplevels())
    if (auto* d = dynamic_cast<Gtk::MessageDialog*>(w); d && d->get_visible()) out.push_back(d);
  return out;
}

// An application with a main window and a quit action on Ctrl+Q, as the client has.
// One for all tests: the first application made stays the process's default.
class GtkAlertsTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    app = Gtk::Application::create("cn.quorvel.test.alerts", Gio::Application::Flags::NON_UNIQUE);
    app->register_application();
    auto quit = Gio::SimpleAction::create("quit");
    quit->signal_activate().connect([](const Glib::VariantBase&) { ++quitRequests; });
    app->add_action(quit);
    app->set_accel_for_action("app.quit", "<Control>q");
    window = new Gtk::ApplicationWindow();
    app->add_window(*window);
    window->set_default_size(640, 480);
    window->present();
  }
  static void TearDownTestSuite() {
    app->remove_window(*window);
    delete window;
    window = nullptr;
    app.reset();
    drainMainLoop();
  }
  void SetUp() override {
    ASSERT_TRUE(app->is_registered());
    quitRequests = 0;
    window->present();
    runMainLoopUntil([] { return window->is_active(); }, 2000);
    setLogSink([this](const std::string& line) { logs.push_back(line); });
  }
  void TearDown() override {
    for (auto* d : shownDialogs()) d->response(Gtk::ResponseType::DELETE_EVENT);
    drainMainLoop();
    setLogSink({});
  }

  static inline Glib::RefPtr<Gtk::Application> app;
  static inline Gtk::ApplicationWindow* window = nullptr;
  static inline int quitRequests = 0;
  GtkDialogs dialogs{[] { return window; }};
  std::vector<std::string> logs;
  // Answers arrive until the dialogs are closed in TearDown.
  std::vector<int> answers;
  std::function<void(int)> answer = [this](int i) { answers.push_back(i); };
};

}  // namespace

TEST_F(GtkAlertsTest, TheSameAlertIsShownOnceUntilItIsAnswered) {
  dialogs.alert("还没有连接卷宗盘", "请先连接。", {"好", "去设置"}, answer);
  dialogs.alert("还没有连接卷宗盘", "请先连接。", {"好", "去设置"}, answer);
  drainMainLoop();
  ASSERT_EQ(shownDialogs().size(), 1u);
  EXPECT_EQ(answers, std::vector<int>{-1});  // the refused one is answered as dismissed
  EXPECT_EQ(std::count(logs.begin(), logs.end(), "[Quorvel][ALERT] 还没有连接卷宗盘：请先连接。（已在显示）"), 1);
  dialogs.alert("这个页面没有卷宗目录", "只有程序页才有。", {"好"}, answer);
  drainMainLoop();
  EXPECT_EQ(shownDialogs().size(), 2u);

  for (auto* d : shownDialogs())
    if (d->property_text().get_value() == "还没有连接卷宗盘") d->response(1);
  drainMainLoop();
  EXPECT_EQ(answers, (std::vector<int>{-1, 1}));
  dialogs.alert("还没有连接卷宗盘", "请先连接。", {"好"}, answer);
  drainMainLoop();
  EXPECT_EQ(shownDialogs().size(), 2u);
}

namespace {
// GTK's warnings that a widget measured itself at a negative size, counted from the
// moment this is first called (GLib takes one log writer per process).
int negativeSizeWarnings() {
  static std::atomic<int> count{0};
  static const bool installed = [] {
    g_log_set_writer_func(
        [](GLogLevelFlags level, const GLogField* fields, gsize n, gpointer) {
          for (gsize i = 0; i < n; ++i)
            if (std::string_view(fields[i].key) == "MESSAGE" && fields[i].length < 0 &&
                std::string_view(static_cast<const char*>(fields[i].value)).find("sizes must be >= 0") !=
                    std::string_view::npos)
              ++count;
          return g_log_writer_default(level, fields, n, nullptr);
        },
        nullptr, nullptr);
    return true;
  }();
  (void)installed;
  return count;
}

// The texts of the labels under `root`, shown or not.
void labelTexts(Gtk::Widget& root, std::vector<std::string>& out) {
  if (auto* label = dynamic_cast<Gtk::Label*>(&root); label && label->get_visible()) out.push_back(label->get_text());
  for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling()) labelTexts(*c, out);
}
void buttonsUnder(Gtk::Widget& root, std::vector<Gtk::Button*>& out) {
  if (auto* b = dynamic_cast<Gtk::Button*>(&root)) out.push_back(b);
  for (Gtk::Widget* c = root.get_first_child(); c; c = c->get_next_sibling()) buttonsUnder(*c, out);
}
}  // namespace

// An alert in the client's own look: its title said once, as the heading (no title bar
// of the window manager repeats it), and its buttons in the design system's styles.
// An alert whose news no longer holds is taken back: that alert alone goes, answered as
// dismissed, and may be shown again.
TEST_F(GtkAlertsTest, AWithdrawnAlertGoesAnsweredAsDismissed) {
  dialogs.alert("今日待办", "超期 3 · 今日到期 2 · 待核实 1", {"好"}, answer);
  dialogs.alert("今日待办", "超期 1 · 今日到期 0 · 待核实 0", {"好"}, answer);
  drainMainLoop();
  ASSERT_EQ(shownDialogs().size(), 2u);
  dialogs.withdraw("今日待办", "超期 3 · 今日到期 2 · 待核实 1");
  dialogs.withdraw("今日待办", "超期 9");
  drainMainLoop();
  ASSERT_EQ(shownDialogs().size(), 1u);
  EXPECT_EQ(shownDialogs()[0]->property_secondary_text().get_value(), "超期 1 · 今日到期 0 · 待核实 0");
  EXPECT_EQ(answers, std::vector<int>{-1});
  dialogs.alert("今日待办", "超期 3 · 今日到期 2 · 待核实 1", {"好"}, answer);
  drainMainLoop();
  EXPECT_EQ(shownDialogs().size(), 2u);
}

TEST_F(GtkAlertsTest, AnAlertShowsItsTitleOnceWithTheDesignSystemsButtons) {
  const int warnedBefore = negativeSizeWarnings();
  dialogs.alert("清空本机日历里的墨衡台日程？", "不影响服务器上的任何案件数据。", {"确认清空", "取消"}, answer);
  ASSERT_TRUE(test::waitUntil([] { return !shownDialogs().empty(); }, 3000));
  Gtk::MessageDialog* dialog = shownDialogs()[0];
  // Laid out and drawn without GTK's warning of a negative size (the empty title bar's).
  test::waitUntil([dialog] { return dialog->get_mapped(); }, 3000);
  drainMainLoop();
  EXPECT_EQ(negativeSizeWarnings(), warnedBefore);
  EXPECT_EQ(std::string(dialog->get_title()), "清空本机日历里的墨衡台日程？") << "for screen readers";
  // A title bar of its own (drawn by the client, empty): the window manager adds none.
  ASSERT_NE(dialog->get_titlebar(), nullptr);
  std::vector<std::string> texts;
  labelTexts(*dialog, texts);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "清空本机日历里的墨衡台日程？"), 1);
  EXPECT_TRUE(dialog->has_css_class("law-alert"));

  std::vector<Gtk::Button*> buttons;
  buttonsUnder(*dialog, buttons);
  std::vector<std::string> primary, secondary;
  for (auto* b : buttons) {
    if (b->has_css_class("law-primary-button")) primary.push_back(b->get_label());
    if (b->has_css_class("law-secondary-button")) secondary.push_back(b->get_label());
  }
  EXPECT_EQ(primary, std::vector<std::string>{"确认清空"});
  EXPECT_EQ(secondary, std::vector<std::string>{"取消"});
}

// A screen reader says each of an alert's buttons once, by its words: not "好 好".
TEST_F(GtkAlertsTest, AScreenReaderSaysEachButtonOnce) {
  installWindowButtonNames();  // as the client does at its start
  dialogs.alert("无法上传", "连接已断开。", {}, answer);
  dialogs.alert("清空本机日历里的墨衡台日程？", "不影响服务器上的任何案件数据。", {"确认清空", "取消"}, answer);
  ASSERT_TRUE(test::waitUntil([] { return shownDialogs().size() == 2; }, 3000));
  // The name the toolkit gives the application on the accessibility bus.
  if (!g_get_prgname()) g_set_prgname("quorvel-ui-tests");
  auto tree = test::screenReaderTree(g_get_prgname());
  ASSERT_TRUE(tree) << "no accessibility bus";
  std::vector<std::string> buttons;
  for (size_t i = 0; i < tree->size(); ++i) {
    const auto& n = (*tree)[i];
    if (n.role != "button") continue;
    buttons.push_back(n.name);
    EXPECT_EQ(test::nameFault(n), "") << n.name << "\n" << test::describe(*tree);
  }
  for (const char* said : {"好", "确认清空", "取消"})
    EXPECT_EQ(std::count(buttons.begin(), buttons.end(), said), 1) << said << "\n" << test::describe(*tree);
}

TEST_F(GtkAlertsTest, AQuestionAskedFromAToolWindowStandsOverThatWindow) {
  Gtk::Window tool;
  app->add_window(tool);
  auto* field = Gtk::make_managed<Gtk::Entry>();
  tool.set_child(*field);
  tool.present();
  window->present();  // another window of the application came to the front meanwhile
  drainMainLoop();
  alertFrom(*field, dialogs, "更换服务器？", "上一服务器的数据会清除。", {"更换并清除", "取消"}, answer);
  drainMainLoop();
  auto shown = shownDialogs();
  ASSERT_EQ(shown.size(), 1u);
  EXPECT_EQ(shown[0]->get_transient_for(), &tool);
  shown[0]->response(0);
  drainMainLoop();
  EXPECT_EQ(answers, std::vector<int>{0});
  app->remove_window(tool);
}

TEST_F(GtkAlertsTest, CtrlQStillQuitsWhileAnAlertHasTheFocus) {
  dialogs.alert("还没有连接卷宗盘", "请先连接。", {"好"}, {});
  ASSERT_TRUE(test::waitUntil([] { return !shownDialogs().empty() && shownDialogs()[0]->is_active(); }, 3000));
  Gtk::MessageDialog* dialog = shownDialogs()[0];
  EXPECT_TRUE(dialog->get_modal());
  EXPECT_EQ(dialog->get_transient_for(), window);
  // The dialog's own action lookup reaches the application's actions.
  EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(dialog->gobj()), "app.quit", nullptr));
  EXPECT_EQ(quitRequests, 1);

  // The key itself, as the X server delivers it to the focused dialog.
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+q"), 0);
  EXPECT_TRUE(test::waitUntil([&] { return quitRequests == 2; }, 3000));
  EXPECT_EQ(shownDialogs().size(), 1u);  // nothing else closed the alert
}

// An alert asked by a control stands over the control's window, even when another
// window of the application was focused last; the focused window is next in line.
TEST_F(GtkAlertsTest, AnAlertIsTransientForTheWindowWhoseControlAskedIt) {
  Gtk::Window sheet;
  sheet.set_title("客户端设置");
  auto* button = Gtk::make_managed<Gtk::Button>("清除登录态与缓存");
  sheet.set_child(*button);
  app->add_window(sheet);
  sheet.present();
  ASSERT_TRUE(test::waitUntil([&] { return sheet.get_mapped(); }, 3000));
  // The main window comes to the front after the sheet was shown.
  window->present();
  runMainLoopUntil([] { return window->is_active(); }, 2000);

  int answer = -2;
  dialogs.alertOver(alertOwner(*button), "清除网页缓存与登录态？", "清除后需要重新登录墨衡台账号。", {"清除", "取消"},
                    [&answer](int i) { answer = i; });
  ASSERT_TRUE(test::waitUntil([] { return !shownDialogs().empty(); }, 3000));
  Gtk::MessageDialog* dialog = shownDialogs()[0];
  EXPECT_EQ(dialog->get_transient_for(), &sheet);
  dialog->response(1);
  EXPECT_TRUE(test::waitUntil([&] { return answer == 1; }, 2000));

  // Without an owner, or with one whose window is hidden: the focused window.
  sheet.set_visible(false);
  dialogs.alertOver(alertOwner(*button), "还没有连接卷宗盘", "请先连接。", {"好"}, {});
  ASSERT_TRUE(test::waitUntil([] { return !shownDialogs().empty(); }, 3000));
  EXPECT_EQ(shownDialogs()[0]->get_transient_for(), window);
  app->remove_window(sheet);
}

unsigned long xidOf(Gtk::Window& w) {
  GdkSurface* surface = w.get_surface() ? w.get_surface()->gobj() : nullptr;
  return surface ? gdk_x11_surface_get_xid(surface) : 0;
}

// Alerts that come while the main window is closed to the background (no notification
// server), on a real window manager: they never stand over a window kept below the
// others or one that hides itself, and when the main window comes back they stand
// above it as its alert and have its keys, however slowly the window returns.
class OrphanAlertsTest : public GtkAlertsTest {
 protected:
  void SetUp() override {
    GtkAlertsTest::SetUp();
    if (!wm.installed()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
    // Hidden, the window leaves the application; shown again, it is put back, as the
    // client does with its windows.
    rejoin = window->signal_show().connect([] {
      if (!window->get_application()) app->add_window(*window);
    });
    window->set_visible(false);
    drainMainLoop();
  }
  void TearDown() override {
    GtkAlertsTest::TearDown();
    rejoin.disconnect();
    window->present();
    drainMainLoop();
  }

  Gtk::MessageDialog* giveAlert() {
    dialogs.alert("墨衡台仍在运行", "窗口已关闭，墨衡台仍在后台运行。再次启动墨衡台即可回到窗口。", {"好"}, answer);
    if (!test::waitUntil([] { return !shownDialogs().empty() && shownDialogs()[0]->get_mapped(); }, 5000)) return nullptr;
    return shownDialogs()[0];
  }
  static bool above(Gtk::Window& upper, Gtk::Window& lower) {
    auto order = test::WindowManager::stacking();
    auto u = std::find(order.begin(), order.end(), xidOf(upper));
    auto l = std::find(order.begin(), order.end(), xidOf(lower));
    return u != order.end() && l != order.end() && u > l;
  }
  // Started again: the window comes back, and its alert stands above it with the keys.
  void expectAboveTheWindowWhenItComesBack(Gtk::MessageDialog& dialog) {
    window->present();
    ASSERT_TRUE(test::waitUntil([&] { return window->get_mapped(); }, 5000));
    EXPECT_TRUE(test::waitUntil([&] { return dialog.get_transient_for() == window; }, 3000));
    EXPECT_TRUE(test::waitUntil([&] { return above(dialog, *window); }, 3000)) << "the alert stands above the window";
    EXPECT_TRUE(test::waitUntil([&] { return dialog.is_active(); }, 3000)) << "the alert has the keys, in sight";
    // Raising the window again keeps its alert above it.
    window->present();
    runMainLoopUntil([] { return false; }, 300);
    EXPECT_TRUE(test::waitUntil([&] { return above(dialog, *window); }, 3000));
    EXPECT_TRUE(dialog.get_modal());
  }

  test::WindowManager wm;
  ScopedConnection rejoin;
};

TEST_F(OrphanAlertsTest, AnAlertGivenWithNoWindowShownGoesAboveTheWindowThatComesBack) {
  Gtk::MessageDialog* dialog = giveAlert();
  ASSERT_TRUE(dialog);
  EXPECT_EQ(dialog->get_transient_for(), nullptr) << "no window to stand over yet";
  expectAboveTheWindowWhenItComesBack(*dialog);

  // Answered, the window's keys are its own again.
  dialog->response(0);
  ASSERT_TRUE(test::waitUntil([&] { return answers == std::vector<int>{0}; }, 2000));
  if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
  ASSERT_TRUE(test::waitUntil([] { return window->is_active(); }, 5000));
  const std::string focus = "xdotool windowfocus --sync " + std::to_string(xidOf(*window));
  ASSERT_EQ(std::system(focus.c_str()), 0);
  ASSERT_EQ(std::system("xdotool key --clearmodifiers ctrl+q"), 0);
  EXPECT_TRUE(test::waitUntil([&] { return quitRequests == 1; }, 5000));
}

// The desktop calendar on the wallpaper, focused even, is no window for an alert: the
// main window coming back would cover it there.
TEST_F(OrphanAlertsTest, AWindowKeptBelowTheOthersHoldsNoAlert) {
  Gtk::Window calendar;
  calendar.set_title("墨衡台 · 桌面日历");
  calendar.set_default_size(300, 400);
  calendar.set_child(*Gtk::make_managed<Gtk::Label>("12月"));
  app->add_window(calendar);
  calendar.present();
  ASSERT_TRUE(test::waitUntil([&] { return calendar.is_active(); }, 5000));
  // Asked of the window manager only, so the state reads "below" once it holds.
  Display* x = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = xidOf(calendar);
  ev.xclient.message_type = XInternAtom(x, "_NET_WM_STATE", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = 1;  // add
  ev.xclient.data.l[1] = static_cast<long>(XInternAtom(x, "_NET_WM_STATE_BELOW", False));
  ev.xclient.data.l[3] = 1;
  XSendEvent(x, DefaultRootWindow(x), False, SubstructureRedirectMask | SubstructureNotifyMask, &ev);
  XFlush(x);
  auto placement = x11PlacementFor(calendar.get_surface()->gobj());
  ASSERT_TRUE(placement);
  ASSERT_TRUE(test::waitUntil([&] { return placement->keptBelow(); }, 5000));

  Gtk::MessageDialog* dialog = giveAlert();
  ASSERT_TRUE(dialog);
  EXPECT_NE(dialog->get_transient_for(), &calendar);
  expectAboveTheWindowWhenItComesBack(*dialog);
  placement.reset();
  app->remove_window(calendar);
}

// The tray panel and a progress window show and go again before the main window is
// back: the alert waits for the main window, not for whichever window shows first.
TEST_F(OrphanAlertsTest, AWindowThatHidesItselfHoldsNoAlert) {
  Gtk::MessageDialog* dialog = giveAlert();
  ASSERT_TRUE(dialog);
  for (const char* title : {"墨衡台", "扫描件识别"}) {
    Gtk::Window passing;
    passing.set_title(title);
    passing.set_child(*Gtk::make_managed<Gtk::Label>(title));
    setHoldsNoAlerts(passing);
    app->add_window(passing);
    passing.present();
    ASSERT_TRUE(test::waitUntil([&] { return passing.get_mapped(); }, 5000));
    // Its own question does not stand over it either.
    alertFrom(passing, dialogs, "无法读取收件箱", "请检查文件夹权限。", {"好"}, answer);
    drainMainLoop();
    passing.set_visible(false);
    drainMainLoop();
    for (auto* d : shownDialogs()) {
      EXPECT_EQ(d->get_transient_for(), nullptr) << title;
      if (d != dialog) d->response(0);
    }
    drainMainLoop();
    app->remove_window(passing);
  }
  ASSERT_EQ(shownDialogs(), std::vector<Gtk::MessageDialog*>{dialog});
  expectAboveTheWindowWhenItComesBack(*dialog);
}

// Quick archive stands over the main window as its transient; an alert that comes
// meanwhile (the inbox's, with no notification service), given while the main window
// still has the focus, must not open under it and leave the main window blocked.
class AlertsOverToolsTest : public GtkAlertsTest {
 protected:
  void SetUp() override {
    GtkAlertsTest::SetUp();
    if (!wm.installed()) GTEST_SKIP() << "openbox is not installed";
    ASSERT_TRUE(wm.started()) << "openbox did not manage the screen";
  }
  test::WindowManager wm;
};

TEST_F(AlertsOverToolsTest, AnAlertStandsAboveAToolWindowOverTheWindowThatHasTheFocus) {
  ASSERT_TRUE(test::waitUntil([] { return window->is_active(); }, 5000));
  Gtk::Window archive;
  archive.set_title("快速归档");
  archive.set_default_size(320, 260);
  archive.set_child(*Gtk::make_managed<Gtk::Label>("待归档文件（1）"));
  archive.set_transient_for(*window);
  app->add_window(archive);
  archive.present();
  // Asked in the same turn, before the new window has the focus.
  dialogs.alert("收件箱里有文件不会归档", "收件箱里的「资料」不是普通文件（符号链接、文件夹等），不会归档", {"好"}, answer);
  ASSERT_TRUE(test::waitUntil([] { return !shownDialogs().empty() && shownDialogs()[0]->get_mapped(); }, 5000));
  Gtk::MessageDialog* dialog = shownDialogs()[0];
  ASSERT_TRUE(test::waitUntil([&] { return archive.get_mapped(); }, 5000));
  EXPECT_EQ(dialog->get_transient_for(), &archive);
  auto stackedAbove = [](Gtk::Window& upper, Gtk::Window& lower) {
    auto order = test::WindowManager::stacking();
    auto u = std::find(order.begin(), order.end(), xidOf(upper));
    auto l = std::find(order.begin(), order.end(), xidOf(lower));
    return u != order.end() && l != order.end() && u > l;
  };
  EXPECT_TRUE(test::waitUntil([&] { return stackedAbove(*dialog, archive) && stackedAbove(*dialog, *window); }, 5000))
      << "the alert stands above every window of the application";
  // Raising the main window brings its transients up with it, the alert on top.
  window->present();
  runMainLoopUntil([] { return false; }, 300);
  EXPECT_TRUE(test::waitUntil([&] { return stackedAbove(*dialog, archive) && stackedAbove(*dialog, *window); }, 5000));
  dialog->response(0);
  ASSERT_TRUE(test::waitUntil([&] { return answers == std::vector<int>{0}; }, 2000));
  app->remove_window(archive);
}
