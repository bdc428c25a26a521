// The quick-capture panel against the test service: opened by Alt+Shift+N pressed on
// the X server, typed into, saved with Return, and kept open when the service fails.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <gtkmm/dropdown.h>
#include <gtkmm/stringlist.h>
#include <cstdlib>

#include "ServiceTabFixture.h"
#include "TestHelpers.h"
#include "TestPages.h"
#include "LabelShown.h"
#include "WidgetFind.h"
#include "base/MainQueue.h"
#include "core/ShortcutText.h"
#include "ui/model/QuickCapture.h"
#include "features/workspace/GlobalHotKeyManager.h"
#include "ui/capture/QuickCapturePanel.h"
#include "ui/windows/WindowFrame.h"

#include <gdk/x11/gdkx.h>
// Last: its macros clash with the headers above.
#include <X11/Xlib.h>

using namespace quorvel;
using namespace quorvel::test;

namespace {
namespace QC = QuickCapture;

void xdotool(const std::string& args) { ASSERT_EQ(std::system(("xdotool " + args).c_str()), 0) << args; }

unsigned long xidOf(GtkWindow* w) { return gdk_x11_surface_get_xid(gtk_native_get_surface(GTK_NATIVE(w))); }

// Position of a toplevel in the root window's stacking order (bottom first); -1 when absent.
int stackIndex(GtkWindow* w) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  ::Window root = 0, parent = 0, *children = nullptr;
  unsigned n = 0;
  int index = -1;
  if (XQueryTree(d, DefaultRootWindow(d), &root, &parent, &children, &n)) {
    for (unsigned i = 0; i < n; ++i)
      if (children[i] == xidOf(w)) index = int(i);
    XFree(children);
  }
  return index;
}

// Gives each character a free key code of its own, as a Chinese keyboard layout
// would, so xdotool types them without remapping keys on the fly (a remap the toolkit
// sees too late).
void mapCharacters(const std::u32string& chars) {
  Display* d = gdk_x11_display_get_xdisplay(gdk_display_get_default());
  int minCode = 0, maxCode = 0, perCode = 0;
  XDisplayKeycodes(d, &minCode, &maxCode);
  KeySym* map = XGetKeyboardMapping(d, KeyCode(minCode), maxCode - minCode + 1, &perCode);
  size_t next = 0;
  for (int code = maxCode; code >= minCode && next < chars.size(); --code) {
    bool free = true;
    for (int i = 0; i < perCode; ++i) free = free && map[(code - minCode) * perCode + i] == NoSymbol;
    if (!free) continue;
    KeySym sym[2] = {KeySym(0x1000000 + chars[next]), KeySym(0x1000000 + chars[next])};
    ++next;
    XChangeKeyboardMapping(d, code, 2, sym, 1);
  }
  XFree(map);
  XSync(d, False);
  runMainLoopUntil([] { return false; }, 300);
}

class QuickCapturePanelWeb : public ServiceTabFixture {
 protected:
  void SetUp() override {
    ServiceTabFixture::SetUp();
    signIn();
    model = services->makeBrowserModel();
    tab = model->activeTab();
    mainWindow = show(tab).window();
    ASSERT_TRUE(waitLoaded(tab, "/dashboard"));
    model->account().rememberProceeding(1207, "刘某诉华盛科技买卖合同纠纷");
    panel.setModel(model);
    panel.refreshDesktopCalendarIfShown = [this] { ++calendarRefreshes; };
    panel.syncCalendarIfEnabled = [this] { ++syncRuns; };
  }
  void TearDown() override {
    panel.reset();
    panel.setModel(nullptr);
    panel.refreshDesktopCalendarIfShown = {};
    panel.syncCalendarIfEnabled = {};
    ServiceTabFixture::TearDown();
  }

  // The panel open with typed text on 张律师's most recent proceeding (#88).
  void showOnZhangsProceeding() {
    model->account().rememberProceeding(88, "华盛案二审 - 程序详情");
    ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "张律师"; }, 10000));
    panel.show("明天提交华盛案补充质证意见");
    ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
    ASSERT_EQ(panel.view()->selectedProcID(), 88);
  }

  QuickCapturePanel panel;
  std::shared_ptr<BrowserTab> tab;
  GtkWindow* mainWindow = nullptr;
  int calendarRefreshes = 0, syncRuns = 0;
};

}  // namespace

TEST_F(QuickCapturePanelWeb, HotKeyOpensThePanelAboveAndReturnSavesTheFourFields) {
  GlobalHotKeyManager keys(std::make_unique<X11HotKeys>(), services->defaults(), AppMode::normal);
  keys.onQuickCapture = [this] { panel.toggle(); };
  keys.registerAll();
  ASSERT_TRUE(keys.isRegistered(GlobalHotKeyManager::kQuickCaptureId));

  xdotool("key alt+shift+n");
  ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
  ASSERT_TRUE(waitUntil(
      [&] {
        Gtk::Widget* f = panel.panel()->get_focus();
        return f && f->is_ancestor(panel.view()->entry());
      },
      5000))
      << "the text field takes the keys";
  Gtk::Window& window = *panel.panel();
  EXPECT_EQ(window.get_title(), "快捷记待办 · Alt+Shift+N");
  auto placement = placementFor(window);
  ASSERT_TRUE(placement);
  EXPECT_TRUE(placement->keptAbove());
  EXPECT_TRUE(placement->onAllWorkspaces());
  EXPECT_GT(stackIndex(window.gobj()), stackIndex(mainWindow)) << "above the main window";
  Rect f = placement->frame(), screen = placement->screenVisibleFrames().at(0);
  EXPECT_NEAR(f.x + f.width / 2, screen.x + screen.width / 2, 2);
  EXPECT_NEAR(f.y + f.height / 2, screen.y + screen.height / 2, 2);
  EXPECT_EQ(f.width, 540);
  EXPECT_EQ(f.height, 270);

  QuickCaptureView& view = *panel.view();
  EXPECT_FALSE(view.saveButton().get_sensitive()) << "nothing typed yet";
  EXPECT_EQ(view.selectedProcID(), 1207) << "the most recent proceeding is preselected";

  // Xvfb has no window manager to hand the new window the keyboard.
  xdotool("windowfocus --sync " + std::to_string(xidOf(window.gobj())));
  mapCharacters(U"下周五前核对证据");
  xdotool("type --delay 40 '下周五前核对证据'");
  ASSERT_TRUE(waitUntil([&] { return view.content() == "下周五前核对证据"; }, 10000)) << view.content();
  auto expected = QC::detectDate("下周五前核对证据", std::chrono::system_clock::now());
  ASSERT_TRUE(expected);
  EXPECT_EQ(view.detectedHint(), QC::dateHint(*expected));
  EXPECT_TRUE(view.saveButton().get_sensitive());

  service.clearRequests();
  xdotool("key Return");
  auto posted = service.waitForRequest("/api/quick_add_todo", 10000);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->method, "POST");
  EXPECT_EQ(posted->queryValue("ajax"), "1");
  EXPECT_EQ(posted->formValue("content"), "下周五前核对证据");
  EXPECT_EQ(posted->formValue("date"), QC::dayText(*expected));
  EXPECT_EQ(posted->formValue("todo_type"), "routine_deadline");
  EXPECT_EQ(posted->formValue("proc_id"), "1207");

  ASSERT_TRUE(waitUntil([&] { return view.feedback().success; }, 10000));
  EXPECT_EQ(view.footerText().get_text(), "已保存到墨衡台");
  EXPECT_TRUE(view.footerText().has_css_class("law-success"));
  EXPECT_TRUE(panel.isVisible()) << "the success text shows before the panel goes";
  EXPECT_TRUE(service.waitForRequest("/api/desktop/badges", 5000)) << "badges refreshed";
  EXPECT_EQ(calendarRefreshes, 1);
  EXPECT_EQ(syncRuns, 1);
  ASSERT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 3000));

  // The key again: a fresh, empty form; and once more: hidden.
  xdotool("key alt+shift+n");
  ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
  EXPECT_EQ(panel.view()->content(), "");
  EXPECT_EQ(panel.view()->detectedHint(), "");
  xdotool("key alt+shift+n");
  EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 5000));
}

TEST_F(QuickCapturePanelWeb, TheHintAndDueDateSayOnlyWhatTheTextHoldsNow) {
  panel.show("", std::nullopt);
  ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
  QuickCaptureView& view = *panel.view();
  const std::string tomorrow = QC::dayText(view.dueDate());

  view.entry().set_text("下周三下午三点开庭");
  const auto wednesday = QC::detectDate("下周三下午三点开庭", std::chrono::system_clock::now());
  ASSERT_TRUE(wednesday);
  EXPECT_EQ(view.detectedHint(), QC::dateHint(*wednesday, QC::detectTime("下周三下午三点开庭")));
  EXPECT_EQ(QC::dayText(view.dueDate()), QC::dayText(*wednesday));

  // Retyped without a day the form knows: no hint of the last text, and the day it gave goes.
  view.entry().set_text("明早九点半开庭");
  EXPECT_EQ(view.detectedHint(), "");
  EXPECT_EQ(QC::dayText(view.dueDate()), tomorrow);
  view.entry().set_text("下周三开庭");
  view.entry().set_text("");
  EXPECT_EQ(view.detectedHint(), "");
  EXPECT_EQ(QC::dayText(view.dueDate()), tomorrow);

  // A day picked by hand is what a text without a day goes back to.
  const auto picked = QC::addingDays(std::chrono::system_clock::now(), 20);
  const QC::CivilDay day = QC::civilDay(picked);
  view.calendar().select_day(Glib::DateTime::create_local(day.year, day.month, day.day, 12, 0, 0));
  EXPECT_EQ(QC::dayText(view.dueDate()), QC::dayText(picked));
  view.entry().set_text("后天交材料");
  view.entry().set_text("交材料");
  EXPECT_EQ(QC::dayText(view.dueDate()), QC::dayText(picked));
}

TEST_F(QuickCapturePanelWeb, AFailedSaveKeepsThePanelAndSaysWhatHappened) {
  // A gateway's error page: the panel says what happened, the page goes to the log only.
  const std::string body = "<html><head><title>500 Internal Server Error</title></head><body><center><h1>500 "
                           "Internal Server Error</h1></center><hr><center>nginx</center></body></html>";
  service.setRoute("/api/quick_add_todo", [&](const RecordedRequest&) { return Reply::html(body, 500); });

  const auto initial = std::chrono::system_clock::now() + std::chrono::hours(24 * 9);
  panel.show("后天开庭前准备代理词", initial);
  ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
  QuickCaptureView& view = *panel.view();
  EXPECT_EQ(QC::dayText(view.dueDate()), QC::dayText(initial)) << "the date handed in wins over 后天";
  view.setTodoType(QC::TodoTypeOption::hearing);
  view.selectProceeding(0);

  view.submit();
  EXPECT_FALSE(view.saveButton().get_sensitive());
  EXPECT_EQ(view.saveButton().get_label(), "保存中…");
  view.submit();  // a second save while one runs does nothing
  ASSERT_TRUE(waitUntil([&] { return !view.submitting(); }, 10000));
  auto posted = service.requestsTo("/api/quick_add_todo");
  ASSERT_EQ(posted.size(), 1u);
  EXPECT_EQ(posted[0].formValue("todo_type"), "hearing");
  EXPECT_EQ(posted[0].formValue("proc_id"), std::nullopt) << "the default entry sends no proc_id";
  EXPECT_EQ(posted[0].formValue("date"), QC::dayText(initial));

  EXPECT_EQ(std::string(view.footerText().get_text()), "保存失败：服务器出错（HTTP 500）");
  EXPECT_TRUE(view.footerText().has_css_class("law-failure"));
  EXPECT_TRUE(logged("[Quorvel][POST] /api/quick_add_todo?ajax=1 → HTTP 500 ok=0 body=<html><head><title>500"));
  EXPECT_TRUE(view.saveButton().get_sensitive());
  runMainLoopUntil([] { return false; }, 900);
  EXPECT_TRUE(panel.isVisible()) << "the panel stays for a retry";
  EXPECT_EQ(view.content(), "后天开庭前准备代理词");
  EXPECT_EQ(view.todoType(), QC::TodoTypeOption::hearing);

  // No HTTP reply at all (the connection breaks off): said in words, no status.
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) {
    Reply r = Reply::json(R"({"succ)");
    r.declaredLength = 4096;
    return r;
  });
  view.submit();
  ASSERT_TRUE(waitUntil([&] { return !view.submitting(); }, 10000));
  EXPECT_EQ(std::string(view.footerText().get_text()), "保存失败：服务器中断了连接");
  EXPECT_TRUE(panel.isVisible());

  // Escape closes it.
  xdotool("key Escape");
  EXPECT_TRUE(waitUntil([&] { return !panel.isVisible(); }, 5000));
}

// Two proceedings of one court read apart on the picker's button: each keeps its case
// number's end whole and the parties are cut.
TEST_F(QuickCapturePanelWeb, ThePickerKeepsACaseNumbersEndWholeAndCutsTheParties) {
  const std::string parties = " 北京华盛科技有限公司诉远航物流运输有限公司买卖合同纠纷";
  model->account().rememberProceeding(2871, "（2026）京0105民初2871号" + parties);
  model->account().rememberProceeding(2874, "（2026）京0105民初2874号" + parties);
  panel.show();
  ASSERT_TRUE(waitUntil([&] { return panel.panel()->get_mapped(); }, 5000));
  Gtk::DropDown& picker = panel.view()->proceedingPicker();
  auto choices = std::dynamic_pointer_cast<Gtk::StringList>(picker.get_model());
  ASSERT_TRUE(choices);
  for (long long id : {2871, 2874}) {
    const std::string whole = "（2026）京0105民初" + std::to_string(id) + "号" + parties;
    guint at = GTK_INVALID_LIST_POSITION;
    for (guint i = 0; i < choices->get_n_items(); ++i)
      if (choices->get_string(i).raw() == whole) at = i;
    ASSERT_NE(at, GTK_INVALID_LIST_POSITION) << whole;
    picker.set_selected(at);
    Gtk::Label* shownLabel = nullptr;
    ASSERT_TRUE(waitUntil([&] {
      shownLabel = nullptr;
      forEachWidget(picker, [&](Gtk::Widget& w) {
        if (auto* l = dynamic_cast<Gtk::Label*>(&w); l && l->get_mapped() && !shownLabel) shownLabel = l;
      });
      return shownLabel && shownLabel->get_text().raw().find(std::to_string(id)) != std::string::npos;
    }, 5000));
    runMainLoopUntil([] { return false; }, 100);
    const Shown shown = shownText(*shownLabel);
    EXPECT_FALSE(shown.ellipsisFont.empty()) << "the button is narrower than the title";
    EXPECT_EQ(shown.text.rfind("民初" + std::to_string(id) + "号", 0), 0u) << shown.text;
  }
}

// The same cookie comes to answer for 李律师 while the panel is open on 张律师's
// proceeding with a save of his under way: the panel offers nothing of 张律师 any more,
// his save's reply shows nowhere, and 李律师's to-do goes out with no proceeding.
TEST_F(QuickCapturePanelWeb, AnAccountChangeClearsTheOpenPanelsProceedingAndTypedText) {
  ASSERT_NO_FATAL_FAILURE(showOnZhangsProceeding());
  QuickCaptureView& view = *panel.view();
  view.setTodoType(QC::TodoTypeOption::hearing);

  // 张律师's save is held by the service until after the change.
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) {
    Reply r = Reply::json(R"({"success":true,"log_id":5})");
    r.delayMs = 1500;
    return r;
  });
  service.clearRequests();
  view.submit();
  ASSERT_TRUE(service.waitForRequest("/api/quick_add_todo", 10000));
  service.setBadgeReply(TestService::BadgeMode::Json,
                        R"({"overdue":0,"user":"李律师","role":"lawyer","firm":"墨衡律师事务所"})");
  model->reads().refreshBadges();
  ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "李律师"; }, 10000));

  EXPECT_TRUE(panel.isVisible());
  EXPECT_EQ(view.selectedProcID(), 0);
  EXPECT_EQ(view.proceedingPicker().get_model()->get_n_items(), 1u) << "only the default entry is offered";
  EXPECT_EQ(view.content(), "");
  EXPECT_EQ(view.todoType(), QC::TodoTypeOption::routine);
  EXPECT_EQ(std::string(view.footerText().get_text()), "登录账号已变更，关联程序已清除");
  EXPECT_FALSE(view.submitting());

  // The held reply comes: it is 张律师's, and says nothing in 李律师's panel.
  runMainLoopUntil([] { return false; }, 2500);
  EXPECT_FALSE(view.feedback().success);
  EXPECT_EQ(std::string(view.footerText().get_text()), "登录账号已变更，关联程序已清除");
  EXPECT_EQ(calendarRefreshes, 0);
  EXPECT_EQ(syncRuns, 0);
  EXPECT_TRUE(panel.isVisible());

  service.setRoute("/api/quick_add_todo",
                   [](const RecordedRequest&) { return Reply::json(R"({"success":true,"log_id":6})"); });
  service.clearRequests();
  view.entry().set_text("后天联系李某确认离婚协议");
  view.submit();
  auto posted = service.waitForRequest("/api/quick_add_todo", 10000);
  ASSERT_TRUE(posted);
  EXPECT_EQ(posted->formValue("content"), "后天联系李某确认离婚协议");
  EXPECT_EQ(posted->formValue("proc_id"), std::nullopt) << "李律师's to-do filed against 张律师's proceeding";
  ASSERT_TRUE(waitUntil([&] { return view.feedback().success; }, 10000));
}

// What an open form holds of 张律师 lives in his session, each form apart: a change
// takes the proceeding chosen in every form, and
// back with 张律师 (a new session) nothing of the earlier one comes back.
TEST_F(QuickCapturePanelWeb, EachFormsProceedingLivesInTheAccountsSessionAndGoesWithIt) {
  ASSERT_NO_FATAL_FAILURE(showOnZhangsProceeding());
  QuickCaptureView& view = *panel.view();
  QuickCaptureView other(model, "", std::nullopt, [] {});
  other.selectProceeding(1207);
  EXPECT_EQ(other.selectedProcID(), 1207);
  EXPECT_EQ(view.selectedProcID(), 88) << "two forms share one choice";
  AccountOwner& owner = model->accountOwner();

  owner.signedInAs("墨衡律师事务所:李律师");
  for (QuickCaptureView* form : {&view, &other}) {
    EXPECT_EQ(form->selectedProcID(), 0);
    EXPECT_EQ(form->proceedingPicker().get_model()->get_n_items(), 1u);
    EXPECT_EQ(std::string(form->footerText().get_text()), "登录账号已变更，关联程序已清除");
  }
  EXPECT_EQ(view.content(), "");

  owner.signedInAs("墨衡律师事务所:张律师");
  EXPECT_EQ(view.selectedProcID(), 0);
  EXPECT_EQ(view.proceedingPicker().get_model()->get_n_items(), 1u);
  EXPECT_EQ(std::string(view.footerText().get_text()), linuxShortcutText("按 ⏎ 保存 · Esc 关闭"));
}

// A save tried while signed out says so; once the account signs in, that is no longer
// true and goes, and what was typed stays for the save to be tried again.
TEST_F(QuickCapturePanelWeb, ASignedOutSavesFailureGoesWhenTheAccountSignsIn) {
  ASSERT_TRUE(waitUntil([&] { return model->account().badges->user == "张律师"; }, 10000));
  // The service's sign-in page answers the save, as it does once the sign-in expired.
  model->account().markLoginRequired();
  ASSERT_TRUE(waitUntil([&] { return model->accountOwner().current->phase == AccountNow::Phase::signedOut; }, 10000));
  service.setRoute("/api/quick_add_todo", [](const RecordedRequest&) { return Reply::html(pages::login()); });

  panel.show("明天提交华盛案补充质证意见");
  ASSERT_TRUE(waitUntil([&] { return panel.isVisible(); }, 5000));
  QuickCaptureView& view = *panel.view();
  view.submit();
  ASSERT_TRUE(waitUntil([&] { return !view.submitting(); }, 10000));
  ASSERT_EQ(std::string(view.footerText().get_text()), "保存失败：尚未登录或登录已过期");

  // The user signs in on the sign-in page.
  ASSERT_TRUE(waitLoaded(model->activeTab(), "/login"));
  show(model->activeTab()).evalText("await fetch('/login', {method: 'POST', body: new URLSearchParams({username: '张律师', "
                                    "password: 'x'})}); return '';");
  model->loadInActive("/dashboard");
  ASSERT_TRUE(waitUntil([&] { return model->accountOwner().signedIn().has_value(); }, 15000));
  EXPECT_FALSE(view.footerText().has_css_class("law-failure")) << view.footerText().get_text();
  EXPECT_EQ(std::string(view.footerText().get_text()), linuxShortcutText("按 ⏎ 保存 · Esc 关闭"));
  EXPECT_EQ(view.content(), "明天提交华盛案补充质证意见");
  EXPECT_TRUE(view.saveButton().get_sensitive());
}
